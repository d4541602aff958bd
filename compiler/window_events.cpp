// One table of the events the engine raises on the application, its
// windows, controls, timers and threads, in the order each class declares
// them. The parameter and result types are those the engine's class records
// declare, so that a handler written to match receives the words the engine
// pushes.
#include "compiler/window_events.h"

#include "compiler/window_classes.h"

namespace kova::compiler {
namespace {

const EventParameter xy[] = {{"X", "Integer"}, {"Y", "Integer"}};

// Builds the table anew on each call; findEngineEvent calls it once and keeps the result. Within a
// class the first entry with a matching name is the one found.
std::vector<EngineEvent> table() {
  // Parameter lists shared by many entries; an event given none takes no arguments. The fourth
  // field of each entry is the result type's name, or nullptr when the handler returns nothing.
  const std::vector<EventParameter> none, point(std::begin(xy), std::end(xy)), key = {{"Key", "String"}},
                                          graphics = {{"g", "Graphics"}}, drop = {{"obj", "DragItem"}};
  return {
      // HandleAppleEvent is left out: its AppleEvent is no class a program
      // can name, and the engine never raises it.
      {"Application", "Open", none, nullptr},
      {"Application", "Close", none, nullptr},
      {"Application", "EnableMenuItems", none, nullptr},
      {"Application", "NewDocument", none, nullptr},
      {"Application", "OpenDocument", {{"item", "FolderItem"}}, nullptr},
      {"Application", "Activate", none, nullptr},
      {"Application", "Deactivate", none, nullptr},

      {"Window", "Open", none, nullptr},
      {"Window", "Close", none, nullptr},
      {"Window", "CancelClose", none, "Boolean"},
      {"Window", "KeyDown", key, "Boolean"},
      {"Window", "MouseMove", point, nullptr},
      {"Window", "MouseEnter", none, nullptr},
      {"Window", "MouseExit", none, nullptr},
      {"Window", "Paint", graphics, nullptr},
      {"Window", "MouseDown", point, "Boolean"},
      {"Window", "MouseDrag", point, nullptr},
      {"Window", "MouseUp", point, nullptr},
      {"Window", "EnableMenuItems", none, nullptr},
      {"Window", "Resized", none, nullptr},
      {"Window", "Moved", none, nullptr},
      {"Window", "DropObject", drop, nullptr},
      {"Window", "Activate", none, nullptr},
      {"Window", "Deactivate", none, nullptr},

      {"Control", "Open", none, nullptr},
      {"Control", "Close", none, nullptr},
      {"Control", "DropObject", drop, nullptr},
      {"RectControl", "MouseMove", point, nullptr},
      {"RectControl", "MouseEnter", none, nullptr},
      {"RectControl", "MouseExit", none, nullptr},

      {"PushButton", "Action", none, nullptr},
      {"CheckBox", "Action", none, nullptr},
      {"RadioButton", "Action", none, nullptr},
      {"Slider", "ValueChanged", none, nullptr},
      {"ScrollBar", "ValueChanged", none, nullptr},
      {"PopupMenu", "Change", none, nullptr},

      {"Canvas", "Paint", graphics, nullptr},
      {"Canvas", "MouseDown", point, "Boolean"},
      {"Canvas", "MouseDrag", point, nullptr},
      {"Canvas", "MouseUp", point, nullptr},

      {"EditField", "KeyDown", key, "Boolean"},
      {"EditField", "GotFocus", none, nullptr},
      {"EditField", "LostFocus", none, nullptr},
      {"EditField", "SelChange", none, nullptr},
      {"EditField", "TextChange", none, nullptr},
      {"EditField", "EnableMenuItems", none, nullptr},

      {"Listbox", "Change", none, nullptr},
      {"Listbox", "DoubleClick", none, nullptr},
      {"Listbox", "KeyDown", key, "Boolean"},
      {"Listbox", "EnableMenuItems", none, nullptr},
      {"Listbox", "ExpandRow", {{"Row", "Integer"}}, nullptr},
      {"Listbox", "CollapseRow", {{"Row", "Integer"}}, nullptr},
      {"Listbox", "DragRow", {{"drag", "DragItem"}, {"row", "Integer"}}, "Boolean"},
      {"Listbox", "SortColumn", {{"column", "Integer"}}, "Boolean"},
      {"Listbox", "CellAction", {{"Row", "Integer"}, {"Column", "Integer"}}, nullptr},
      {"Listbox", "GotFocus", none, nullptr},
      {"Listbox", "LostFocus", none, nullptr},

      {"Timer", "Action", none, nullptr},
      {"Thread", "Run", none, nullptr},
  };
}

// Lowercases only ASCII A to Z and leaves every other byte as it is, so "KeyDown" becomes
// "keydown"; table names are folded before being compared with the folded arguments.
std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

// Both arguments must already be folded, since only the table's side is folded here. The class is
// searched first, then each ancestor named by findWindowClass: "pushbutton" with "mousemove" finds
// nothing under PushButton, climbs to RectControl and returns its MouseMove entry. Application is
// not in the class table, so only its own events are found for it.
const EngineEvent* findEngineEvent(const std::string& cls, const std::string& event) {
  // Filled on the first call only; later calls reuse the same entries, so the returned pointers
  // stay valid.
  static const std::vector<EngineEvent> events = table();
  for (std::string at = cls; !at.empty();) {
    for (const EngineEvent& e : events)
      if (fold(e.cls) == at && fold(e.name) == event) return &e;
    const EngineClass* c = findWindowClass(at);
    // A class without an ancestor, or one unknown to the class table, yields the empty string,
    // which ends the search and gives null.
    at = c && c->superName ? fold(c->superName) : "";
  }
  return nullptr;
}

// Renders a handler's heading as source text; Paint with indexed set gives "Paint(Index As
// Integer, g As Graphics)".
std::string eventSignature(const EngineEvent& event, bool indexed) {
  std::string text = std::string(event.name) + "(";
  std::vector<EventParameter> parameters;
  // A handler for a control array gets a leading Index parameter ahead of the engine's own.
  if (indexed) parameters.push_back({"Index", "Integer"});
  parameters.insert(parameters.end(), event.parameters.begin(), event.parameters.end());
  // Each parameter after the first is preceded by a comma and a space.
  for (size_t i = 0; i < parameters.size(); ++i)
    text += (i ? ", " : "") + std::string(parameters[i].name) + " As " + parameters[i].type;
  text += ")";
  // Only events with a result get an As clause, as in "CancelClose() As Boolean".
  if (event.result) text += std::string(" As ") + event.result;
  return text;
}

}  // namespace kova::compiler
