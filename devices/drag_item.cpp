// Drag items: their items and entries, the rectangles, the entries that
// read and write them, and the lists of what panes accept. Invariants: a
// DragItem owns its DragData; an entry's object is held by the entry; the
// current item is below the item count.
#include "devices/drag_item.h"

#include <algorithm>
#include <cstring>

#include "devices/file_types.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "ui/pane.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"
#include "values/case_folding.h"

namespace kova::devices {
namespace {

using objects::Object;
using values::String;

// MacData entries store a type code of exactly this many bytes, then the data. The setter pads or
// cuts the type to this length, the getter skips it, and the availability test compares only this
// many bytes.
constexpr size_t typeLength = 4;

// Copies exactly stringLength bytes, so embedded NULs are kept and no terminator is needed.
std::string textOf(const String* s) {
  return std::string(reinterpret_cast<const char*>(values::stringBytes(s)), size_t(values::stringLength(s)));
}
String* counted(const std::string& text) { return values::makeString(text.data(), int32_t(text.size())); }

// Compares case-folded, so "text" and "TEXT" are equal; foldCompareCounted returns zero for a
// match. paneTakesKind and DragItemMacDataAvailable use it.
bool sameText(const std::string& a, const std::string& b) {
  return values::foldCompareCounted(reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size()),
                                    reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size())) == 0;
}

// Installed as the DragItem class destructor. Each entry's held object is unlocked, which balances
// the lock taken in setObjectEntry. Nulling the field makes a second call return early.
void destroyDragItem(void* object, objects::ClassRecord*) {
  auto* item = static_cast<Object*>(object);
  DragData*& data = objects::field<DragData*>(item, dragDataField);
  if (!data) return;
  for (DragEntry& entry : data->entries) objects::unlockObject(entry.object);
  delete data;
  data = nullptr;
}

// Turns a position and size into edges: (10, 20, 30, 40) gives {10, 20, 40, 60}.
RECT rectangle(int32_t left, int32_t top, int32_t width, int32_t height) {
  return RECT{LONG(left), LONG(top), LONG(left + width), LONG(top + height)};
}

// The rectangle is recorded for item 0, the item a fresh DragData starts on. When creation fails,
// null comes back and nothing is recorded.
Object* newItemCovering(int32_t left, int32_t top, int32_t width, int32_t height) {
  Object* item = newDragItem();
  if (item) dragDataOf(item)->dragged.push_back({0, rectangle(left, top, width, height)});
  return item;
}

// Returns the first drop rectangle recorded for the current item, or null when the item has none.
// The four DropLeft to DropHeight getters then answer 0.
const DragRect* dropOf(Object* item) {
  DragData* data = dragDataOf(item);
  if (!data) return nullptr;
  for (const DragRect& drop : data->drops)
    if (drop.item == data->current) return &drop;
  return nullptr;
}

// The new object is locked before the old one is unlocked, so setting the same object again never
// drops its last lock in between. A null item gives no entry, and nothing happens.
void setObjectEntry(Object* item, uint32_t kind, Object* value) {
  DragEntry* entry = dragEntry(dragDataOf(item), kind, true);
  if (!entry) return;
  objects::lockObject(value);
  objects::unlockObject(entry->object);
  entry->object = value;
}

// Adds a lock before returning, so the caller receives its own reference and the entry keeps its
// lock.
Object* objectEntry(Object* item, uint32_t kind) {
  DragEntry* entry = dragEntry(dragDataOf(item), kind, false);
  if (!entry || !entry->object) return nullptr;
  objects::lockObject(entry->object);
  return entry->object;
}

// Adds a kind only once and ignores an empty one. The duplicate test here is exact while
// paneTakesKind folds case, so "text" and "TEXT" can both be stored.
void accept(ui::Pane* pane, const std::string& kind) {
  if (!pane || kind.empty()) return;
  for (const std::string& taken : pane->dropKinds)
    if (taken == kind) return;
  pane->dropKinds.push_back(kind);
}

// Unlike accept, this does not check for duplicates; an empty name is ignored.
void acceptFiles(ui::Pane* pane, const std::string& typeName) {
  if (pane && !typeName.empty()) pane->dropFileTypes.push_back(typeName);
}

ui::Pane* windowPane(Object* window) { return window ? ui::paneOf(window) : nullptr; }
ui::Pane* controlPane(Object* control) { return control ? ui::controlPane(control) : nullptr; }

// Turns a function pointer into the untyped pointer that addProperty and addMethod take.
template <typename F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

// These adapters let the UI drop hooks, which pass a WindowPane, reach attachDropTarget and
// detachDropTarget, which take a Pane.
void attachHook(ui::WindowPane* pane) { attachDropTarget(pane); }
void detachHook(ui::WindowPane* pane) { detachDropTarget(pane); }

}  // namespace

// The DragData starts with current 0 and count 1, the one item newItemCovering records a rectangle
// for. If the object cannot be made, null comes back and nothing is allocated.
Object* newDragItem() {
  Object* item = objects::createObject(objects::findBuiltinClass("DragItem"));
  if (item) objects::field<DragData*>(item, dragDataField) = new DragData;
  return item;
}

DragData* dragDataOf(Object* item) { return item ? objects::field<DragData*>(item, dragDataField) : nullptr; }

// Entries are keyed by the pair (current item, kind), so each item has at most one entry per kind.
// The returned pointer points into the vector and stays valid only until the next entry is
// appended.
DragEntry* dragEntry(DragData* data, uint32_t kind, bool make) {
  if (!data) return nullptr;
  for (DragEntry& entry : data->entries)
    if (entry.item == data->current && entry.kind == kind) return &entry;
  if (!make) return nullptr;
  data->entries.push_back({data->current, kind, {}, nullptr});
  return &data->entries.back();
}

// Only the part after the last backslash or slash is matched: "C:\docs\a.txt" is tested as
// "a.txt". A path with no separator is used whole.
bool paneTakesFile(const ui::Pane* pane, const std::string& path) {
  if (!pane) return false;
  std::string name = path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
  return std::any_of(pane->dropFileTypes.begin(), pane->dropFileTypes.end(),
                     [&](const std::string& type) { return fileTypeTakes(type, name); });
}

// Case-folded, so a kind accepted as "TEXT" also matches "text".
bool paneTakesKind(const ui::Pane* pane, const std::string& kind) {
  return pane && std::any_of(pane->dropKinds.begin(), pane->dropKinds.end(),
                             [&](const std::string& taken) { return sameText(taken, kind); });
}

// A record whose destructor is already set counts as registered, so repeated calls do nothing.
// Text and the four Drop coordinates are typed by ValueTypes; Picture and FolderItem are typed by
// their class records. The function also installs the drop hooks.
void registerDragItemClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("DragItem");
  if (!record || record->destructor) return;
  record->instanceSize = dragItemSize;
  record->destructor = destroyDragItem;
  static const objects::ValueType stringType{"String"}, integerType{"Integer"};
  objects::addProperty(record, "Text", &stringType, false, entry(dragItemTextGetter), entry(dragItemTextSetter), -1);
  objects::addProperty(record, "Picture", objects::findBuiltinClass("Picture"), true, entry(dragItemPictureGetter),
                       entry(dragItemPictureSetter), -1);
  objects::addProperty(record, "FolderItem", objects::findBuiltinClass("FolderItem"), true,
                       entry(dragItemFolderItemGetter), entry(dragItemFolderItemSetter), -1);
  // These four properties get a null setter.
  const std::pair<const char*, const void*> readOnly[] = {{"DropLeft", entry(dragItemDropLeft)},
                                                          {"DropTop", entry(dragItemDropTop)},
                                                          {"DropWidth", entry(dragItemDropWidth)},
                                                          {"DropHeight", entry(dragItemDropHeight)}};
  for (const auto& [name, getter] : readOnly) objects::addProperty(record, name, &integerType, false, getter, nullptr, -1);
  // "MacData" reads through DragItemGetMacData, and "PrivateMacData" stores exactly as SetMacData
  // does.
  const std::pair<const char*, const void*> methods[] = {
      {"AddItem", entry(DragItemAddItem)},
      {"NextItem", entry(DragItemNextItem)},
      {"TextAvailable", entry(DragItemTextAvailable)},
      {"PictureAvailable", entry(DragItemPictureAvailable)},
      {"FolderItemAvailable", entry(DragItemFolderItemAvailable)},
      {"MacData", entry(DragItemGetMacData)},
      {"MacDataAvailable", entry(DragItemMacDataAvailable)},
      {"SetMacData", entry(DragItemSetMacData)},
      {"PrivateMacData", entry(DragItemSetPrivateMacData)},
      {"Drag", entry(DragItemDrag)},
  };
  for (const auto& [name, code] : methods) objects::addMethod(record, name, code, nullptr);
  ui::dropHooks().attach = attachHook;
  ui::dropHooks().detach = detachHook;
}

}  // namespace kova::devices

namespace devices = kova::devices;
using kova::objects::Object;
using kova::values::String;

extern "C" {

// The window argument is unused; the item is the same as one made for a control.
Object* formNewDragItem(Object*, int32_t left, int32_t top, int32_t width, int32_t height) {
  return devices::newItemCovering(left, top, width, height);
}

Object* controlNewDragItem(Object*, int32_t left, int32_t top, int32_t width, int32_t height) {
  return devices::newItemCovering(left, top, width, height);
}

// The new item's index is the old count, and it becomes current. On a fresh item count 1 gives
// current 1 and count 2, so entries set afterwards belong to the new item.
void DragItemAddItem(Object* item, int32_t left, int32_t top, int32_t width, int32_t height) {
  devices::DragData* data = devices::dragDataOf(item);
  if (!data) return;
  data->current = data->count++;
  data->dragged.push_back({data->current, devices::rectangle(left, top, width, height)});
}

// With count 2 and current 0 this moves to 1 and answers 1. A second call answers 0 and leaves
// current where it is.
uint8_t DragItemNextItem(Object* item) {
  devices::DragData* data = devices::dragDataOf(item);
  if (!data || data->current + 1 >= data->count) return 0;
  ++data->current;
  return 1;
}

// Null when the current item has no text entry. Otherwise a new String is built from the stored
// bytes.
String* dragItemTextGetter(Object* item) {
  devices::DragEntry* entry = devices::dragEntry(devices::dragDataOf(item), devices::kindText, false);
  return entry ? devices::counted(entry->bytes) : nullptr;
}

// Creates the text entry if it is missing, so after this TextAvailable answers 1 even for an empty
// string.
void dragItemTextSetter(Object* item, String* text) {
  if (devices::DragEntry* entry = devices::dragEntry(devices::dragDataOf(item), devices::kindText, true))
    entry->bytes = devices::textOf(text);
}

Object* dragItemPictureGetter(Object* item) { return devices::objectEntry(item, devices::kindPicture); }
void dragItemPictureSetter(Object* item, Object* picture) { devices::setObjectEntry(item, devices::kindPicture, picture); }
Object* dragItemFolderItemGetter(Object* item) { return devices::objectEntry(item, devices::kindFolderItem); }
void dragItemFolderItemSetter(Object* item, Object* folderItem) {
  devices::setObjectEntry(item, devices::kindFolderItem, folderItem);
}

// Text counts as available once its entry exists. Pictures and folder items below also need a
// non-null object.
uint8_t DragItemTextAvailable(Object* item) {
  return devices::dragEntry(devices::dragDataOf(item), devices::kindText, false) ? 1 : 0;
}
uint8_t DragItemPictureAvailable(Object* item) {
  devices::DragEntry* entry = devices::dragEntry(devices::dragDataOf(item), devices::kindPicture, false);
  return entry && entry->object ? 1 : 0;
}
uint8_t DragItemFolderItemAvailable(Object* item) {
  devices::DragEntry* entry = devices::dragEntry(devices::dragDataOf(item), devices::kindFolderItem, false);
  return entry && entry->object ? 1 : 0;
}

// The type is padded with spaces or cut to four bytes, then the data follows: type "ab" with data
// "xyz" stores "ab  xyz". There is one MacData entry per item, so each call replaces the type and
// data set before.
void DragItemSetMacData(Object* item, String* type, String* data) {
  devices::DragEntry* entry = devices::dragEntry(devices::dragDataOf(item), devices::kindMacData, true);
  if (!entry) return;
  std::string code = devices::textOf(type);
  code.resize(devices::typeLength, ' ');
  entry->bytes = code + devices::textOf(data);
}

// Returns the bytes after the four-byte type; an entry holding only the type gives an empty
// string.
String* DragItemGetMacData(Object* item) {
  devices::DragEntry* entry = devices::dragEntry(devices::dragDataOf(item), devices::kindMacData, false);
  if (!entry) return nullptr;
  return devices::counted(entry->bytes.size() > devices::typeLength ? entry->bytes.substr(devices::typeLength) : "");
}

// An empty type asks whether any typed data exists. Otherwise the first four stored bytes are
// compared, case-folded, with the first four bytes of the requested type.
uint8_t DragItemMacDataAvailable(Object* item, String* type) {
  devices::DragEntry* entry = devices::dragEntry(devices::dragDataOf(item), devices::kindMacData, false);
  if (!entry) return 0;
  std::string wanted = devices::textOf(type);
  if (wanted.empty()) return 1;
  return devices::sameText(entry->bytes.substr(0, devices::typeLength), wanted.substr(0, devices::typeLength)) ? 1 : 0;
}

void DragItemSetPrivateMacData(Object* item, String* type, String* data) { DragItemSetMacData(item, type, data); }

int32_t dragItemDropLeft(Object* item) {
  const devices::DragRect* drop = devices::dropOf(item);
  return drop ? drop->rect.left : 0;
}
int32_t dragItemDropTop(Object* item) {
  const devices::DragRect* drop = devices::dropOf(item);
  return drop ? drop->rect.top : 0;
}
// A negative width is reported as 0; DropHeight below does the same.
int32_t dragItemDropWidth(Object* item) {
  const devices::DragRect* drop = devices::dropOf(item);
  return drop ? std::max<int32_t>(0, drop->rect.right - drop->rect.left) : 0;
}
int32_t dragItemDropHeight(Object* item) {
  const devices::DragRect* drop = devices::dropOf(item);
  return drop ? std::max<int32_t>(0, drop->rect.bottom - drop->rect.top) : 0;
}

void DragItemDrag(Object* item) {
  if (item) devices::dragOut(item);
}

// Acceptance lists hold kind names as strings, checked later with paneTakesKind; they are not the
// four-character codes used as entry kinds.
void formAcceptTextDrop(Object* window) { devices::accept(devices::windowPane(window), "TEXT"); }
void formAcceptPictureDrop(Object* window) { devices::accept(devices::windowPane(window), "PICT"); }
// The type is stored as given, not padded to four bytes as SetMacData pads it.
void formAcceptMacDataDrop(Object* window, String* type) {
  devices::accept(devices::windowPane(window), devices::textOf(type));
}
// Names added here feed paneTakesFile, which asks fileTypeTakes about each name.
void formAcceptFileDrop(Object* window, String* typeName) {
  devices::acceptFiles(devices::windowPane(window), devices::textOf(typeName));
}
void controlAcceptTextDrop(Object* control) { devices::accept(devices::controlPane(control), "TEXT"); }
void controlAcceptPictureDrop(Object* control) { devices::accept(devices::controlPane(control), "PICT"); }
void controlAcceptMacDataDrop(Object* control, String* type) {
  devices::accept(devices::controlPane(control), devices::textOf(type));
}
void controlAcceptFileDrop(Object* control, String* typeName) {
  devices::acceptFiles(devices::controlPane(control), devices::textOf(typeName));
}

}  // extern "C"
