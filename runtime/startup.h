// Start-up: RuntimeInit brings up the class library, the application's
// classes and items, the frame window and the application object, in a
// fixed order, and raises the application's opening events.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "objects/object.h"

namespace kova::runtime {

// Item kinds of the image descriptor (image format).
enum ItemKind : uint32_t {
  itemPicture = 1, itemMenuBar = 2, itemMovie = 3, itemSettings = 4, itemAutomaticInstance = 5,
  itemSound = 6, itemValue7 = 7, itemValue8 = 8, itemMouseCursor = 9, itemDatabase = 10,
};

constexpr uint32_t stackReserveBytes = 0xE0000;

// The bytes a picture item carries: from its third word to the end of the
// data block; the picture's own format says how many of them are its own.
struct ItemBytes {
  const uint8_t* bytes;
  uint32_t available;
};

objects::Object* applicationObject();
// The object made for item `number` (1-based), borrowed; null for 0, a gap
// or an item that makes no object.
objects::Object* itemObject(int32_t number);
// The lowest stack address compiled code running on the calling thread may
// reach: the main thread's is set at start-up; a thread the engine starts
// sets its own when it begins (setThreadStackLimit); any other thread has
// none (0).
uintptr_t stackLimit();
void setThreadStackLimit(uintptr_t lowest);
// The stack a thread the engine starts reserves: the main thread's limit
// leaves the same margin below the reserved bytes.
constexpr uint32_t threadStackBytes = 0x100000;
// The bytes of the menu-bar item, kept until the menus read them.
const uint8_t* menuBarDescription(int32_t* length);

// Arguments of the command line: quoted runs, or runs up to a space.
std::vector<std::string> splitCommandLine(const char* text);

// Resolves the member links recorded while linking ("M", "W", "G", "S").
// False, with the names that stay unresolved, when some member is missing.
bool resolveDeferredLinks(std::string& missing);

// Where the data block lies, for the bounds checks of items.
void setDataBlockBounds(const uint8_t* data, uint32_t length);

}  // namespace kova::runtime

extern "C" {
void RuntimeInit(const uint32_t* descriptor);
kova::objects::Object* RuntimeProjectObject(int32_t itemNumber);
kova::objects::Object* RuntimePictureReference(int32_t itemNumber);
}
