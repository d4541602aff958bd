// The engine's window, control, menu, drawing, database, timer, thread and clipboard classes: names,
// ancestors, instance sizes and the members a program calls. Sizes are the engine's own instance
// sizes, so that fields a program adds in a subclass lie after the engine's.
// Properties without an entry of their own (a StaticText's Text) go through
// the engine's generic accessors, which take the field's offset after the
// object.
#include "compiler/window_classes.h"

namespace kova::compiler {
namespace {

constexpr Type I = Type::integer, B = Type::boolean, S = Type::string, O = Type::object, C = Type::color,
               N = Type::none;

struct WindowClass {
  EngineClass cls;
  uint32_t instanceBytes;
};

const WindowClass windowClasses[] = {
    {{"Window", nullptr, false}, 120},
    {{"Control", nullptr, false}, 100},
    {{"RectControl", "Control", false}, 100},
    {{"PushButton", "RectControl", false}, 128},
    {{"CheckBox", "RectControl", false}, 140},
    {{"RadioButton", "RectControl", false}, 140},
    {{"StaticText", "RectControl", false}, 124},
    {{"EditField", "RectControl", false}, 144},
    {{"Listbox", "RectControl", false}, 544},
    {{"PopupMenu", "RectControl", false}, 132},
    {{"GroupBox", "RectControl", false}, 120},
    {{"ProgressBar", "RectControl", false}, 108},
    {{"Canvas", "RectControl", false}, 108},
    {{"Slider", "RectControl", false}, 124},
    {{"ScrollBar", "RectControl", false}, 124},
    {{"MenuItem", nullptr, false}, 76},
    {{"Timer", nullptr, true}, 52},
    {{"Thread", nullptr, true}, 32},
    {{"Semaphore", nullptr, true}, 28},
    {{"CriticalSection", nullptr, true}, 48},
    {{"Clipboard", nullptr, true}, 28},
    {{"Graphics", nullptr, false}, 0},
    {{"Database", nullptr, false}, 0},
    {{"DatabaseCursor", nullptr, false}, 0},
    {{"DatabaseCursorField", nullptr, false}, 0},
    {{"DatabaseQuery", nullptr, true}, 52},
};

constexpr int32_t staticTextField = 100;   // StaticText: its String, read by the generic accessor
// Control: Name and Index, read by the generic accessors.
constexpr int32_t controlNameField = 40, controlIndexField = 44;
constexpr int32_t listHasHeadingField = 370;   // Listbox: a byte, read by the generic accessor
constexpr int32_t queryDatabaseField = 24, querySQLField = 28;   // DatabaseQuery, likewise

std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

EngineMember member(const char* cls, const char* name, std::string entry, std::vector<Type> parameters, Type result,
                    const char* resultClass = nullptr) {
  EngineMember m;
  m.cls = fold(cls);
  m.name = fold(name);
  m.entry = std::move(entry);
  m.parameters = std::move(parameters);
  m.parameterClasses.resize(m.parameters.size());
  m.result = result;
  m.resultClass = resultClass;
  return m;
}
std::string link(char selector, const char* cls, const char* name) {
  return std::string("!") + selector + cls + "!" + name;
}
// A property linked by name; `selector` goes after the object when given.
EngineMember linked(const char* cls, const char* name, bool settable, Type type, std::vector<int32_t> selector = {},
                    const char* typeClass = nullptr) {
  EngineMember m = member(cls, name, link('G', cls, name), {}, type, typeClass);
  m.property = true;
  if (settable) m.setter = link('S', cls, name);
  m.leadingConstants = std::move(selector);
  return m;
}
EngineMember method(const char* cls, const char* name, std::vector<Type> parameters, Type result) {
  return member(cls, name, link('M', cls, name), std::move(parameters), result);
}
// A method that is also assigned to (x.Cell(r, c) = v): its setter takes
// the same arguments, then the value.
EngineMember settable(const char* cls, const char* name, std::vector<Type> parameters, Type result) {
  EngineMember m = method(cls, name, std::move(parameters), result);
  m.setter = link('W', cls, name);
  return m;
}

const std::vector<EngineMember>& members() {
  static const std::vector<EngineMember> table = [] {
    std::vector<EngineMember> t;
    const char* const positions[] = {"Left", "Top", "Width", "Height"};
    t.push_back(linked("Window", "Title", true, S));
    t.push_back(linked("Window", "Visible", true, B));
    for (int32_t i = 0; i < 4; ++i) t.push_back(linked("Window", positions[i], true, I, {i}));
    t.push_back(member("Window", "Show", "RuntimeShowWindow", {}, N));
    t.push_back(member("Window", "Hide", "RuntimeHideWindow", {}, N));
    t.push_back(member("Window", "Close", "RuntimeCloseWindow", {}, N));
    t.push_back(member("Window", controlLookupMember, "RuntimeControlReference", {S}, O, "Control"));
    t.push_back(member("Window", controlArrayMember, "RuntimeControlArrayItemReference", {S, I}, O, "Control"));
    t.push_back(member("Window", controlCloneMember, "RuntimeCloneControlReference", {S}, O, "Control"));

    t.push_back(linked("Control", "Name", false, S, {controlNameField}));
    t.push_back(linked("Control", "Index", false, I, {controlIndexField}));
    t.push_back(linked("Control", "Window", false, O, {}, "Window"));
    t.push_back(linked("RectControl", "Visible", true, B));
    t.push_back(linked("RectControl", "Enabled", true, B));
    for (int32_t i = 0; i < 4; ++i) t.push_back(linked("RectControl", positions[i], true, I, {i}));

    t.push_back(linked("PushButton", "Caption", true, S));
    t.push_back(linked("CheckBox", "Caption", true, S));
    t.push_back(linked("CheckBox", "Value", true, B));
    t.push_back(linked("RadioButton", "Caption", true, S));
    t.push_back(linked("RadioButton", "Value", true, B));
    t.push_back(linked("StaticText", "Text", true, S, {staticTextField}));
    t.push_back(linked("StaticText", "Caption", true, S, {staticTextField}));
    t.push_back(linked("GroupBox", "Caption", true, S));

    t.push_back(linked("EditField", "Text", true, S));
    t.push_back(linked("EditField", "ReadOnly", true, B));
    t.push_back(linked("EditField", "SelStart", true, I));
    t.push_back(linked("EditField", "SelLength", true, I));
    t.push_back(linked("EditField", "SelText", true, S));
    t.push_back(member("EditField", "SetFocus", "formSetFocus", {}, N));

    t.push_back(linked("Listbox", "ListCount", false, I));
    t.push_back(linked("Listbox", "ListIndex", true, I));
    t.push_back(linked("Listbox", "Text", false, S));
    t.push_back(linked("Listbox", "ColumnCount", true, I));
    t.push_back(linked("Listbox", "LastIndex", false, I));
    t.push_back(method("Listbox", "AddRow", {S}, N));
    t.push_back(method("Listbox", "InsertRow", {I, S}, N));
    t.push_back(method("Listbox", "RemoveRow", {I}, N));
    t.push_back(method("Listbox", "DeleteAllRows", {}, N));
    t.push_back(linked("Listbox", "ColumnWidths", true, S));
    t.push_back(linked("Listbox", "HasHeading", true, B, {listHasHeadingField}));
    t.push_back(linked("Listbox", "HeadingIndex", true, I));
    t.push_back(linked("Listbox", "SelCount", false, I));
    t.push_back(settable("Listbox", "List", {I}, S));
    t.push_back(settable("Listbox", "Cell", {I, I}, S));
    t.push_back(settable("Listbox", "CellCheck", {I, I}, B));
    t.push_back(settable("Listbox", "CellType", {I, I}, I));
    t.push_back(settable("Listbox", "CellBold", {I, I}, B));
    t.push_back(settable("Listbox", "ColumnType", {I}, I));
    t.push_back(settable("Listbox", "ColumnAlignment", {I}, I));
    t.push_back(settable("Listbox", "Selected", {I}, B));
    t.push_back(settable("Listbox", "Heading", {I}, S));
    // A list data source (a DatabaseQuery) gives the rows; Nil lets go of it.
    t.push_back(method("Listbox", "BindList", {O}, N));
    t.back().parameterClasses = {"Object"};

    t.push_back(linked("PopupMenu", "ListIndex", true, I));
    t.push_back(linked("PopupMenu", "Text", false, S));
    // Sliders and scroll bars: their integer properties by selector.
    const char* const scrollerProperties[] = {"Minimum", "Value", "Maximum", "LineStep", "PageStep"};
    for (const char* cls : {"Slider", "ScrollBar"})
      for (int32_t selector = 0; selector < 5; ++selector)
        t.push_back(linked(cls, scrollerProperties[selector], true, I, {selector}));
    t.push_back(linked("ProgressBar", "Value", true, I));
    t.push_back(linked("ProgressBar", "Maximum", true, I));

    // Drawing on a printer's page.
    t.push_back(member("Graphics", "DrawString", "RuntimeGraphicsDrawString", {S, I, I}, N));
    t.back().trailingZeros = 1;   // no wrap width
    t.push_back(member("Graphics", "DrawLine", "RuntimeGraphicsDrawLine", {I, I, I, I}, N));
    t.push_back(member("Graphics", "TextHeight", "RuntimeGraphicsTextHeight", {}, I));
    t.push_back(member("Graphics", "NextPage", "RuntimeGraphicsNextPage", {}, N));
    t.push_back(linked("Graphics", "ForeColor", true, C));
    t.push_back(linked("Graphics", "PenWidth", true, I));
    t.push_back(linked("Graphics", "PenHeight", true, I));
    t.push_back(linked("Graphics", "Width", false, I));
    t.push_back(linked("Graphics", "Height", false, I));
    for (const char* shape : {"DrawRect", "FillRect", "ClearRect", "DrawOval", "FillOval"})
      t.push_back(member("Graphics", shape, std::string("RuntimeGraphics") + shape, {I, I, I, I}, N));
    t.push_back(member("Graphics", "StringWidth", "RuntimeGraphicsStringWidth", {S}, I));

    // Drawing on a window or a canvas at any time, outside Paint.
    t.push_back(member("Window", "Graphics", "windowGraphicsGetter", {}, O, "Graphics"));
    t.push_back(member("Window", "Refresh", "formRefresh", {}, N));
    t.push_back(linked("Canvas", "Graphics", false, O, {}, "Graphics"));

    // Timers firing Action every Period milliseconds while Mode is not 0
    // (1 once, 2 again and again); the system clipboard's text.
    t.push_back(linked("Timer", "Mode", true, I));
    t.push_back(linked("Timer", "Period", true, I));
    // A thread runs its Run event on a native thread of its own once Run
    // is called; ThreadID is 0 until then. A semaphore has one unit, which
    // Signal takes (waiting for it) and Release gives back.
    t.push_back(member("Thread", "Run", "threadRun", {}, N));
    t.push_back(member("Thread", "ThreadID", "threadID", {}, I));
    t.push_back(member("Semaphore", "Signal", "semaphore_signal", {}, N));
    t.push_back(member("Semaphore", "Release", "semaphore_release", {}, N));
    t.push_back(member("CriticalSection", "Enter", "criticalsection_enter", {}, N));
    t.push_back(member("CriticalSection", "Leave", "criticalsection_leave", {}, N));
    t.push_back(linked("Clipboard", "Text", true, S));
    t.push_back(method("Clipboard", "TextAvailable", {}, B));
    t.push_back(method("Clipboard", "SetText", {S}, N));
    t.push_back(method("Clipboard", "Close", {}, N));

    // Databases of the built-in engine, made or opened at a file's place.
    t.push_back(member("FolderItem", "CreateDatabase", "newKOVADatabase", {}, O, "Database"));
    t.push_back(member("FolderItem", "OpenDatabase", "openKOVADatabase", {}, O, "Database"));
    t.push_back(member("Database", "SQLExecute", "databaseSQLExecute", {S}, N));
    t.push_back(member("Database", "SQLSelect", "databaseSQLSelect", {S}, O, "DatabaseCursor"));
    t.push_back(member("Database", "Commit", "databaseCommit", {}, N));
    t.push_back(member("Database", "Close", "databaseClose", {}, N));
    t.push_back(member("Database", "Error", "databaseErrorGetter", {}, B));
    t.push_back(member("Database", "ErrorMessage", "databaseErrorStringGetter", {}, S));
    t.push_back(member("DatabaseCursor", "EOF", "cursorEOFGetter", {}, B));
    t.push_back(member("DatabaseCursor", "MoveNext", "cursorMoveNext", {}, N));
    t.push_back(member("DatabaseCursor", "FieldCount", "cursorFieldCount", {}, I));
    t.push_back(member("DatabaseCursor", "Field", "cursorGetFieldByName", {S}, O, "DatabaseCursorField"));
    t.push_back(member("DatabaseCursor", "IdxField", "cursorGetFieldByIndex", {I}, O, "DatabaseCursorField"));
    t.push_back(member("DatabaseCursor", "Close", "cursorClose", {}, N));
    t.push_back(member("DatabaseCursorField", "StringValue", "cursorFieldStringValueGetter", {}, S));
    t.push_back(member("DatabaseCursorField", "IntegerValue", "cursorFieldIntegerValueGetter", {}, I));
    // A query whose rows a list shows: RunQuery reads them again and tells
    // the lists bound to it; %1 in the SQL is replaced by SetParameter's text.
    t.push_back(linked("DatabaseQuery", "Database", true, O, {queryDatabaseField}, "Database"));
    t.push_back(linked("DatabaseQuery", "SQLQuery", true, S, {querySQLField}));
    t.push_back(method("DatabaseQuery", "RunQuery", {}, N));
    t.push_back(method("DatabaseQuery", "SetParameter", {S}, N));
    t.push_back(method("DatabaseQuery", "GetCount", {}, I));
    return t;
  }();
  return table;
}

const WindowClass* find(const std::string& lower) {
  for (const WindowClass& c : windowClasses)
    if (fold(c.cls.name) == lower) return &c;
  return nullptr;
}

}  // namespace

const EngineClass* findWindowClass(const std::string& lower) {
  const WindowClass* c = find(lower);
  return c ? &c->cls : nullptr;
}

uint32_t windowClassInstanceBytes(const std::string& lower) {
  const WindowClass* c = find(lower);
  return c ? c->instanceBytes : 0;
}

std::vector<const EngineMember*> findWindowMembers(const std::string& cls, const std::string& member) {
  std::vector<const EngineMember*> forms;
  for (std::string at = cls; !at.empty() && forms.empty();) {
    for (const EngineMember& m : members())
      if (m.cls == at && m.name == member) forms.push_back(&m);
    const WindowClass* c = find(at);
    at = c && c->cls.superName ? fold(c->cls.superName) : "";
  }
  return forms;
}

std::vector<const Builtin*> findWindowBuiltins(const std::string& lower) {
  // The printer's first page (nil when the user cancels), with the page
  // setup the engine keeps.
  static const std::vector<Builtin> table = {
      {"openprinterdialog", "RuntimeOpenPrinterDialog", {}, O, {0}, "Graphics"},
      {"openprinter", "RuntimeOpenPrinter", {}, O, {0}, "Graphics"},
      // A window from its description, kept in the variable at that address.
      {"window$create", "RuntimeCreateWindow", {I, I}, O, {}, "Window"},
  };
  std::vector<const Builtin*> forms;
  for (const Builtin& b : table)
    if (b.name == lower) forms.push_back(&b);
  return forms;
}

}  // namespace kova::compiler
