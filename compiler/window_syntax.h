// Windows, menus and application settings declared in source. A first pass
// over each file's tokens takes out what is not code (window and control
// properties, the menu bar, the settings) and leaves each window as a class
// of Window for the parser; once every file is parsed, each control becomes
// a subclass of its engine class whose event handlers call the window's
// Control_Event methods, and the window gets a reader per control (per
// control array, with the index; New Name in its code adds a member of the
// array). Those methods are the window's, so bare
// names reach its fields, methods and controls; Me in them is the control.
// Handlers are checked against the events' parameters and results. Outside
// its own class a window's name reads its implicit instance, opened on
// first use.
//
//   Window MainWindow Default        Settings
//     Title = "Notes"                  Title = "Notes"
//     Control Names As Listbox         MultipleDocument = False
//       Left = 10                    End Settings
//     End Control
//     Sub Open() ... End Sub         MenuBar
//     Sub Names_Change() ... End Sub   Menu FileMenu "&File"
//     Control Digit(0) As PushButton     Item FileQuit "E&xit" Key "Q"
//     End Control                      End Menu
//     Sub Digit_Action(Index As Integer) End MenuBar
//     Function KeyDown(Key As String) As Boolean
//     MenuHandler FileQuit ... End MenuHandler
//     MenuHandler Recent(Index As Integer) ... End MenuHandler
//   End Window                       (in a Menu: Item Recent(0) "First")
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compiler/lexer.h"
#include "compiler/syntax.h"

namespace kova::compiler {

using PropertyPairs = std::vector<std::pair<std::string, std::string>>;

struct ControlDecl {
  std::string name, className;
  Position at, classAt;
  bool indexed = false;        // a member of the control array of its name
  int32_t index = 0;
  PropertyPairs properties;    // as written, values as the engine reads their text
  TypeDecl* type = nullptr;    // the subclass made for it, one for every member of an array
};

struct WindowDecl {
  std::string name;
  Position at;
  bool isDefault = false;      // opened when the application starts
  PropertyPairs properties;
  std::vector<ControlDecl> controls;
  TypeDecl* type = nullptr;    // its class, once parsed
};

struct MenuDecl {
  std::string name, text, commandKey;
  Position at;
  bool indexed = false;        // a member of the item array of its name
  int32_t index = 0;
  bool submenu = false;
  std::vector<MenuDecl> items;
};

// A menu handler: a method of a window's class or of the application class
// that handles the menu item of that name.
struct MenuHandlerDecl {
  std::string className, item;
  Position at;
  MethodDecl* method = nullptr;
};

struct WindowProject {
  std::vector<WindowDecl> windows;
  std::vector<MenuDecl> menuBar;   // the titles
  bool hasMenuBar = false;
  std::vector<MenuHandlerDecl> menuHandlers;
  std::string title;
  bool hasTitle = false;
  bool multipleDocument = false;
};

// Module variables made for each window W, under these prefixes and W: the
// window's implicit instance (what the name W stands for outside the
// window's own classes, opened on first use), and two Integers that code
// generation points at the window's description and at that instance.
inline constexpr const char* windowInstancePrefix = "window$instance$";
inline constexpr const char* windowDescriptionPrefix = "window$description$";
inline constexpr const char* windowVariablePrefix = "window$variable$";

// Event handlers are methods under this prefix and the event's name, so
// that a window's own Close or Show is never one of its handlers.
inline constexpr const char* eventHandlerPrefix = "event$";
// The event a handler method (named with the prefix) handles.
std::string handledEvent(const std::string& methodName);

// The file's tokens without its window, menu and settings declarations.
std::vector<Token> takeWindowDeclarations(const std::vector<Token>& tokens, WindowProject& windows,
                                          Diagnostics& diagnostics);
// Once every file is parsed: control classes, their handlers and readers.
void completeWindows(Project& project, WindowProject& windows, Diagnostics& diagnostics);

}  // namespace kova::compiler
