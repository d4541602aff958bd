// RuntimeInit and what it creates. Items are read with bounds checks against
// the data block: a damaged item ends the process with the damaged-image
// message, as does a descriptor other than the one the loader checked.
#include "runtime/startup.h"

#include <windows.h>
#include <ole2.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "binding/binding.h"
#include "debug/runtime_object.h"
#include "database/database_entries.h"
#include "devices/serial_entries.h"
#include "devices/clipboard_entries.h"
#include "devices/drag_item.h"
#include "devices/folder_item.h"
#include "devices/socket_entries.h"
#include "devices/sound_entries.h"
#include "objects/builtin_classes.h"
#include "objects/concurrency.h"
#include "objects/dispatch.h"
#include "objects/entries.h"
#include "objects/image_classes.h"
#include "objects/plugins.h"
#include "objects/raise.h"
#include "runtime/allocator.h"
#include "runtime/application_class.h"
#include "runtime/assertion.h"
#include "runtime/image.h"
#include "runtime/linker.h"
#include "runtime/loader.h"
#include "runtime/main_loop.h"
#include "runtime/message_box.h"
#include "runtime/process.h"
#include "runtime/resources.h"
#include "runtime/settings.h"
#include "ui/appearance.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "values/case_folding.h"
#include "values/collection.h"
#include "values/variant.h"
#include "values/date.h"
#include "values/memory_block.h"
#include "values/text_encoding.h"

namespace kova::runtime {
namespace {

// Code given to failedAssertion when createItem meets an item kind it does not know.
constexpr int32_t badItemKindCode = 3;
constexpr size_t faultBytes = 256;
// Codes and lines reported when memberValue meets an unknown class name or a selector letter it
// does not handle.
constexpr int32_t missingClassCode = 4, missingClassLine = 449;
constexpr int32_t badSelectorCode = 4, badSelectorLine = 500;
constexpr int32_t cursorRecordBytes = 68;   // 16 x 16 image, mask, hot spot
constexpr int32_t cursorSide = 16, cursorPlaneBytes = 32;

// Field offsets of the objects items make.
constexpr int32_t firstField = 24, secondField = 28, thirdField = 32;
// Each Sound item object gets -1 in this field when created.
constexpr int32_t soundLoopField = 40, soundNoLoop = -1;

objects::Object* application = nullptr;
// Indexed by item number, which starts at 1. releaseEngineObject clears a slot when its object
// goes, so itemObject then answers null.
std::vector<objects::Object*> items;   // slot 0 stays empty
// The lowest stack address allowed on the main thread, set stackReserveBytes below a local of
// RuntimeInit.
uintptr_t limit = 0;
uintptr_t mainStackTop = 0;            // the main thread's stack base, from its thread block
// TLS slot holding each other thread's limit, allocated in RuntimeInit. While it is
// TLS_OUT_OF_INDEXES, other threads read a limit of 0.
DWORD threadLimitSlot = TLS_OUT_OF_INDEXES;

// The top of the calling thread's stack, from its thread information block.
uintptr_t currentStackTop() {
  uintptr_t top;
  // fs:4 is the stack base field of the 32-bit x86 thread information block.
  asm("movl %%fs:4, %0" : "=r"(top));
  return top;
}
const uint8_t* dataStart = nullptr;
uint32_t dataLength = 0;
const uint8_t* menuBar = nullptr;
int32_t menuBarLength = 0;

// Every address an item supplies is checked here against the data block's start and length before
// it is dereferenced.
bool inData(uintptr_t address, uint64_t bytes) { return spanInside(address, bytes, dataStart, dataLength); }

uint32_t wordAt(uintptr_t address) { return readWord(reinterpret_cast<const uint8_t*>(address)); }

// An item whose words point outside the data block, or whose bytes do not
// read, is damage: the application is not started without it.
[[gnu::format(printf, 2, 3)]] [[noreturn]] void badItem(uint32_t number, const char* format, ...) {
  char fault[faultBytes];
  // The prefix names the item, so a message reads like "item 3: its text lies outside the data
  // block".
  int used = std::snprintf(fault, sizeof fault, "item %u: ", number);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(fault + used, sizeof fault - size_t(used), format, arguments);
  va_end(arguments);
  refuseDamagedImage(fault);
}

// The engine's own references (application object, items) go at tear-down.
void releaseEngineObject(void* object) {
  auto* held = static_cast<objects::Object*>(object);
  // The engine's own pointers are cleared before the unlock, so applicationObject and itemObject
  // never return a released object.
  if (held == application) application = nullptr;
  for (objects::Object*& item : items)
    if (item == held) item = nullptr;
  objects::unlockObject(held);
}

objects::Object* newItemObject(const char* className) {
  return objects::createObject(objects::findBuiltinClass(className));
}

// A 68-byte cursor record: 16 rows of image bits, 16 of mask bits, then the
// hot spot as big-endian vertical and horizontal coordinates.
HCURSOR cursorFromResource(int32_t number) {
  ResourceLocation where{};
  uint8_t record[cursorRecordBytes];
  DWORD got = 0;
  if (!findEmbeddedResource(number, where)) return nullptr;
  // A resource that is not found, cannot be reached or holds fewer than 68 bytes gives a null
  // cursor instead of stopping the application.
  if (SetFilePointer(where.file, LONG(where.offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(where.file, record, sizeof record, &got, nullptr) || got != sizeof record)
    return nullptr;
  // Image bits are black, mask bits opaque: outside the mask the screen
  // stays, except where image bits invert it.
  uint8_t andPlane[cursorPlaneBytes], xorPlane[cursorPlaneBytes];
  for (int32_t i = 0; i < cursorPlaneBytes; ++i) {
    uint8_t image = record[i], mask = record[cursorPlaneBytes + i];
    // Image 1 with mask 1 gives AND 0 and XOR 0, which is black. Image 0 with mask 1 gives XOR 1,
    // which is white. Mask 0 with image 0 gives AND 1 and XOR 0, which leaves the screen. Mask 0
    // with image 1 gives AND 1 and XOR 1, which inverts it.
    andPlane[i] = uint8_t(~mask);
    xorPlane[i] = uint8_t(mask ^ image);
  }
  // Bytes 64 and 65 hold the vertical coordinate, high byte first. CreateCursor takes the
  // horizontal coordinate first, hence the swap in the call.
  int hotY = int16_t(record[64] << 8 | record[65]);
  int hotX = int16_t(record[66] << 8 | record[67]);
  return CreateCursor(instanceHandle(), hotX, hotY, cursorSide, cursorSide, andPlane, xorPlane);
}

void createItem(uint32_t number, uintptr_t item) {
  // Each item starts with a kind word and a value word, and what the value means depends on the
  // kind.
  uint32_t kind = wordAt(item);
  uint32_t value = wordAt(item + 4);
  objects::Object* made = nullptr;
  switch (kind) {
    case itemPicture:
      made = newItemObject("Picture");
      objects::field<uint32_t>(made, firstField) = value;
      // No length is stored, so a picture's bytes run from after the header to the end of the data
      // block, and available records how many remain.
      if (inData(item + 8, 0)) {
        auto* data = static_cast<ItemBytes*>(createRecord(sizeof(ItemBytes)));
        data->bytes = reinterpret_cast<const uint8_t*>(item + 8);
        data->available = uint32_t(uintptr_t(dataStart) + dataLength - (item + 8));
        objects::field<ItemBytes*>(made, secondField) = data;
      }
      break;
    case itemMenuBar:
      // For a menu bar, value is the byte length of the description that follows. It is kept as a
      // pointer into the data block for menuBarDescription.
      if (!inData(item + 8, value)) badItem(number, "its menu bar runs past the end of the data block");
      menuBar = reinterpret_cast<const uint8_t*>(item + 8);
      menuBarLength = int32_t(value);
      // Menu bar, settings and automatic-instance items return early, leaving no object in items
      // and nothing on the exit list.
      return;
    case itemMovie:
      made = newItemObject("Movie");
      objects::field<uint32_t>(made, firstField) = value;
      break;
    case itemSettings: {
      // A settings item is the kind, the value, the stream's length and then the stream at offset
      // 12. Both the header and the stream are checked against the data block before parsing.
      if (!inData(item, 12)) badItem(number, "it runs past the end of the data block");
      uint32_t length = wordAt(item + 8);
      if (!inData(item + 12, length)) badItem(number, "its settings run past the end of the data block");
      if (!readSettings(reinterpret_cast<const uint8_t*>(item + 12), int32_t(length)))
        badItem(number, "its settings stream cannot be read");
      return;
    }
    case itemAutomaticInstance: {
      if (!inData(item, 12)) badItem(number, "it runs past the end of the data block");
      uint32_t variable = wordAt(item + 8);
      // The variable's address comes from the item and must lie in the data block. memcpy stores
      // the new instance's pointer there without assuming the address's alignment.
      if (!inData(variable, 4)) badItem(number, "its variable lies outside the data block");
      if (value >= uint32_t(objects::imageClassCount()))
        badItem(number, "its class %d is not in the class list", int(value));
      objects::Object* instance = RuntimeNewObject(int32_t(value));
      std::memcpy(reinterpret_cast<void*>(uintptr_t(variable)), &instance, sizeof instance);
      return;
    }
    case itemSound:
      made = newItemObject("Sound");
      objects::field<uint32_t>(made, firstField) = value;
      objects::field<uintptr_t>(made, secondField) = item + 8;
      objects::field<int32_t>(made, soundLoopField) = soundNoLoop;
      break;
    case itemValue7:
    case itemValue8:
      // kind - itemValue7 chooses which placeholder class the object gets.
      made = objects::createObject(objects::placeholderClass(int32_t(kind - itemValue7)));
      objects::field<uint32_t>(made, firstField) = value;
      break;
    case itemMouseCursor:
      made = newItemObject("MouseCursor");
      objects::field<HCURSOR>(made, firstField) = cursorFromResource(int32_t(value));
      break;
    case itemDatabase: {
      // A database item holds the text's length in value, then the text's address and two words at
      // 8, 12 and 16, the last two copied into the object's second and third fields.
      if (!inData(item, 20)) badItem(number, "it runs past the end of the data block");
      uint32_t textAt = wordAt(item + 8);
      // An empty text skips the address check.
      if (value > 0 && !inData(textAt, value)) badItem(number, "its text lies outside the data block");
      made = newItemObject("Database");
      objects::field<values::String*>(made, firstField) =
          values::makeString(reinterpret_cast<const void*>(uintptr_t(textAt)), int32_t(value));
      objects::field<uint32_t>(made, secondField) = wordAt(item + 12);
      objects::field<uint32_t>(made, thirdField) = wordAt(item + 16);
      break;
    }
    default:
      // An unknown kind is reported through failedAssertion and makes no object, so its slot stays
      // null.
      failedAssertion(assertBadImage, badItemKindCode, "", 0);
      return;
  }
  // Each object made here goes on the exit list, so releaseEngineObject drops the engine's
  // reference at tear-down.
  items[number] = made;
  addToExitList(made, releaseEngineObject);
}

// Built-in classes, then plug-in classes, then plug-in controls.
objects::ClassRecord* findClassForLink(const char* name) {
  if (objects::ClassRecord* record = objects::findBuiltinClass(name)) return record;
  if (objects::ClassRecord* record = objects::findPluginClass(name)) return record;
  return objects::findPluginControl(name);
}

const void* memberValue(const char* linkName, bool& found) {
  const void* value = nullptr;
  // A link name is a selector letter, optionally a class name ended by '!', then the member:
  // "GPicture!Width" asks for the getter of Width in class Picture.
  char selector = linkName[0];
  const char* bang = std::strchr(linkName, '!');
  char className[linkNameBytes] = "";
  const char* member = linkName + 1;
  if (bang && bang != linkName) {
    // The length leaves out the selector. For "GA!B", bang is at index 2, so the class name is the
    // single byte "A".
    std::size_t length = std::size_t(bang - linkName - 1);
    std::memcpy(className, linkName + 1, length);
    className[length] = 0;
    member = bang + 1;
  }
  objects::ClassRecord* record = nullptr;
  if (className[0]) {
    record = findClassForLink(className);
    // With no record, the member loops below find nothing.
    if (!record) failedAssertion(assertInternal, missingClassCode, "RuntimeMain", missingClassLine);
  }
  switch (selector) {
    case 'M':
    case 'W':
      if (!className[0]) {   // a plug-in's global method, by its whole declaration
        if (const objects::MethodRecord* m = objects::findPluginGlobalMethod(member))
          value = selector == 'M' ? m->entry : m->setterEntry;
        break;
      }
      for (const objects::MethodRecord* m = record ? record->methods.head : nullptr; m; m = m->next)
        if (values::foldCompare(values::stringCText(m->name), member) == 0) {
          value = selector == 'M' ? m->entry : m->setterEntry;
          break;
        }
      break;
    case 'G':
    case 'S':
      for (const objects::PropertyRecord* p = record ? record->properties.head : nullptr; p; p = p->next)
        if (values::foldCompare(values::stringCText(p->name), member) == 0) {
          // 'G' takes a property's getter and 'S' its setter.
          value = selector == 'G' ? p->getter : p->setter;
          break;
        }
      break;
    default:
      failedAssertion(assertInternal, badSelectorCode, "RuntimeMain", badSelectorLine);
      break;
  }
  // A member without that accessor (a read-only property's setter) is as
  // missing as an unknown one: its calls would go to address 0.
  found = value != nullptr;
  return value;
}

}  // namespace

objects::Object* applicationObject() { return application; }

objects::Object* itemObject(int32_t number) {
  return number > 0 && number < int32_t(items.size()) ? items[size_t(number)] : nullptr;
}

uintptr_t stackLimit() {
  // Threads are told apart by stack base. The main thread matches the base saved in RuntimeInit
  // and uses limit. Other threads use their TLS slot, which reads 0 until setThreadStackLimit has
  // run on them.
  if (currentStackTop() == mainStackTop) return limit;
  return threadLimitSlot == TLS_OUT_OF_INDEXES ? 0 : uintptr_t(TlsGetValue(threadLimitSlot));
}

void setThreadStackLimit(uintptr_t lowest) {
  // Sets the limit for the calling thread only, and does nothing when there is no slot.
  if (threadLimitSlot != TLS_OUT_OF_INDEXES) TlsSetValue(threadLimitSlot, reinterpret_cast<void*>(lowest));
}

const uint8_t* menuBarDescription(int32_t* length) {
  *length = menuBarLength;
  return menuBar;
}

void setDataBlockBounds(const uint8_t* data, uint32_t length) {
  dataStart = data;
  dataLength = length;
}

bool nextArgument(const char*& cursor, const char*& start, int32_t& length) {
  while (*cursor == ' ') ++cursor;
  if (!*cursor) return false;
  const char* end;
  if (*cursor == '"') {
    start = cursor + 1;
    end = std::strchr(start, '"');
    if (!end) end = start + std::strlen(start);
    // Steps past the closing quote when there is one, so an unclosed quote leaves the cursor on
    // the terminator.
    cursor = *end ? end + 1 : end;
  } else {
    start = cursor;
    end = std::strchr(start, ' ');
    if (!end) end = start + std::strlen(start);
    cursor = end;
  }
  length = int32_t(end - start);
  return true;
}

std::vector<std::string> splitCommandLine(const char* text) {
  std::vector<std::string> arguments;
  const char* cursor = text ? text : "";
  const char* start;
  int32_t length;
  while (nextArgument(cursor, start, length)) arguments.emplace_back(start, size_t(length));
  return arguments;
}

bool resolveDeferredLinks(std::string& missing) {
  CodeBlock code = linkedCode();
  for (DeferredLink* link = takeDeferredLinks(); link;) {
    bool found = false;
    const void* value = memberValue(link->name, found);
    if (found) {
      // A found member is patched into every call of the link's chain in the linked code, starting
      // at chainHead.
      patchChain(code, link->chainHead, value);
    } else if (link->chainHead != 0) {
      missing += missing.empty() ? "" : ", ";
      missing += link->name;
    }
    DeferredLink* next = link->next;
    // Each link record is destroyed after use, whether or not it resolved.
    destroyRecord(link);
    link = next;
  }
  return missing.empty();
}

}  // namespace kova::runtime

using kova::objects::Object;
namespace runtime = kova::runtime;
namespace objects = kova::objects;
namespace values = kova::values;

namespace {

// A member link that finds nothing would leave calls to address 0: the
// application is not started.
void resolveLinksOrStop() {
  std::string missing;
  if (runtime::resolveDeferredLinks(missing)) return;
  // The missing names, separated by commas, are shown before the process exits with
  // exitAfterLinkFailure.
  std::string text = "The application could not be loaded because these members could not be found: " + missing + ".";
  runtime::showMessageBox(nullptr, text.c_str(), "", MB_OK | MB_ICONSTOP);
  ExitProcess(runtime::exitAfterLinkFailure);
}

}  // namespace

extern "C" {

// No local here owns memory: handlers called from here are compiled code,
// and an exception they raise leaves this frame without unwinding it.
void RuntimeInit(const uint32_t* descriptor) {
  using namespace kova::runtime;
  // Every class and plug-in is registered before the links are resolved, because memberValue
  // searches the built-in classes, plug-in classes and controls registered here.
  kova::ui::registerWindowClasses();
  OleInitialize(nullptr);
  kova::ui::chooseAppearance();
  objects::registerBuiltinClasses();
  kova::ui::registerWindowClassMembers();
  registerApplicationMembers();
  kova::debug::registerDebugClass();
  objects::registerConcurrencyClasses();
  kova::binding::registerBindingClasses();
  kova::devices::registerFolderItemClass();
  kova::devices::registerSocketClass();
  kova::devices::registerSerialClasses();
  kova::devices::registerSoundClasses();
  kova::devices::registerClipboardClass();
  kova::devices::registerDragItemClass();
  kova::database::registerDatabaseClasses();
  kova::values::registerVariantClass();
  kova::values::registerCollectionClass();
  kova::values::registerDateClass();
  kova::values::registerMemoryBlockClass();
  kova::values::registerTextEncodingClasses();
  kova::ui::registerMenuClasses();
  kova::ui::registerContextualMenuClass();
  kova::ui::registerKeyboardClass();
  objects::installPlugins();
  char here;
  // The limit is measured from a local in this frame, so stackReserveBytes below RuntimeInit's
  // frame is the main thread's floor.
  limit = uintptr_t(&here) - stackReserveBytes;
  mainStackTop = currentStackTop();
  // The slot is allocated only once, so a later call keeps the existing slot.
  if (threadLimitSlot == TLS_OUT_OF_INDEXES) threadLimitSlot = TlsAlloc();
  resolveLinksOrStop();

  // The entry code hands over the descriptor; only the one the loader
  // checked is read.
  if (descriptor != imageDescriptor())
    refuseDamagedImage("the entry code passed RuntimeInit another descriptor than the image's");
  // The descriptor holds the class count, that many class words, then the item count and the item
  // addresses. A zero address leaves that item number empty.
  uint32_t classCount = descriptor[0];
  objects::buildImageClasses(descriptor + 1, classCount, dataStart, dataLength);
  objects::ClassRecord* applicationClass = objects::chooseApplicationClass();

  const uint32_t* itemList = descriptor + 1 + classCount;
  uint32_t itemCount = itemList[0];
  // One extra slot lets item numbers, which start at 1, index the vector directly.
  items.assign(size_t(itemCount) + 1, nullptr);
  for (uint32_t i = 0; i < itemCount; ++i)
    if (uint32_t item = itemList[1 + i]) createItem(i + 1, item);
  // The menu bar is built after the items, because the menu bar item sets menuBar during
  // createItem.
  kova::ui::buildMenuBar();

  // In multiple-document mode, a frame window titled from the settings item exists before the Open
  // event.
  if (multipleDocumentMode()) kova::ui::createFrameWindow(values::stringCText(applicationTitle()));

  // Falls back to the built-in application class when chooseApplicationClass returns none.
  application = objects::createObject(applicationClass ? applicationClass : objects::applicationClass());
  addToExitList(application, releaseEngineObject);
  callEvent(application, "Open");

  Object* folderItem = kova::devices::newFolderItem();
  bool opened = false;
  const char* commandLine = commandLineText();
  // OpenDocument runs once per command-line argument, and only when the application handles it.
  // The single folder item is reused, with its path reset for each call.
  if (commandLine[0] && objects::findEventHandler(application, objects::findEventDeclaration(
                                                                   application->classRecord, "OpenDocument"))) {
    const char* cursor = commandLine;
    const char* start;
    int32_t length;
    while (nextArgument(cursor, start, length)) {
      values::String* path = values::makeString(start, length);
      kova::devices::setFolderItemPath(folderItem, path);
      values::unlockString(path);
      callEvent(application, "OpenDocument", folderItem, true);
      opened = true;
    }
  }
  objects::unlockObject(folderItem);
  // When no document was opened from the command line, a new document is made instead.
  if (!opened) ApplicationNewDocument(application);
  // Activate is sent only when a frame window exists.
  if (kova::ui::frameWindow()) callEvent(application, "Activate");
}

Object* RuntimeProjectObject(int32_t itemNumber) {
  Object* item = runtime::itemObject(itemNumber);
  // The caller gets its own locked reference to the item, to release when done.
  objects::lockObject(item);
  return item;
}

// Pictures are item objects, so this uses the same lookup.
Object* RuntimePictureReference(int32_t itemNumber) { return RuntimeProjectObject(itemNumber); }

}  // extern "C"
