// The image parts of the windows, menus and settings declared in source: a
// window description per window (class and property pairs of the window and
// of each control), the menu bar item, the menu-handler records of the
// classes that handle items, the settings, and the entry code that opens the
// default window once the application has started.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "compiler/window_syntax.h"
#include "tools/kit/kit.h"

namespace kova::compiler {

struct WindowImage {
  std::vector<uint32_t> items;             // image items to list (the menu bar)
  std::optional<uint32_t> defaultWindow;   // data offset of the description to open
  uint32_t defaultInstance = 0;            // data offset of its implicit instance
};

// Adds the menu-handler records to the entries of their classes (`entries`
// indexed by class index minus `firstIndex`).
void addMenuHandlers(const WindowProject& windows, std::vector<kit::ClassEntry>& entries, int32_t firstIndex,
                     const std::function<uint32_t(const MethodDecl*)>& codeOf);
void applySettings(const WindowProject& windows, kit::Settings& settings);
// Places the descriptions and the menu bar, and points each window's
// description and variable words (module variables already placed) at
// them; `engineClass` gives the class list position of an engine class.
WindowImage placeWindows(const WindowProject& windows, const Project& project, kit::DataBuilder& data,
                         const std::function<int32_t(const std::string&)>& engineClass);
// The entry code: RuntimeInit, the default window, RuntimeRun. The caller
// ends the function.
void startWindowedApplication(kit::CodeEmitter& code, kit::DataBuilder& data, uint32_t descriptor,
                              const WindowImage& image);

}  // namespace kova::compiler
