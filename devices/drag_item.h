// The DragItem class: data dragged out of a window or dropped on one, as
// numbered items each holding text, a picture, a folder item or typed
// data, with the rectangle each item covered or landed on; and the lists
// of what a window or control accepts when something is dropped on it.
// OLE drag and drop (drag_drop.cpp) carries drag items between windows
// and in from other programs.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objects/object.h"
#include "values/string.h"

namespace kova::ui {
class Pane;
}

namespace kova::devices {

constexpr int32_t dragDataField = 24;   // DragData*
constexpr int32_t dragItemSize = 28;

constexpr uint32_t fourCharacters(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}
constexpr uint32_t kindText = fourCharacters("TEXT");
constexpr uint32_t kindPicture = fourCharacters("DIBM");
constexpr uint32_t kindFolderItem = fourCharacters("FOLD");
constexpr uint32_t kindMacData = 4;

struct DragEntry {
  int32_t item;
  uint32_t kind;
  std::string bytes;                    // text, or typed data (type first)
  objects::Object* object = nullptr;    // picture or folder item, held
};

struct DragRect {
  int32_t item;
  RECT rect;
};

struct DragData {
  int32_t current = 0;
  int32_t count = 1;
  std::vector<DragEntry> entries;
  std::vector<DragRect> drops;     // where each item landed
  std::vector<DragRect> dragged;   // what each item covered where the drag began
};

void registerDragItemClass();

// A new drag item (one item, no entries).
objects::Object* newDragItem();
DragData* dragDataOf(objects::Object* item);
// The current item's entry of that kind, made when asked and missing.
DragEntry* dragEntry(DragData* data, uint32_t kind, bool make);

// True when one of the pane's file-type names takes a file of that name.
bool paneTakesFile(const ui::Pane* pane, const std::string& path);
bool paneTakesKind(const ui::Pane* pane, const std::string& kind);

// Carries a drag item out by OLE drag and drop, from the cursor position.
void dragOut(objects::Object* item);
// Makes and takes away the drop target of a window.
void attachDropTarget(ui::Pane* window);
void detachDropTarget(ui::Pane* window);

}  // namespace kova::devices

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

KovaObject* formNewDragItem(KovaObject* window, int32_t left, int32_t top, int32_t width, int32_t height);
KovaObject* controlNewDragItem(KovaObject* control, int32_t left, int32_t top, int32_t width, int32_t height);
void DragItemAddItem(KovaObject* item, int32_t left, int32_t top, int32_t width, int32_t height);
uint8_t DragItemNextItem(KovaObject* item);
KovaString* dragItemTextGetter(KovaObject* item);
void dragItemTextSetter(KovaObject* item, KovaString* text);
KovaObject* dragItemPictureGetter(KovaObject* item);
void dragItemPictureSetter(KovaObject* item, KovaObject* picture);
KovaObject* dragItemFolderItemGetter(KovaObject* item);
void dragItemFolderItemSetter(KovaObject* item, KovaObject* folderItem);
uint8_t DragItemTextAvailable(KovaObject* item);
uint8_t DragItemPictureAvailable(KovaObject* item);
uint8_t DragItemFolderItemAvailable(KovaObject* item);
void DragItemSetMacData(KovaObject* item, KovaString* type, KovaString* data);
KovaString* DragItemGetMacData(KovaObject* item);
uint8_t DragItemMacDataAvailable(KovaObject* item, KovaString* type);
void DragItemSetPrivateMacData(KovaObject* item, KovaString* type, KovaString* data);
int32_t dragItemDropLeft(KovaObject* item);
int32_t dragItemDropTop(KovaObject* item);
int32_t dragItemDropWidth(KovaObject* item);
int32_t dragItemDropHeight(KovaObject* item);
void DragItemDrag(KovaObject* item);

void formAcceptTextDrop(KovaObject* window);
void formAcceptPictureDrop(KovaObject* window);
void formAcceptMacDataDrop(KovaObject* window, KovaString* type);
void formAcceptFileDrop(KovaObject* window, KovaString* typeName);
void controlAcceptTextDrop(KovaObject* control);
void controlAcceptPictureDrop(KovaObject* control);
void controlAcceptMacDataDrop(KovaObject* control, KovaString* type);
void controlAcceptFileDrop(KovaObject* control, KovaString* typeName);
}
