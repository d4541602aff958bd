// The drag item and drop-acceptance entries in the runtime export table.
#include "devices/drag_item.h"
#include "runtime/exports.h"

namespace kova::devices {
namespace {
// Each slot wraps, through KOVA_EXPORT, one of the extern "C" entries that drag_item.cpp defines:
// the drag item's constructors, properties and methods, then the accept-drop calls for windows and
// controls. A new entry needs its declaration in drag_item.h, its definition there, and a slot
// here.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(formNewDragItem),
    KOVA_EXPORT(controlNewDragItem),
    KOVA_EXPORT(DragItemAddItem),
    KOVA_EXPORT(DragItemNextItem),
    KOVA_EXPORT(dragItemTextGetter),
    KOVA_EXPORT(dragItemTextSetter),
    KOVA_EXPORT(dragItemPictureGetter),
    KOVA_EXPORT(dragItemPictureSetter),
    KOVA_EXPORT(dragItemFolderItemGetter),
    KOVA_EXPORT(dragItemFolderItemSetter),
    KOVA_EXPORT(DragItemTextAvailable),
    KOVA_EXPORT(DragItemPictureAvailable),
    KOVA_EXPORT(DragItemFolderItemAvailable),
    KOVA_EXPORT(DragItemSetMacData),
    KOVA_EXPORT(DragItemGetMacData),
    KOVA_EXPORT(DragItemMacDataAvailable),
    KOVA_EXPORT(DragItemSetPrivateMacData),
    KOVA_EXPORT(dragItemDropLeft),
    KOVA_EXPORT(dragItemDropTop),
    KOVA_EXPORT(dragItemDropWidth),
    KOVA_EXPORT(dragItemDropHeight),
    KOVA_EXPORT(DragItemDrag),
    KOVA_EXPORT(formAcceptTextDrop),
    KOVA_EXPORT(formAcceptPictureDrop),
    KOVA_EXPORT(formAcceptMacDataDrop),
    KOVA_EXPORT(formAcceptFileDrop),
    KOVA_EXPORT(controlAcceptTextDrop),
    KOVA_EXPORT(controlAcceptPictureDrop),
    KOVA_EXPORT(controlAcceptMacDataDrop),
    KOVA_EXPORT(controlAcceptFileDrop),
};
}  // namespace

// The count comes from the array's size, so adding or removing a slot keeps it right. The extern
// const gives the list external linkage, so code outside this file can reach it.
extern const runtime::ExportList dragExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::devices
