// Table of engine globals by language name. Results follow the engine's
// rule: a String result carries one reference for the caller.
#include "compiler/builtins.h"

#include "compiler/window_classes.h"

namespace kova::compiler {
namespace {

// One-letter aliases keep each table row short; they are used only in the two tables below.
constexpr Type I = Type::integer, R = Type::real, S = Type::string, C = Type::color, N = Type::none,
               B = Type::boolean, O = Type::object;

const std::vector<Builtin>& table() {
  // A function-local static, so the vector is built on the first call and shared by every later
  // one. Each row gives the lowercase language name, the engine entry and the parameter and result
  // types. Names may repeat, as "mid" and "instr" do, and findBuiltins hands back every row with
  // the name, so choosing between forms is the caller's job.
  static const std::vector<Builtin> builtins = {
      {"str", "StringStr", {R}, S},
      {"cstr", "runCStr", {R}, S},
      {"val", "StringVal", {S}, R},
      {"cdbl", "runCDbl", {S}, R},
      {"len", "StringLen", {S}, I},
      {"left", "StringLeft", {S, I}, S},
      {"right", "StringRight", {S, I}, S},
      {"mid", "StringMid2", {S, I}, S},
      {"mid", "StringMid3", {S, I, I}, S},
      {"instr", "StringInStr", {S, S}, I, {1}},
      {"instr", "StringInStr", {I, S, S}, I},
      {"asc", "StringAsc", {S}, I},
      {"chr", "StringChr", {I}, S},
      {"uppercase", "StringUCase", {S}, S},
      {"lowercase", "StringLCase", {S}, S},
      {"titlecase", "StringTitleCase", {S}, S},
      {"trim", "runTrim", {S}, S},
      {"ltrim", "runLTrim", {S}, S},
      {"rtrim", "runRTrim", {S}, S},
      {"replace", "StringReplace", {S, S, S}, S},
      {"replaceall", "StringReplaceAll", {S, S, S}, S},
      {"countfields", "StringCountFields", {S, S}, I},
      {"nthfield", "StringNthField", {S, S, I}, S},
      {"strcomp", "StringStrCompare", {S, S, I}, I},
      {"format", "StringFormat", {R, S}, S},
      {"hex", "RuntimeHex", {I}, S},
      {"oct", "RuntimeOct", {I}, S},
      {"abs", "RuntimeAbs", {R}, R},
      {"sqrt", "RuntimeSqrt", {R}, R},
      {"round", "RuntimeRound", {R}, R},
      {"floor", "RuntimeFloor", {R}, R},
      {"ceil", "RuntimeCeil", {R}, R},
      {"pow", "RuntimePow", {R, R}, R},
      {"max", "RuntimeMax", {R, R}, R},
      {"min", "RuntimeMin", {R, R}, R},
      {"ticks", "RuntimeTicks", {}, I},
      {"microseconds", "RuntimeMicroseconds", {}, R},
      {"rgb", "RuntimeRGB", {I, I, I}, C},
      {"msgbox", "RuntimeMsgBox", {S}, N},
      {"quit", "ApplicationQuit", {}, N},
      {"trace", "lineTrace", {S}, N},
      {"runtime.memoryused", "RuntimeDebugMemoryUsed", {}, I},
      {"runtime.objectcount", "RuntimeDebugObjectCount", {}, I, {0}},
      {"getfolderitem", "RuntimeGetFolderItem", {S}, O, {}, "FolderItem"},
      {"vartype", "VarType", {O}, I, {}, nullptr, "Variant"},
      {"isnull", "IsNull", {O}, B, {}, nullptr, "Variant"},
      {"isnumeric", "IsNumeric", {O}, B, {}, nullptr, "Variant"},
      // ParseDate(text, d): d becomes a new Date when the text is one.
      {"parsedate", "parseDate", {S, O}, B, {}, nullptr, "Date", true},
      {"temporaryfolder", "getTemporaryItemsFolder", {}, O, {}, "FolderItem"},
      {"specialfolder.temporary", "getTemporaryItemsFolder", {}, O, {}, "FolderItem"},
      {"gettemporaryfolderitem", "getTemporaryFolderItem", {}, O, {}, "FolderItem"},
      {"specialfolder.desktop", "getDesktopFolder", {}, O, {}, "FolderItem"},
  };
  // The vector is static, so the Builtin pointers that findBuiltins collects from it stay valid
  // for the rest of the program.
  return builtins;
}

// Each entry gives the class name, the name of its parent or null, and a flag. The names keep
// their mixed case because findEngineClass folds them before comparing.
const EngineClass engineClasses[] = {
    {"Object", nullptr, false},
    {"Application", nullptr, false},
    {"RuntimeException", nullptr, true},
    {"NilObjectException", "RuntimeException", true},
    {"IllegalCastException", "RuntimeException", true},
    {"stackOverflowException", "RuntimeException", true},
    {"typeMismatchException", "RuntimeException", true},
    {"OutOfBoundsException", "RuntimeException", true},
    {"EndException", "RuntimeException", true},
    {"Collection", nullptr, true},
    {"Variant", nullptr, false},
    {"Date", nullptr, true},
    {"FolderItem", nullptr, false},
    {"TextInputStream", nullptr, false},
    {"TextOutputStream", nullptr, false},
};

// Folds ASCII A–Z only and leaves every other byte as it is; for example, "NilObjectException"
// becomes "nilobjectexception".
std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Class and member names are stored folded so that lookups can compare them with plain equality.
// The resize pads parameterClasses with nulls, or cuts it short, to one entry per parameter; for
// example, Add with {O, S} and {"Object"} gets {"Object", nullptr}.
EngineMember method(const char* cls, const char* name, const char* entry, std::vector<Type> parameters,
                    std::vector<const char*> classes, Type result, const char* resultClass = nullptr) {
  EngineMember m;
  m.cls = fold(cls);
  m.name = fold(name);
  m.entry = entry;
  m.parameters = std::move(parameters);
  m.parameterClasses = std::move(classes);
  m.parameterClasses.resize(m.parameters.size());
  m.result = result;
  m.resultClass = resultClass;
  return m;
}
// The getter goes in the entry field, and a read-only property passes "" as its setter. Any
// leading integers are kept with the member.
EngineMember property(const char* cls, const char* name, const char* getter, const char* setter, Type type,
                      const char* typeClass = nullptr, std::vector<int32_t> leading = {}) {
  EngineMember m = method(cls, name, getter, {}, {}, type, typeClass);
  m.property = true;
  m.setter = setter;
  m.leadingConstants = std::move(leading);
  return m;
}
// The engine's own members link by name: "!G", "!S" or "!M", class, "!", member.
std::string link(char selector, const char* cls, const char* member) {
  // For example, link('G', "Date", "Year") gives "!GDate!Year".
  return std::string("!") + selector + cls + "!" + member;
}
EngineMember linkedProperty(const char* cls, const char* name, bool settable, Type type,
                            const char* typeClass = nullptr, std::vector<int32_t> leading = {}) {
  // A property that is not settable gets the same "" setter that the hand-written read-only
  // properties use.
  return property(cls, name, link('G', cls, name).c_str(), settable ? link('S', cls, name).c_str() : "", type,
                  typeClass, std::move(leading));
}
EngineMember linkedMethod(const char* cls, const char* name, std::vector<Type> parameters, Type result,
                          const char* resultClass = nullptr) {
  // No parameter classes are passed, so the padding in method leaves every parameter class null.
  return method(cls, name, link('M', cls, name).c_str(), std::move(parameters), {}, result, resultClass);
}

const std::vector<EngineMember>& members() {
  // An immediately invoked lambda fills the static table once, on the first call to members().
  static const std::vector<EngineMember> table = [] {
    std::vector<EngineMember> t;
    // Collection: objects with optional keys, by 1-based position or by key.
    t.push_back(property("Collection", "Count", "collectionCount", "", I));
    t.push_back(method("Collection", "Add", "collectionAdd", {O, S}, {"Object"}, N));
    t.push_back(method("Collection", "Add", "collectionAdd", {O}, {"Object"}, N));
    // This applies to the row just pushed, the one-argument Add, which shares the collectionAdd
    // entry with the two-argument form.
    t.back().trailingZeros = 1;
    // Item and Remove are overloaded only by parameter type: an Integer picks the Idx entry and a
    // String picks the key entry.
    t.push_back(method("Collection", "Item", "collectionIdxItem", {I}, {}, O, "Object"));
    t.push_back(method("Collection", "Item", "collectionItem", {S}, {}, O, "Object"));
    t.push_back(method("Collection", "Remove", "collectionIdxRemove", {I}, {}, N));
    t.push_back(method("Collection", "Remove", "collectionKeyRemove", {S}, {}, N));
    // Date: the field and text properties take their selector.
    const char* const fields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "DayOfWeek", "DayOfYear", "WeekOfYear"};
    // The test i <= 5 makes Year through Second settable and leaves DayOfWeek, DayOfYear and
    // WeekOfYear read-only. Each property carries its index as its one leading integer; for
    // example, Minute gets {4}, getter "!GDate!Minute" and setter "!SDate!Minute".
    for (int32_t i = 0; i < 9; ++i) t.push_back(linkedProperty("Date", fields[i], i <= 5, I, nullptr, {i}));
    const char* const texts[] = {"ShortDate", "LongDate", "AbbreviatedDate", "ShortTime", "LongTime"};
    // These are all read-only, and their selectors start again at 0, so ShortDate and Year both
    // carry {0}.
    for (int32_t i = 0; i < 5; ++i) t.push_back(linkedProperty("Date", texts[i], false, S, nullptr, {i}));
    // TotalSeconds is settable and carries {0}.
    t.push_back(linkedProperty("Date", "TotalSeconds", true, R, nullptr, {0}));
    // FolderItem and the text streams.
    t.push_back(linkedProperty("FolderItem", "Name", true, S));
    t.push_back(linkedProperty("FolderItem", "AbsolutePath", false, S));
    t.push_back(linkedProperty("FolderItem", "Parent", false, O, "FolderItem"));
    t.push_back(linkedProperty("FolderItem", "Count", false, I));
    t.push_back(linkedProperty("FolderItem", "Exists", false, B));
    t.push_back(linkedProperty("FolderItem", "Directory", false, B));
    t.push_back(linkedProperty("FolderItem", "Length", false, I));
    t.push_back(linkedMethod("FolderItem", "Child", {S}, O, "FolderItem"));
    t.push_back(linkedMethod("FolderItem", "Item", {I}, O, "FolderItem"));
    t.push_back(linkedMethod("FolderItem", "Delete", {}, N));
    t.push_back(linkedMethod("FolderItem", "CreateAsFolder", {}, N));
    t.push_back(linkedMethod("FolderItem", "CreateTextFile", {}, O, "TextOutputStream"));
    t.push_back(linkedMethod("FolderItem", "AppendToTextFile", {}, O, "TextOutputStream"));
    t.push_back(linkedMethod("FolderItem", "OpenAsTextFile", {}, O, "TextInputStream"));
    t.push_back(linkedMethod("TextInputStream", "ReadLine", {}, S));
    t.push_back(linkedMethod("TextInputStream", "ReadAll", {}, S));
    t.push_back(linkedProperty("TextInputStream", "EOF", false, B));
    t.push_back(linkedMethod("TextInputStream", "Close", {}, N));
    t.push_back(linkedMethod("TextOutputStream", "Write", {S}, N));
    t.push_back(linkedMethod("TextOutputStream", "WriteLine", {S}, N));
    t.push_back(linkedMethod("TextOutputStream", "Close", {}, N));
    t.push_back(linkedProperty("TextOutputStream", "Delimiter", true, S));
    return t;
  }();
  return table;
}

}  // namespace

// The argument must already be lowercase, because it is compared with each folded table name. The
// search is linear, and it falls back to the window classes only when no entry here matches.
const EngineClass* findEngineClass(const std::string& lower) {
  for (const EngineClass& c : engineClasses)
    if (fold(c.name) == lower) return &c;
  return findWindowClass(lower);
}

// cls and member must already be folded, since the stored names are lowercase. All matching forms
// come back in table order. The window members are searched only when this table has none, so a
// name in both places resolves here.
std::vector<const EngineMember*> findEngineMembers(const std::string& cls, const std::string& member) {
  std::vector<const EngineMember*> forms;
  for (const EngineMember& m : members())
    if (m.cls == cls && m.name == member) forms.push_back(&m);
  return forms.empty() ? findWindowMembers(cls, member) : forms;
}

// The names in the table are lowercase and are compared exactly, so a caller passing "Len" finds
// nothing. When nothing matches, the window builtins are searched instead.
std::vector<const Builtin*> findBuiltins(const std::string& lower) {
  std::vector<const Builtin*> forms;
  for (const Builtin& b : table())
    if (b.name == lower) forms.push_back(&b);
  return forms.empty() ? findWindowBuiltins(lower) : forms;
}

}  // namespace kova::compiler
