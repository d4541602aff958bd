// Each standard control file gives its built-in class its members here;
// registerStandardControls calls them once.
#pragma once

namespace kova::ui {

void registerPushButton();
void registerCheckControls();   // CheckBox, RadioButton and their bound parts
void registerGroupBox();
void registerScrollers();       // Slider, ScrollBar
void registerPopupMenu();
void registerProgressBar();
void registerTabPanel();
void registerEditField();   // EditField and StyledTextPrinter

}  // namespace kova::ui
