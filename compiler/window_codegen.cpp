// Window descriptions, the menu bar and the entry code. A window without a
// Visible, CloseBox or bounds of its own gets visible defaults, and every
// control is described under its name (the key the engine registers it by)
// and is visible and enabled unless its properties say otherwise.
#include "compiler/window_codegen.h"

#include <string>

namespace kova::compiler {
namespace {

// The pairs first given, then those written: a written pair is applied
// after its default, so it wins.
kit::PropertyList withDefaults(kit::PropertyList defaults, const PropertyPairs& written) {
  defaults.insert(defaults.end(), written.begin(), written.end());
  return defaults;
}

kit::MenuEntry menuEntry(const MenuDecl& menu, uint32_t itemClass) {
  kit::MenuEntry entry;
  entry.text = menu.text;
  entry.name = menu.name;
  entry.commandKey = menu.commandKey;
  if (menu.indexed) entry.index = menu.index;
  entry.classNumber = itemClass;
  for (const MenuDecl& item : menu.items) entry.items.push_back(menuEntry(item, itemClass));
  return entry;
}

}  // namespace

void addMenuHandlers(const WindowProject& windows, std::vector<kit::ClassEntry>& entries, int32_t firstIndex,
                     const std::function<uint32_t(const MethodDecl*)>& codeOf) {
  for (const MenuHandlerDecl& handler : windows.menuHandlers) {
    const TypeDecl* owner = handler.method->owner;
    const int32_t at = owner ? owner->classIndex - firstIndex : -1;
    if (at < 0 || at >= int32_t(entries.size())) continue;
    entries[size_t(at)].constants.push_back({handler.item, codeOf(handler.method), true});
  }
}

void applySettings(const WindowProject& windows, kit::Settings& settings) {
  if (windows.hasTitle) settings.title = windows.title;
  settings.multipleDocument = windows.multipleDocument;
}

WindowImage placeWindows(const WindowProject& windows, const Project& project, kit::DataBuilder& data,
                         const std::function<int32_t(const std::string&)>& engineClass) {
  WindowImage image;
  if (windows.hasMenuBar) {
    std::vector<kit::MenuEntry> titles;
    const uint32_t itemClass = uint32_t(engineClass("MenuItem"));
    for (const MenuDecl& title : windows.menuBar) titles.push_back(menuEntry(title, itemClass));
    image.items.push_back(data.menuBarItem(kit::menuDescription(titles)));
  }
  auto global = [&](const std::string& name) -> const Local* {
    for (const auto& local : project.globals)
      if (local->name == name) return local.get();
    return nullptr;
  };
  const WindowDecl* opened = nullptr;
  for (const WindowDecl& window : windows.windows)
    if (window.isDefault && window.type) opened = &window;
  if (!opened && !windows.windows.empty() && windows.windows.front().type) opened = &windows.windows.front();
  for (const WindowDecl& window : windows.windows) {
    const Local* instance = global(windowInstancePrefix + window.name);
    const Local* description = global(windowDescriptionPrefix + window.name);
    const Local* variable = global(windowVariablePrefix + window.name);
    if (!window.type || !instance || !description || !variable) continue;
    std::vector<kit::ControlDescription> controls;
    for (const ControlDecl& control : window.controls)
      controls.push_back({uint32_t(control.type->classIndex),
                          withDefaults({{"Name", control.name}, {"Visible", "True"}, {"Enabled", "True"}},
                                       control.properties)});
    const kit::PropertyList pairs = withDefaults({{"Title", window.name}, {"Left", "40"}, {"Top", "40"},
                                                  {"Width", "400"}, {"Height", "300"}, {"Visible", "True"},
                                                  {"CloseBox", "True"}},
                                                 window.properties);
    data.align4();
    const uint32_t at = data.bytes(kit::windowDescription(uint32_t(window.type->classIndex), pairs, controls));
    data.align4();
    data.setDataPointer(description->dataOffset, at);
    data.setDataPointer(variable->dataOffset, instance->dataOffset);
    if (&window == opened) {
      image.defaultWindow = at;
      image.defaultInstance = instance->dataOffset;
    }
  }
  return image;
}

void startWindowedApplication(kit::CodeEmitter& code, kit::DataBuilder& data, uint32_t descriptor,
                              const WindowImage& image) {
  kit::startApplication(code, data, descriptor, [&] {
    if (!image.defaultWindow) return;
    // The window and its implicit instance hold it open; the reference the
    // entry answers with is the application's for as long as it runs.
    code.pushDataAddress(image.defaultInstance);
    code.pushDataAddress(*image.defaultWindow);
    code.callNamed("RuntimeCreateWindow");
    code.callSite({});
    code.addEsp(8);
  });
}

}  // namespace kova::compiler
