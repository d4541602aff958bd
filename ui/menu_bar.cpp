// The menu bar and its popups: reading the menu description, the item
// objects and their command identifiers, item arrays (references, clones,
// closing), the menu command and the EnableMenuItems pass.
// No local here owns memory across a handler call or an object creation:
// both run compiled code, whose exceptions leave these frames unwound. The
// popup lists may change under a handler (a clone, a close), so they are
// walked by index and re-read after every call.
#include "ui/menu.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "objects/image_classes.h"
#include "runtime/compiled_call.h"
#include "runtime/linker.h"
#include "runtime/loader.h"
#include "runtime/main_loop.h"
#include "runtime/serial_values.h"
#include "runtime/startup.h"
#include "ui/keyboard.h"
#include "ui/window_classes.h"
#include "values/case_folding.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

// Menu description (image format): kinds of title and item records.
constexpr int32_t titleWithoutPopupA = 1, titleWithoutPopupB = 2;
// An item record of this kind is read to the end and its strings released, and any submenu under
// it is read with no popup, so the reader stays in step with the stream.
constexpr int32_t droppedItemKind = 2;
// Either marker in a record's Index becomes noItemIndex, so the item counts as a plain item and
// its menu handler is called without an index argument.
constexpr int32_t noIndexMarkerA = int32_t(0x80000010), noIndexMarkerB = int32_t(0x80100000);
// The fewest bytes a record can take: eight serialised fields of one byte
// and two bytes: a count larger than the bytes left cannot be real.
constexpr int32_t smallestRecordBytes = 10;
// Submenus nest this deep at most; deeper nesting is damage.
constexpr int32_t deepestSubmenu = 32;
// An item whose Text is exactly this string becomes a Win32 separator: it gets no caption and no
// accelerator, and menuItemTextSetter leaves its Win32 entry alone.
constexpr const char* separatorText = "-";

// One item as its popup lists it; item holds the popup's reference, which RuntimeCloseMenuItem or
// releasePopups gives back.
struct PopupEntry {
  Object* item;
  HMENU submenu;   // the popup an entry with a submenu opens, else null
};

// A Win32 popup and its items in menu order, visible or not; an item's Position counts only the
// inserted entries before it in this list.
struct Popup {
  HMENU menu;
  std::vector<PopupEntry> entries;
};

// Built once by buildMenuBar and destroyed by releasePopups at exit; owner is the window it is set
// on, or null.
HMENU menuBar = nullptr;
HWND owner = nullptr;
// The menu bar taken off a window whose MenuBarVisible is false.
HMENU hiddenMenu = nullptr;
HWND hiddenFrom = nullptr;
// Each Popup is created by newPopup and deleted only by releasePopups, so a submenu whose item was
// closed stays listed here.
std::vector<Popup*> popups;          // popup order: titles, each followed by its submenus
// Borrowed pointers: slot s holds the item with command identifier 1000 + s, or null when free; no
// reference is held through a slot.
Object* commandSlots[commandIdSlots];
MenuHooks hooks;
// Found by registerMenuClasses; readItemList accepts only classes descending from menuItemClass,
// and items descending from quitMenuItemClass get the default quit action.
objects::ClassRecord* menuItemClass = nullptr;
objects::ClassRecord* quitMenuItemClass = nullptr;

// ---------------------------------------------------------------- fields

String*& stringField(Object* item, int32_t offset) { return objects::field<String*>(item, offset); }
// References into the instance at a MenuItemField offset, so an assignment writes the object
// directly.
uint8_t& byteField(Object* item, int32_t offset) { return objects::field<uint8_t>(item, offset); }
int32_t& wordField(Object* item, int32_t offset) { return objects::field<int32_t>(item, offset); }

// Case-folded comparison, used both to match handler names to an item and to find items by name.
bool nameIs(Object* item, const String* name) {
  return values::foldCompare(values::stringCText(stringField(item, itemNameField)), values::stringCText(name)) == 0;
}

// ---------------------------------------------------------------- command identifiers

uint32_t takeCommandId(Object* item) {
  // The first free slot wins: with slots 0 to 2 taken, the item gets slot 3, identifier 1003.
  for (int32_t slot = 0; slot < commandIdSlots; ++slot)
    if (!commandSlots[slot]) {
      commandSlots[slot] = item;
      return firstCommandId + uint32_t(slot);
    }
  // All 1024 slots are taken: the item gets identifier 0, which itemForCommand never maps to an
  // item.
  return 0;
}

void freeCommandId(Object* item) {
  uint32_t id = uint32_t(wordField(item, itemCommandIdField));
  // The slot is cleared only while it still names this item, so an identifier of 0, or one another
  // item now holds, leaves the slots alone.
  if (id >= firstCommandId && id < firstCommandId + commandIdSlots && commandSlots[id - firstCommandId] == item)
    commandSlots[id - firstCommandId] = nullptr;
  // Zeroed, so a second call, from the destructor after a close, finds no slot to clear.
  wordField(item, itemCommandIdField) = 0;
}

// ---------------------------------------------------------------- Win32 entries

// The caption of an entry: Text, and after a tab the accelerator text of
// its CommandKey when there is one (always, for an entry with a submenu).
std::string entryCaption(Object* item, bool withSubmenu) {
  std::string caption = values::stringCText(stringField(item, itemTextField));
  std::string keys = acceleratorText(values::stringCText(stringField(item, itemCommandKeyField)));
  // Text T with accelerator text K gives T, a tab and K; a submenu entry without keys still gets T
  // and a trailing tab.
  if (withSubmenu || !keys.empty()) caption += "\t" + keys;
  return caption;
}

bool isSeparator(Object* item) {
  return std::strcmp(values::stringCText(stringField(item, itemTextField)), separatorText) == 0;
}

// A plain entry's Win32 identifier is its command identifier, so choosing it sends WM_COMMAND with
// that number; Win32 shows a newly inserted entry enabled and unchecked.
void insertEntry(const Popup& popup, const PopupEntry& entry, int32_t position) {
  Object* item = entry.item;
  UINT position32 = UINT(position);
  if (isSeparator(item)) {
    InsertMenuA(popup.menu, position32, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  } else if (entry.submenu) {
    InsertMenuA(popup.menu, position32, MF_BYPOSITION | MF_POPUP | MF_STRING, UINT_PTR(entry.submenu),
                entryCaption(item, true).c_str());
  } else {
    InsertMenuA(popup.menu, position32, MF_BYPOSITION | MF_STRING, UINT_PTR(wordField(item, itemCommandIdField)),
                entryCaption(item, false).c_str());
  }
}

// Positions count the items that are in the Win32 popup.
void renumber(Popup& popup) {
  // An entry that is not inserted takes the number of the next inserted one: A inserted, B not, C
  // inserted gives positions 0, 1 and 1.
  int32_t position = 0;
  for (PopupEntry& entry : popup.entries) {
    wordField(entry.item, itemPositionField) = position;
    if (byteField(entry.item, itemInsertedField)) ++position;
  }
}

// ---------------------------------------------------------------- reading the description

struct MenuRecord {
  // The fields in the order record() reads them; the strings belong to the record until they move
  // into an item or releaseRecordStrings gives them back.
  int32_t kind = 0;
  String* text = nullptr;
  String* name = nullptr;
  int32_t index = 0;
  String* commandKey = nullptr;
  String* balloonHelp = nullptr;
  String* disabledBalloonHelp = nullptr;
  // Read to keep the stream in step; nothing uses it.
  uint8_t unused = 0;
  // Non-zero: a nested item list follows this record in the stream.
  uint8_t hasSubmenu = 0;
  int32_t classNumber = 0;
};

// Used for records that become no item: titles, and items read without a popup or of the dropped
// kind.
void releaseRecordStrings(MenuRecord& record) {
  for (String* s : {record.text, record.name, record.commandKey, record.balloonHelp, record.disabledBalloonHelp})
    values::unlockString(s);
}

// Never returns, so callers need no error path after a failed read.
[[noreturn]] void damaged(const char* fault) {
  std::string reason = std::string("the menu bar: ") + fault;
  runtime::refuseDamagedImage(reason.c_str());
}

// Trivially destructible: it lives across object creation, which runs
// compiled constructors.
struct DescriptionReader {
  runtime::MemoryReader stream;
  runtime::SerialReader serial{&stream};

  DescriptionReader(const uint8_t* bytes, int32_t length) : stream(bytes, length) {}

  // Each read helper ends in damaged() on a failed read, naming what was expected, so a value it
  // returns is always one that was read.
  int32_t integer(const char* what) {
    int32_t value = 0;
    if (!serial.readInteger(value)) damaged(what);
    return value;
  }
  String* string(const char* what) {
    String* value = nullptr;
    if (!serial.readString(value)) damaged(what);
    return value;
  }
  uint8_t byte(const char* what) {
    uint8_t value = 0;
    if (!serial.readByte(value)) damaged(what);
    return value;
  }
  int32_t count(const char* what) {
    int32_t n = integer(what);
    int32_t left = stream.getLength() - stream.getPosition();
    // With 95 bytes left at most 9 records fit, so a count of 10, or any negative count, is
    // damage; this stops a corrupt count from driving long loops.
    if (n < 0 || n > left / smallestRecordBytes) damaged("a list counts more records than its bytes can hold");
    return n;
  }
  // The order of these reads is the image format's; reordering them misreads every later record.
  void record(MenuRecord& out) {
    const char* cut = "its description ends inside a menu record";
    out.kind = integer(cut);
    out.text = string(cut);
    out.name = string(cut);
    out.index = integer(cut);
    if (out.index == noIndexMarkerA || out.index == noIndexMarkerB) out.index = noItemIndex;
    out.commandKey = string(cut);
    out.balloonHelp = string(cut);
    out.disabledBalloonHelp = string(cut);
    out.unused = byte(cut);
    out.hasSubmenu = byte(cut);
    out.classNumber = integer(cut);
  }
};

// Every popup, title or submenu, is listed on creation, so the pass and releasePopups reach it.
Popup* newPopup() {
  auto* popup = new Popup{CreatePopupMenu(), {}};
  popups.push_back(popup);
  return popup;
}

// Reads one item list; with a popup, its items are made and shown in it,
// without one they are read and dropped.
void readItemList(DescriptionReader& reader, Popup* popup, int32_t depth) {
  // A title's list is depth 0, so a list 33 levels down is refused; this also bounds the
  // recursion.
  if (depth > deepestSubmenu) damaged("its submenus nest too deep");
  for (int32_t n = reader.count("its description ends before an item count"); n > 0; --n) {
    MenuRecord record;
    reader.record(record);
    // Items under a title without a popup, or under a dropped item, are read with popup null and
    // never become objects.
    bool kept = popup && record.kind != droppedItemKind;
    Object* item = nullptr;
    if (kept) {
      objects::ClassRecord* itemClass = objects::imageClass(record.classNumber);
      bool isMenuItem = false;
      // The whole superclass chain is walked, so any subclass of MenuItem is accepted.
      for (const objects::ClassRecord* c = itemClass; c; c = c->superclass)
        if (c == menuItemClass) isMenuItem = true;
      if (!isMenuItem) damaged("an item names a class that is not a menu item class");
      item = objects::createObject(itemClass);
      // The record's strings move into the item without a new reference; destroyMenuItem gives
      // them back.
      stringField(item, itemNameField) = record.name;
      stringField(item, itemTextField) = record.text;
      stringField(item, itemBalloonHelpField) = record.balloonHelp;
      stringField(item, itemDisabledBalloonHelpField) = record.disabledBalloonHelp;
      stringField(item, itemCommandKeyField) = record.commandKey;
      wordField(item, itemIndexField) = record.index;
      // The entry is inserted just below and Win32 shows it enabled, so Enabled and its shown byte
      // start equal.
      byteField(item, itemEnabledField) = byteField(item, itemShownEnabledField) = 1;
      byteField(item, itemVisibleField) = byteField(item, itemInsertedField) = 1;
      objects::field<Popup*>(item, itemPopupField) = popup;
      // Every earlier entry of this list is inserted at this point, so the number of entries
      // before this one is also its Win32 position.
      wordField(item, itemPositionField) = int32_t(popup->entries.size());
      // Stores 0 when no slot is free.
      wordField(item, itemCommandIdField) = int32_t(takeCommandId(item));
    } else {
      releaseRecordStrings(record);
    }
    PopupEntry entry{item, nullptr};
    if (record.hasSubmenu) {
      // A dropped item's submenu is still read, with no popup, only to move the reader past it.
      Popup* submenu = kept ? newPopup() : nullptr;
      if (submenu) entry.submenu = submenu->menu;
      // The submenu is filled before this entry is added, so the MF_POPUP entry inserted below
      // refers to a menu that already holds its items.
      readItemList(reader, submenu, depth + 1);
    }
    // Pushing the entry makes the item's reference from createObject the popup's reference.
    if (!kept) continue;
    popup->entries.push_back(entry);
    // Only plain command entries get an accelerator, keyed by command identifier so
    // removeAccelerators can find it later.
    if (!isSeparator(item) && !entry.submenu) {
      std::string keys = acceleratorText(values::stringCText(record.commandKey));
      if (!keys.empty()) registerAccelerator(uint32_t(wordField(item, itemCommandIdField)), acceleratorMenu, keys);
    }
    insertEntry(*popup, entry, int32_t(popup->entries.size()) - 1);
  }
}

// Exit-list callback from buildMenuBar; the bar is taken off its window before its menus are
// destroyed.
void releasePopups(void*) {
  if (owner) SetMenu(owner, nullptr);
  owner = nullptr;
  // Every entry goes before any item is released: a destructor may look
  // for its item in the lists.
  std::vector<Object*> held;
  for (Popup* popup : popups)
    for (PopupEntry& entry : popup->entries) held.push_back(entry.item);
  for (Popup* popup : popups) popup->entries.clear();
  // Each item loses its accelerators and command identifier before the popup's reference goes.
  for (Object* item : held) {
    removeAccelerators(uint32_t(wordField(item, itemCommandIdField)));
    freeCommandId(item);
    objects::unlockObject(item);
  }
  if (menuBar) DestroyMenu(menuBar);   // with the popups appended to it
  menuBar = nullptr;
  for (Popup* popup : popups) delete popup;
  popups.clear();
}

// ---------------------------------------------------------------- handlers

// A menu handler's value is code in the application's code block; any
// other value is not called.
bool isCode(uint32_t value) {
  runtime::CodeBlock code = runtime::linkedCode();
  uintptr_t start = uintptr_t(code.code);
  // Testing value - start < length never computes start + length, so the bound cannot wrap; with
  // no code block nothing counts as code.
  return code.code && value >= start && value - start < code.length;
}

// The first menu handler named like the item along the object's class chain.
const void* findMenuHandler(Object* object, Object* item) {
  // The first value with the item's name decides: when it is not code the search ends with null
  // rather than going on up the chain.
  for (const objects::ClassRecord* c = object->classRecord; c; c = c->superclass)
    for (const objects::NamedValue* handler = c->namedValues.head; handler; handler = handler->next)
      if (nameIs(item, handler->name)) return isCode(handler->value) ? reinterpret_cast<const void*>(handler->value) : nullptr;
  return nullptr;
}

bool callMenuHandler(Object* object, Object* item) {
  if (!object) return false;
  const void* code = findMenuHandler(object, item);
  if (!code) return false;
  // An array member's handler takes its Index as a second argument; a plain item's handler takes
  // only the object.
  int32_t index = wordField(item, itemIndexField);
  uint32_t result = index == noItemIndex ? runtime::callCompiledWords(code, object)
                                         : runtime::callCompiledWords(code, object, index);
  // Only the low byte of the returned word carries the Boolean.
  return (result & 0xFF) != 0;
}

// Calls the item's handler for the named event; its low byte, or false
// when there is no handler.
bool raiseItemEvent(Object* item, const char* eventName, bool& handled) {
  const objects::EventDeclaration* event = objects::findEventDeclaration(item->classRecord, eventName);
  const void* code = objects::findEventHandler(item, event);
  // Set whatever the handler returns, so a caller can tell no handler from one that returned
  // false.
  handled = code != nullptr;
  return code && (runtime::callCompiledWords(code, item) & 0xFF) != 0;
}

// QuitMenuItem's own Action: the application's Action first; unless it took
// the command, the quit flag is set when every window agrees to close.
bool quitItemAction(Object* item) {
  bool present = false;
  // An Action handler that returns true ends the command here; false, or no handler, goes on to
  // the default quit.
  if (raiseItemEvent(item, "Action", present)) return true;
  if (runtime::windowsAgreeToClose()) runtime::requestQuit();
  // The command counts as taken even when a window refuses to close and no quit is requested.
  return true;
}

bool isQuitItem(Object* item) {
  for (const objects::ClassRecord* c = item->classRecord; c; c = c->superclass)
    if (c == quitMenuItemClass) return true;
  return false;
}

bool isWindow(Object* object) {
  // Looked up on the first call only; a null object, or one outside the Window chain, gives false.
  static objects::ClassRecord* windowClass = objects::findBuiltinClass("Window");
  for (const objects::ClassRecord* c = object ? object->classRecord : nullptr; c; c = c->superclass)
    if (c == windowClass) return true;
  return false;
}

// Order decides who takes the command: the focus pane, the front window's handlers, the
// application's handlers, then a QuitMenuItem's default action, and last the item's Action event.
// A QuitMenuItem never reaches that last line; quitItemAction raises Action itself.
bool runMenuCommand(Object* frontWindow, Object* item) {
  if (hooks.focusMenuCommand && hooks.focusMenuCommand(item)) return true;
  if (isWindow(frontWindow) && callMenuHandler(frontWindow, item)) return true;
  if (callMenuHandler(runtime::applicationObject(), item)) return true;
  if (isQuitItem(item)) return quitItemAction(item);
  bool present = false;
  return raiseItemEvent(item, "Action", present);
}

// ---------------------------------------------------------------- the pass, step 6

void applyShownState(Popup& popup) {
  // The first loop brings Win32 membership in line with Visible and sets each position; the second
  // sets enabled and checked state, which needs the final positions.
  int32_t position = 0;
  for (PopupEntry& entry : popup.entries) {
    Object* item = entry.item;
    wordField(item, itemPositionField) = position;
    bool visible = byteField(item, itemVisibleField) != 0;
    uint8_t& inserted = byteField(item, itemInsertedField);
    // Every earlier entry is now inserted exactly when visible, so position is this entry's Win32
    // place: A visible, B hidden, C visible removes B at 1 and gives C position 1.
    if (!visible && inserted) {
      // Removed, not deleted: a submenu stays alive for a later insertion.
      RemoveMenu(popup.menu, UINT(position), MF_BYPOSITION);
      inserted = 0;
    } else if (visible && !inserted) {
      insertEntry(popup, entry, position);
      inserted = 1;
      // A freshly inserted Win32 entry is enabled and unchecked, so the shown bytes are set to
      // that before the comparisons below.
      byteField(item, itemShownEnabledField) = 1;
      byteField(item, itemShownCheckedField) = 0;
    }
    // A hidden entry keeps the position of the next visible one.
    if (visible) ++position;
  }
  for (PopupEntry& entry : popup.entries) {
    Object* item = entry.item;
    if (!byteField(item, itemInsertedField)) continue;
    UINT at = UINT(wordField(item, itemPositionField));
    uint8_t enabled = byteField(item, itemEnabledField) ? 1 : 0;
    // Win32 is called only where the wanted state differs from the shown one, so an unchanged menu
    // costs no calls.
    if (enabled != byteField(item, itemShownEnabledField)) {
      EnableMenuItem(popup.menu, at, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
      byteField(item, itemShownEnabledField) = enabled;
    }
    uint8_t checked = byteField(item, itemCheckedField) ? 1 : 0;
    if (checked != byteField(item, itemShownCheckedField)) {
      CheckMenuItem(popup.menu, at, MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
      byteField(item, itemShownCheckedField) = checked;
    }
  }
}

// ---------------------------------------------------------------- the MenuItem class

const objects::ValueType stringType{"String"}, integerType{"Integer"}, booleanType{"Boolean"};

// Generic accessors of the stored fields: compiled code passes the field offset.
int32_t wordGetter(Object* object, int32_t offset) { return object ? wordField(object, offset) : 0; }
// A null object reads as 0; the setter stores only 0 or 1, so any non-zero Boolean counts as true.
uint8_t byteGetter(Object* object, int32_t offset) { return object ? byteField(object, offset) : 0; }
void byteSetter(Object* object, int32_t offset, uint8_t value) {
  if (object) byteField(object, offset) = value ? 1 : 0;
}

// Frees the command slot for a later item, and clears each string field before releasing its
// string.
void destroyMenuItem(void* object, objects::ClassRecord*) {
  auto* item = static_cast<Object*>(object);
  freeCommandId(item);
  for (int32_t offset : {itemNameField, itemTextField, itemBalloonHelpField, itemDisabledBalloonHelpField,
                         itemCommandKeyField, itemTagField}) {
    String* held = stringField(item, offset);
    stringField(item, offset) = nullptr;
    values::unlockString(held);
  }
}

}  // namespace

// frontWindowObject gives null until the window side installs frontWindow.
MenuHooks& menuHooks() { return hooks; }
objects::Object* frontWindowObject() { return hooks.frontWindow ? hooks.frontWindow() : nullptr; }
bool offerToMenuHandlers(objects::Object* object, objects::Object* item) { return callMenuHandler(object, item); }

// Runs its body once: a second call finds destroyMenuItem already installed and returns, and
// without a MenuItem class nothing is registered.
void registerMenuClasses() {
  menuItemClass = objects::findBuiltinClass("MenuItem");
  quitMenuItemClass = objects::findBuiltinClass("QuitMenuItem");
  if (!menuItemClass || menuItemClass->destructor == destroyMenuItem) return;
  menuItemClass->destructor = destroyMenuItem;
  auto entry = [](auto function) { return reinterpret_cast<const void*>(function); };
  const void* getString = entry(&stringGetter);
  const void* setString = entry(&stringSetter);
  objects::addProperty(menuItemClass, "Name", &stringType, false, getString, setString, itemNameField);
  // Index has no setter: compiled code can read it but not change it.
  objects::addProperty(menuItemClass, "Index", &integerType, false, entry(&wordGetter), nullptr, itemIndexField);
  objects::addProperty(menuItemClass, "Tag", &stringType, false, getString, setString, itemTagField);
  objects::addProperty(menuItemClass, "BalloonHelp", &stringType, false, getString, setString, itemBalloonHelpField);
  objects::addProperty(menuItemClass, "DisabledBalloonHelp", &stringType, false, getString, setString,
                       itemDisabledBalloonHelpField);
  // Text has its own accessors and no field offset, since setting it also rewrites the Win32
  // caption.
  objects::addProperty(menuItemClass, "Text", &stringType, false, entry(&menuItemTextGetter),
                       entry(&menuItemTextSetter), -1);
  for (auto [name, offset] : {std::pair{"Checked", itemCheckedField}, std::pair{"Enabled", itemEnabledField},
                              std::pair{"Visible", itemVisibleField}})
    objects::addProperty(menuItemClass, name, &booleanType, false, entry(&byteGetter), entry(&byteSetter), offset);
  // CommandKey reads through the generic getter but is set through menuItemCommandKeySetter.
  objects::addProperty(menuItemClass, "CommandKey", &stringType, false, getString, entry(&menuItemCommandKeySetter),
                       itemCommandKeyField);
  // Enable sets Enabled, which is how an EnableMenu handler turns its item on during the pass.
  objects::addMethod(menuItemClass, "Enable", entry(&RuntimeEnableMenu), nullptr);
  objects::declareEvent(menuItemClass, "Action", "", "Boolean");
  objects::declareEvent(menuItemClass, "EnableMenu", "", "");
}

// Each title record is followed in the stream by its item list; titles become the bar's popups in
// order.
void buildMenuBar() {
  int32_t length = 0;
  const uint8_t* bytes = runtime::menuBarDescription(&length);
  // Without a description there is no menu bar; a second call keeps the first bar.
  if (!bytes || menuBar) return;
  menuBar = CreateMenu();
  // Registered before any popup exists, so releasePopups reaches whatever gets built.
  runtime::addToExitList(nullptr, releasePopups);
  DescriptionReader reader(bytes, length);
  for (int32_t titles = reader.count("its description ends before the title count"); titles > 0; --titles) {
    MenuRecord title;
    reader.record(title);
    Popup* popup = nullptr;
    // A title of either kind without a popup adds nothing to the bar; its items are read and
    // dropped.
    if (title.kind != titleWithoutPopupA && title.kind != titleWithoutPopupB) {
      popup = newPopup();
      AppendMenuA(menuBar, MF_POPUP | MF_STRING, UINT_PTR(popup->menu), values::stringCText(title.text));
    }
    // The title becomes no object; AppendMenuA has already copied the caption.
    releaseRecordStrings(title);
    readItemList(reader, popup, 0);
  }
}

HMENU menuBarHandle() { return menuBar; }

void claimMenuBar(HWND window) {
  // One owner at a time: while a window holds the bar, later claims do nothing, and there is
  // nothing to claim without a bar.
  if (!menuBar || owner) return;
  owner = window;
  SetMenu(window, menuBar);
}

void releaseMenuBar(HWND window) {
  // Forgets a menu remembered from this window, so showMenuBar never puts it back on a destroyed
  // window.
  if (window && window == hiddenFrom) {
    hiddenFrom = nullptr;
    hiddenMenu = nullptr;
  }
  // A release from a window that does not own the bar changes nothing more.
  if (!window || window != owner) return;
  SetMenu(window, nullptr);
  owner = nullptr;
}

HWND menuBarOwner() { return owner; }

void showTaskBar(bool visible) {
  // Found by window class; when there is none, nothing happens.
  HWND taskBar = FindWindowW(L"SHELL_TRAYWND", nullptr);
  if (taskBar) ShowWindow(taskBar, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void showMenuBar(bool visible) {
  HWND active = GetActiveWindow();
  if (!visible) {
    showTaskBar(false);
    // In MDI mode, with a frame window, the menu stays put and only the task bar is hidden.
    HMENU menu = active && !frameWindow() ? GetMenu(active) : nullptr;
    if (!menu) return;
    hiddenMenu = menu;
    hiddenFrom = active;
    SetMenu(active, nullptr);
    return;
  }
  // The menu goes back only onto the window it came from, and only while that window is active and
  // owns the bar; otherwise the remembered menu is just dropped.
  if (!frameWindow() && hiddenMenu && hiddenFrom == active && hiddenFrom == owner) SetMenu(active, hiddenMenu);
  hiddenMenu = nullptr;
  hiddenFrom = nullptr;
  showTaskBar(true);
}

objects::Object* itemForCommand(uint32_t commandId) {
  // 999 and 2024 give null; 1000 maps to slot 0 and 2023 to slot 1023.
  if (commandId < firstCommandId || commandId >= firstCommandId + commandIdSlots) return nullptr;
  return commandSlots[commandId - firstCommandId];
}

bool handleMenuCommand(objects::Object* frontWindow, uint32_t commandId) {
  Object* item = itemForCommand(commandId);
  if (!item) return false;
  noteModifiers(liveModifiers());
  // Held for the handlers: one of them may close the item.
  objects::lockObject(item);
  // The lock keeps the item alive while handlers run, even if one of them closes it.
  bool handled = runMenuCommand(frontWindow, item);
  objects::unlockObject(item);
  return handled;
}

// Every item starts disabled; only EnableMenu handlers, Enable calls and the EnableMenuItems
// events turn items back on, and applyShownState then brings the result to Win32. In quick mode
// only the focus pane and the front window run, and a QuitMenuItem stays disabled unless one of
// them enables it.
void runEnableMenuItemsPass(objects::Object* frontWindow, bool quick) {
  for (Popup* popup : popups)
    for (PopupEntry& entry : popup->entries) byteField(entry.item, itemEnabledField) = 0;
  if (!quick) {
    // The size is re-read each step, so a clone inserted after the current item is visited in this
    // same walk.
    for (size_t p = 0; p < popups.size(); ++p)
      for (size_t i = 0; i < popups[p]->entries.size(); ++i) {
        Object* item = popups[p]->entries[i].item;
        // A QuitMenuItem is always enabled and gets no EnableMenu event.
        if (isQuitItem(item)) {
          byteField(item, itemEnabledField) = 1;
          continue;
        }
        // Held across the event, since its handler may close the item.
        objects::lockObject(item);
        bool present = false;
        raiseItemEvent(item, "EnableMenu", present);
        objects::unlockObject(item);
      }
  }
  if (hooks.focusEnableItems) hooks.focusEnableItems();
  if (isWindow(frontWindow)) runtime::callEvent(frontWindow, "EnableMenuItems");
  if (!quick) runtime::callEvent(runtime::applicationObject(), "EnableMenuItems");
  for (Popup* popup : popups) applyShownState(*popup);
}

}  // namespace kova::ui

using kova::objects::Object;
using kova::values::String;
namespace ui = kova::ui;
namespace objects = kova::objects;
namespace values = kova::values;

namespace {

// With last false, the first item in popup order whose Name and Index both match; with last true,
// Index is ignored and the last item with that name wins. Null when nothing matches.
Object* findItem(const String* name, int32_t index, bool last) {
  Object* found = nullptr;
  for (ui::Popup* popup : ui::popups)
    for (ui::PopupEntry& entry : popup->entries)
      if (ui::nameIs(entry.item, name) && (last || ui::wordField(entry.item, ui::itemIndexField) == index)) {
        if (!last) return entry.item;
        found = entry.item;
      }
  return found;
}

}  // namespace

extern "C" {

// A plain item: its Index must be noItemIndex. The caller gets a reference of its own.
Object* RuntimeMenuReference(String* name) {
  Object* item = findItem(name, ui::noItemIndex, false);
  objects::lockObject(item);
  return item;
}

// An array member found by exact Index; the caller gets its own reference.
Object* RuntimeMenuArrayReference(String* name, int32_t index) {
  Object* item = findItem(name, index, false);
  objects::lockObject(item);
  return item;
}

// Clones the last item with that name into the lowest unused Index, places it right after the
// model in the model's popup, and returns it with the caller's reference.
Object* RuntimeCloneMenu(String* name) {
  Object* model = findItem(name, 0, true);
  if (!model) return nullptr;
  // Finds the lowest Index no item of that name uses: with 0 and 1 taken, the clone gets 2.
  int32_t index = 0;
  for (bool taken = true; taken; ++index) {
    taken = false;
    for (ui::Popup* popup : ui::popups)
      for (ui::PopupEntry& entry : popup->entries)
        if (ui::nameIs(entry.item, name) && ui::wordField(entry.item, ui::itemIndexField) == index) taken = true;
    if (!taken) break;
  }
  // Creating the clone runs its class's constructors: the model is held and
  // its popup found again afterwards.
  objects::lockObject(model);
  Object* clone = objects::createObject(model->classRecord);
  // Only Name, Text and BalloonHelp are copied, each with its own string reference; CommandKey is
  // not, so the clone gets no accelerator.
  for (int32_t offset : {ui::itemNameField, ui::itemTextField, ui::itemBalloonHelpField}) {
    values::lockString(ui::stringField(model, offset));
    ui::stringField(clone, offset) = ui::stringField(model, offset);
  }
  ui::wordField(clone, ui::itemIndexField) = index;
  ui::byteField(clone, ui::itemEnabledField) = ui::byteField(clone, ui::itemVisibleField) = 1;
  ui::byteField(clone, ui::itemShownEnabledField) = 1;
  // The clone is visible but not inserted, so the next pass inserts it and sets its shown state.
  ui::byteField(clone, ui::itemInsertedField) = 0;
  ui::wordField(clone, ui::itemCommandIdField) = int32_t(ui::takeCommandId(clone));
  auto* popup = objects::field<ui::Popup*>(model, ui::itemPopupField);
  objects::field<ui::Popup*>(clone, ui::itemPopupField) = popup;
  bool placed = false;
  // Searched after creation because a constructor may have closed the model; popup itself was read
  // once the clone existed.
  for (size_t i = 0; popup && i < popup->entries.size() && !placed; ++i)
    if (popup->entries[i].item == model) {
      popup->entries.insert(popup->entries.begin() + ptrdiff_t(i) + 1, ui::PopupEntry{clone, nullptr});
      placed = true;
    }
  objects::unlockObject(model);
  if (!placed) {
    // The model left its popup while the clone was made: the clone has no place.
    objects::unlockObject(clone);
    return nullptr;
  }
  // The clone is not inserted yet, so renumbering gives it the position of the entry after it.
  ui::renumber(*popup);
  objects::lockObject(clone);   // the popup's reference and the caller's
  return clone;
}

// Takes the item out of the first popup that lists it: its Win32 entry, accelerators and command
// identifier, then the popup's reference. An item in no popup is left unchanged.
void RuntimeCloseMenuItem(Object* item) {
  if (!item) return;
  for (ui::Popup* popup : ui::popups)
    for (size_t i = 0; i < popup->entries.size(); ++i) {
      if (popup->entries[i].item != item) continue;
      // Position counts inserted entries before this one, so it names this item's Win32 entry;
      // RemoveMenu leaves a submenu alive.
      if (ui::byteField(item, ui::itemInsertedField))
        RemoveMenu(popup->menu, UINT(ui::wordField(item, ui::itemPositionField)), MF_BYPOSITION);
      ui::byteField(item, ui::itemInsertedField) = 0;
      popup->entries.erase(popup->entries.begin() + ptrdiff_t(i));
      ui::removeAccelerators(uint32_t(ui::wordField(item, ui::itemCommandIdField)));
      ui::freeCommandId(item);
      ui::renumber(*popup);
      // Last, since this may run the destructor; by then the entry is already out of the list.
      objects::unlockObject(item);
      break;
    }
}

// Only sets Enabled; Win32 shows it at the end of the next pass.
void RuntimeEnableMenu(Object* item) {
  if (item) ui::byteField(item, ui::itemEnabledField) = 1;
}

String* menuItemTextGetter(Object* item) {
  if (!item) return nullptr;
  String* text = ui::stringField(item, ui::itemTextField);
  // The caller gets its own reference to the text.
  values::lockString(text);
  return text;
}

void menuItemTextSetter(Object* item, String* text) {
  if (!item) return;
  values::assignString(ui::stringField(item, ui::itemTextField), text);
  auto* popup = objects::field<ui::Popup*>(item, ui::itemPopupField);
  // A hidden item, a separator or an item with no popup only stores the text; insertEntry uses it
  // at the next insertion.
  if (!popup || !ui::byteField(item, ui::itemInsertedField) || ui::isSeparator(item)) return;
  bool withSubmenu = false;
  // The entry's submenu decides whether the caption keeps its tab.
  for (const ui::PopupEntry& entry : popup->entries)
    if (entry.item == item) withSubmenu = entry.submenu != nullptr;
  std::string caption = ui::entryCaption(item, withSubmenu);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  info.fType = MFT_STRING;
  info.dwTypeData = caption.data();
  // TRUE selects by position, which counts inserted entries and so names this item's Win32 entry.
  SetMenuItemInfoA(popup->menu, UINT(ui::wordField(item, ui::itemPositionField)), TRUE, &info);
}

// Stores the key only; neither the Win32 caption nor the accelerators change here.
void menuItemCommandKeySetter(Object* item, String* key) {
  if (item) values::assignString(ui::stringField(item, ui::itemCommandKeyField), key);
}

void enableMenuItems() {}

}  // extern "C"
