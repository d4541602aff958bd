// The built-in class table and its registry. Each class's members are added
// by the code that implements the class; this file fixes names, superclass
// links, interface flags, alternate names, second flags and instance sizes.
#include "objects/builtin_classes.h"

#include "runtime/allocator.h"
#include "values/case_folding.h"

namespace kova::objects {
namespace {

// Bits of a row's flags: interfaceFlag becomes isInterface and second becomes secondFlag on the
// class record. A row may set both.
enum ClassFlags : uint8_t { none = 0, interfaceFlag = 1, second = 2 };

struct BuiltinClass {
  const char* name;
  const char* superclass;      // null for a root
  int32_t instanceSize;        // 0: the superclass's size, or the header alone
  uint8_t flags;
  const char* alternateName;
};

// Order: superclasses before their subclasses. The sizes of item classes
// (Picture, Movie, Sound, MouseCursor, Database) cover the fields start-up
// fills in; MenuItem's covers its eighteen fields.
const BuiltinClass builtinTable[builtinNamedClassCount] = {
    {"Object", nullptr, 24, none, nullptr},
    {"Application", nullptr, 28, none, "KVApplication"},
    {"Control", nullptr, 100, none, nullptr},
    {"RectControl", "Control", 100, none, nullptr},
    {"Window", nullptr, 120, none, nullptr},
    {"MenuItem", nullptr, 76, none, nullptr},
    {"RuntimeException", nullptr, 24, second, "java/lang/RuntimeException"},
    {"Applet", "Window", 0, none, nullptr},
    {"BinaryStream", nullptr, 32, none, nullptr},
    {"BooleanProvider", nullptr, 0, interfaceFlag, nullptr},
    {"Canvas", "RectControl", 108, none, nullptr},
    {"CheckBox", "RectControl", 140, none, nullptr},
    {"Clipboard", nullptr, 0, second, nullptr},
    {"Collection", nullptr, 28, second, nullptr},
    {"CollectionElement", nullptr, 0, none, nullptr},
    {"ContextualMenu", "Control", 0, none, nullptr},
    {"CriticalSection", nullptr, 48, second, nullptr},
    {"DataAvailableProvider", nullptr, 0, interfaceFlag, nullptr},
    {"Database", nullptr, 36, none, nullptr},
    {"DatabaseCursor", nullptr, 0, none, nullptr},
    {"DatabaseCursorField", nullptr, 0, none, nullptr},
    {"DatabaseQuery", nullptr, 0, none, nullptr},
    {"DatabaseRecord", nullptr, 0, second, nullptr},
    {"Date", nullptr, 34, second, "java/util/Date"},
    {"Dialog", "Window", 0, none, nullptr},
    {"DragItem", nullptr, 0, none, nullptr},
    {"EditField", "RectControl", 144, none, nullptr},
    {"EndException", "RuntimeException", 24, second, nullptr},
    {"FolderItem", nullptr, 32, second, nullptr},
    {"Graphics", nullptr, 28, none, nullptr},
    {"GroupBox", "RectControl", 120, none, nullptr},
    {"IllegalCastException", "RuntimeException", 24, second, nullptr},
    {"Line", "Control", 124, none, nullptr},
    {"ListInterface", nullptr, 0, interfaceFlag, nullptr},
    {"Listbox", "RectControl", 544, none, nullptr},
    {"MemoryBlock", nullptr, 33, none, nullptr},
    {"MouseCursor", nullptr, 28, none, nullptr},
    {"Movie", nullptr, 28, none, nullptr},
    {"MoviePlayer", "RectControl", 0, none, nullptr},
    {"MoviePlayerAction", nullptr, 0, none, nullptr},
    {"NilObjectException", "RuntimeException", 24, second, "java/lang/NullPointerException"},
    {"NotePlayer", "Control", 0, none, nullptr},
    {"ObjectCursor", nullptr, 0, none, nullptr},
    {"OutOfBoundsException", "RuntimeException", 24, second, "java/lang/IndexOutOfBoundsException"},
    {"Oval", "RectControl", 112, none, nullptr},
    {"Picture", nullptr, 52, none, nullptr},
    {"PopupMenu", "RectControl", 132, none, nullptr},
    {"PrinterSetup", nullptr, 28, none, nullptr},
    {"ProgressBar", "RectControl", 108, none, nullptr},
    {"PushButton", "RectControl", 128, none, nullptr},
    {"QuitMenuItem", "MenuItem", 0, none, nullptr},
    {"RGBSurface", nullptr, 28, none, nullptr},
    {"RadioButton", "RectControl", 140, none, nullptr},
    {"Rectangle", "RectControl", 116, none, nullptr},
    {"RoundRectangle", "RectControl", 120, none, nullptr},
    {"Runtime", nullptr, 24, none, nullptr},
    {"Screen", nullptr, 44, none, nullptr},
    {"ScrollBar", "RectControl", 124, none, nullptr},
    {"ScrollableCursor", nullptr, 0, second, nullptr},
    {"Semaphore", nullptr, 28, second, nullptr},
    {"Serial", nullptr, 0, none, nullptr},
    {"SerialPort", nullptr, 0, none, nullptr},
    {"Slider", "RectControl", 124, none, nullptr},
    {"Socket", nullptr, 40, none, nullptr},
    {"Sound", nullptr, 48, none, nullptr},
    {"StaticText", "RectControl", 124, none, nullptr},
    {"StringInterface", nullptr, 0, interfaceFlag, nullptr},
    {"StringProvider", nullptr, 0, interfaceFlag, nullptr},
    {"StyledTextPrinter", nullptr, 44, none, nullptr},
    {"Sys$CheckBoxAction", nullptr, 28, none, nullptr},
    {"Sys$Keyboard", nullptr, 0, none, nullptr},
    {"Sys$ListboxAction", nullptr, 0, none, nullptr},
    {"Sys$RadioButtonAction", nullptr, 28, none, nullptr},
    {"SystemClass", nullptr, 0, none, nullptr},
    {"TabPanel", "RectControl", 132, none, nullptr},
    {"TextConverter", nullptr, 32, none, nullptr},
    {"TextEncoding", nullptr, 36, none, nullptr},
    {"TextInputStream", nullptr, 1060, none, nullptr},
    {"TextOutputStream", nullptr, 32, none, nullptr},
    {"Thread", nullptr, 32, none, nullptr},
    {"Timer", nullptr, 52, none, nullptr},
    {"Variant", nullptr, 36, none, nullptr},
    {"actionBinder", nullptr, 0, none, nullptr},
    {"actionNotificationReceiver", nullptr, 0, interfaceFlag, nullptr},
    {"actionSource", nullptr, 0, interfaceFlag, nullptr},
    {"bindingInterface", nullptr, 0, interfaceFlag, nullptr},
    {"bindingPartInterface", nullptr, 0, interfaceFlag, nullptr},
    {"dataNotificationReceiver", nullptr, 0, interfaceFlag, nullptr},
    {"dataNotifier", nullptr, 0, interfaceFlag, nullptr},
    {"enablingBinder", nullptr, 0, none, nullptr},
    {"listBinder", nullptr, 0, none, nullptr},
    {"listColumnValueProvider", nullptr, 0, none, nullptr},
    {"listDataNotificationReceiver", nullptr, 0, interfaceFlag, nullptr},
    {"listDataNotifier", nullptr, 0, interfaceFlag, nullptr},
    {"listDataProvider", nullptr, 0, interfaceFlag, nullptr},
    {"listSelectionNotificationReceiver", nullptr, 0, interfaceFlag, nullptr},
    {"listSelectionNotifier", nullptr, 0, interfaceFlag, nullptr},
    {"listSelectionProvider", nullptr, 0, none, nullptr},
    {"stackOverflowException", "RuntimeException", 24, second, nullptr},
    {"stringBinder", nullptr, 0, none, nullptr},
    {"sys$popupRowTag", nullptr, 0, none, nullptr},
    {"tupleInterface", nullptr, 0, interfaceFlag, nullptr},
    {"typeMismatchException", "RuntimeException", 24, second, nullptr},
};

// Placeholders 0 and 1 are the ones sized for a value word.
constexpr int32_t valueItemPlaceholders = 2;
// The object header plus one 4-byte word.
constexpr int32_t valueItemSize = objectHeaderBytes + 4;

// A node in a registry chain. The hash is kept so a lookup runs the folded name comparison only on
// entries whose full hash matches.
struct RegistryEntry {
  RegistryEntry* next;
  int32_t hash;
  const char* name;
  ClassRecord* record;
};

// Chain heads are picked by the low bits of a name's hash, hash & (registryChains - 1), which
// reaches every chain only when registryChains is a power of two.
RegistryEntry* registry[registryChains];
// Nameless class records outside the registry, reached only by index through placeholderClass.
ClassRecord* placeholders[builtinPlaceholderCount];
// Cached by registerBuiltinClasses for applicationClass and runtimeExceptionClass; null until it
// has run.
ClassRecord* application = nullptr;
ClassRecord* runtimeException = nullptr;
// Makes a second registerBuiltinClasses call return at once.
bool registered = false;

// Prepends to its chain, so if two names fold to the same text, the later one is found first. The
// name pointer is stored, not copied, and the table's string literals last for the whole program.
void registerClass(const char* name, ClassRecord* record) {
  auto* entry = static_cast<RegistryEntry*>(runtime::createRecord(sizeof(RegistryEntry)));
  entry->hash = builtinClassHash(name);
  entry->name = name;
  entry->record = record;
  RegistryEntry*& chain = registry[entry->hash & (registryChains - 1)];
  entry->next = chain;
  chain = entry;
}

// The application class's events, in the order the engine declares them.
void declareApplicationEvents(ClassRecord* record) {
  // Each declaration gives the event name, its parameter list and its return type; the return type
  // is empty when the event returns nothing.
  declareEvent(record, "Open", "", "");
  declareEvent(record, "Close", "", "");
  declareEvent(record, "EnableMenuItems", "", "");
  declareEvent(record, "NewDocument", "", "");
  declareEvent(record, "OpenDocument", "item As FolderItem", "");
  declareEvent(record, "HandleAppleEvent", "event As AppleEvent, eventClass As String, eventID As String",
               "Boolean");
  declareEvent(record, "Activate", "", "");
  declareEvent(record, "Deactivate", "", "");
}

}  // namespace

// ASCII case folding makes "sound" and "Sound" hash alike, matching the folded comparison
// findBuiltinClass makes after the hash.
int32_t builtinClassHash(const char* name) { return int32_t(values::asciiFoldedHash(name)); }

// Rows are made in table order, which is why superclasses come first: the superclass lookup only
// finds records already registered. A row with size 0 inherits; Applet gets Window's 120 and
// QuitMenuItem gets MenuItem's 76, while CollectionElement, a root, gets the header alone.
void registerBuiltinClasses() {
  if (registered) return;
  registered = true;
  for (const BuiltinClass& entry : builtinTable) {
    ClassRecord* record = newClassRecord(entry.name);
    record->builtIn = 1;
    record->isInterface = (entry.flags & interfaceFlag) ? 1 : 0;
    record->secondFlag = (entry.flags & second) ? 1 : 0;
    // The alternate name becomes a runtime string built from the table text, such as KVApplication
    // for Application.
    if (entry.alternateName) record->alternateName = values::makeCString(entry.alternateName);
    // Had the superclass been listed later, this lookup would return null, leaving no superclass
    // link and a header-only default size.
    if (entry.superclass) record->superclass = findBuiltinClass(entry.superclass);
    // Read from the superclass record after its own row set it, so a chain of 0-sized rows passes
    // one size down.
    int32_t inherited = record->superclass ? record->superclass->instanceSize : objectHeaderBytes;
    record->instanceSize = entry.instanceSize ? entry.instanceSize : inherited;
    registerClass(entry.name, record);
  }
  // Placeholders are made after the named classes and never enter the registry, so no name finds
  // them.
  for (ClassRecord*& placeholder : placeholders) {
    placeholder = newClassRecord(nullptr);
    placeholder->builtIn = 1;
  }
  // The image's item kinds 7 and 8 store a value word after the header: their
  // placeholders are made large enough to hold it.
  for (int32_t kind = 0; kind < valueItemPlaceholders; ++kind) placeholders[kind]->instanceSize = valueItemSize;
  // Both rows exist by now. declareApplicationEvents then attaches the Application events to its
  // record.
  application = findBuiltinClass("Application");
  runtimeException = findBuiltinClass("RuntimeException");
  declareApplicationEvents(application);
}

// Case-insensitive lookup, so "textinputstream" finds TextInputStream. The full hash is checked
// before the folded comparison. An unknown name, or any name asked for before registration, yields
// null.
ClassRecord* findBuiltinClass(const char* name) {
  int32_t hash = builtinClassHash(name);
  for (RegistryEntry* entry = registry[hash & (registryChains - 1)]; entry; entry = entry->next)
    if (entry->hash == hash && values::foldCompare(entry->name, name) == 0) return entry->record;
  return nullptr;
}

// Any index outside 0 to builtinPlaceholderCount - 1 yields null instead of reading past the
// array.
ClassRecord* placeholderClass(int32_t index) {
  return index >= 0 && index < builtinPlaceholderCount ? placeholders[index] : nullptr;
}

ClassRecord* applicationClass() { return application; }
ClassRecord* runtimeExceptionClass() { return runtimeException; }

}  // namespace kova::objects
