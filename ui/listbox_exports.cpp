// The Listbox class's members and its entries in the runtime export table,
// in class-table order: CreatePane, the properties, the methods, and the
// binding entries through which binders and data sources reach a list.
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/exports.h"
#include "ui/listbox.h"
#include "ui/native_control.h"
#include "ui/window_entries.h"

namespace kova::ui {
namespace {

using objects::Object;

// Sets the Listbox defaults that differ from a fresh object: one column, a vertical scroll bar,
// the focus ring on, and LastIndex at -1. Every other field keeps whatever the allocation left in
// it.
void constructListbox(void* object, objects::ClassRecord*) {
  auto* list = static_cast<Object*>(object);
  objects::field<int32_t>(list, listColumnCountField) = 1;
  objects::field<uint8_t>(list, listVScrollField) = 1;
  objects::field<uint8_t>(list, listUseFocusRingField) = 1;
  objects::field<int32_t>(list, listLastIndexField) = -1;
}

// Releases the list's receivers first, then drops the three string fields the object owns.
// ColumnWidths is one of them even though its property is registered as computed, so its accessors
// keep their text in this field.
void destroyListbox(void* object, objects::ClassRecord*) {
  auto* list = static_cast<Object*>(object);
  releaseListReceivers(list);
  for (int32_t offset : {listColumnWidthsField, listInitialValueField, listTextFontField}) {
    values::String*& text = objects::field<values::String*>(list, offset);
    values::String* held = text;
    // The field is cleared before the string is unlocked, so the object never points at a string
    // it has already given up, even while the unlock runs.
    text = nullptr;
    values::unlockString(held);
  }
}

// Passes false as the fourth addProperty argument for every Listbox property, so the calls below
// differ only in name, type, accessors and offset.
void property(objects::ClassRecord* record, const char* name, const objects::ValueType* type, const void* getter,
              const void* setter, int32_t offset) {
  objects::addProperty(record, name, type, false, getter, setter, offset);
}

// Each entry's three strings go to declareEvent in order: event name, parameter text, result type
// text. For example, KeyDown takes "Key As String" and yields "Boolean".
const char* const listEvents[][3] = {
    {"Change", "", ""},
    {"DoubleClick", "", ""},
    {"KeyDown", "Key As String", "Boolean"},
    {"EnableMenuItems", "", ""},
    {"ExpandRow", "Row As Integer", ""},
    {"CollapseRow", "Row As Integer", ""},
    {"DragRow", "drag As DragItem, row As Integer", "Boolean"},
    {"SortColumn", "column As Integer", "Boolean"},
    {"CellAction", "Row As Integer, Column As Integer", ""},
    {"GotFocus", "", ""},
    {"LostFocus", "", ""},
};

}  // namespace

// Attaches constructor, destructor, handler, properties, methods, interfaces and events to the
// built-in Listbox class record. The class must already be known to findBuiltinClass.
void registerListbox() {
  objects::ClassRecord* record = objects::findBuiltinClass("Listbox");
  // Returns when the class is missing, or when its destructor is already destroyListbox. The
  // second case makes a repeated call a no-op, so no member is added twice.
  if (!record || record->destructor == destroyListbox) return;
  record->constructor = constructListbox;
  record->destructor = destroyListbox;
  // CreatePane goes in as a built-in handler, not as a property or method.
  addBuiltinHandler(record, "CreatePane", entryOf(&listCreatePane));
  // These three pointers only shorten the property calls; each property's type is one of these
  // shared value types.
  const objects::ValueType* text = &stringValueType;
  const objects::ValueType* integer = &integerValueType;
  const objects::ValueType* boolean = &booleanValueType;
  property(record, "TextFont", text, entryOf(&listTextFontGetter), entryOf(&listTextFontSetter), listTextFontField);
  property(record, "TextSize", integer, entryOf(&listTextSizeGetter), entryOf(&listTextSizeSetter),
           listTextSizeField);
  property(record, "Bold", boolean, entryOf(&listBoldGetter), entryOf(&listBoldSetter), listBoldField);
  property(record, "Italic", boolean, entryOf(&listItalicGetter), entryOf(&listItalicSetter), listItalicField);
  property(record, "Underline", boolean, entryOf(&listUnderlineGetter), entryOf(&listUnderlineSetter),
           listUnderlineField);
  // ListCount, LastIndex and SelCount get no setter, so they are read-only. The computedProperty
  // offset marks accessors that work out their value instead of reading one field.
  property(record, "ListCount", integer, entryOf(&listCountGetter), nullptr, computedProperty);
  property(record, "ListIndex", integer, entryOf(&listSelectionGetter), entryOf(&listSelectionSetter),
           computedProperty);
  property(record, "Text", text, entryOf(&listTextGetter), entryOf(&listTextSetter), computedProperty);
  property(record, "ColumnCount", integer, entryOf(&listColumnCountGetter), entryOf(&listColumnCountSetter),
           computedProperty);
  property(record, "ColumnWidths", text, entryOf(&listColumnWidthsGetter), entryOf(&listColumnWidthsSetter),
           computedProperty);
  // Hierarchical, HasHeading and UseFocusRing use the shared byte accessors, which read and write
  // the byte at the given field offset.
  property(record, "Hierarchical", boolean, entryOf(&byteFieldGetter), entryOf(&byteFieldSetter),
           listHierarchicalField);
  property(record, "LastIndex", integer, entryOf(&listLastIndexGetter), nullptr, computedProperty);
  // EnableDrag and the two scroll-bar properties read through the shared byte getter but write
  // through their own setters. The stored flag is read back directly, while a change goes through
  // list-specific code.
  property(record, "EnableDrag", boolean, entryOf(&byteFieldGetter), entryOf(&listEnableDragSetter),
           listEnableDragField);
  // SelectionType is a plain 32-bit field handled by the shared long accessors.
  property(record, "SelectionType", integer, entryOf(&longFieldGetter), entryOf(&longFieldSetter),
           listSelectionTypeField);
  property(record, "SelCount", integer, entryOf(&listSelCountGetter), nullptr, computedProperty);
  // InitialValue is a string field behind the shared string accessors; destroyListbox unlocks it.
  property(record, "InitialValue", text, entryOf(&stringGetter), entryOf(&stringSetter), listInitialValueField);
  property(record, "HasHeading", boolean, entryOf(&byteFieldGetter), entryOf(&byteFieldSetter),
           listHasHeadingField);
  property(record, "UseFocusRing", boolean, entryOf(&byteFieldGetter), entryOf(&byteFieldSetter),
           listUseFocusRingField);
  property(record, "HeadingIndex", integer, entryOf(&listHeadingIndexGetter), entryOf(&listHeadingIndexSetter),
           computedProperty);
  property(record, "ScrollPosition", integer, entryOf(&listScrollPositionGetter),
           entryOf(&listScrollPositionSetter), computedProperty);
  property(record, "ScrollPositionX", integer, entryOf(&listScrollPositionXGetter),
           entryOf(&listScrollPositionXSetter), computedProperty);
  property(record, "ScrollBarHorizontal", boolean, entryOf(&byteFieldGetter), entryOf(&listHScrollBarSetter),
           listHScrollField);
  property(record, "ScrollBarVertical", boolean, entryOf(&byteFieldGetter), entryOf(&listVScrollBarSetter),
           listVScrollField);

  // A method with only a get entry is a plain call. Pairs such as List and Cell also take a set
  // entry, so they can be assigned as well as read.
  struct Method {
    const char* name;
    const void* get;
    const void* set;
  };
  // The last nine entries are the binding entries: bound-part lookup, action and selection
  // receiver registration, BindList, and the three notices a data source sends on insert, remove
  // and reload.
  const Method methods[] = {
      {"DeleteAllRows", entryOf(&RuntimeListEmpty), nullptr},
      {"AddRow", entryOf(&RuntimeListAddRow), nullptr},
      {"AddFolder", entryOf(&RuntimeListAddParent), nullptr},
      {"InsertRow", entryOf(&RuntimeListInsertRow), nullptr},
      {"RemoveRow", entryOf(&RuntimeRemoveRow), nullptr},
      {"List", entryOf(&RuntimeGetRow), entryOf(&RuntimeSetRow)},
      {"Cell", entryOf(&listGetCell), entryOf(&listSetCell)},
      {"CellCheck", entryOf(&listCellCheckGetter), entryOf(&listCellCheckSetter)},
      {"CellType", entryOf(&listCellTypeGetter), entryOf(&listCellTypeSetter)},
      {"ColumnType", entryOf(&listColumnTypeGetter), entryOf(&listColumnTypeSetter)},
      {"CellBold", entryOf(&listGetCellBold), entryOf(&listSetCellBold)},
      {"CellItalic", entryOf(&listGetCellItalic), entryOf(&listSetCellItalic)},
      {"CellUnderline", entryOf(&listGetCellUnderline), entryOf(&listSetCellUnderline)},
      {"CellAlignment", entryOf(&listCellAlignmentGetter), entryOf(&listCellAlignmentSetter)},
      {"ColumnAlignment", entryOf(&listColumnAlignmentGetter), entryOf(&listColumnAlignmentSetter)},
      {"CellAlignmentOffset", entryOf(&listCellAlignmentOffsetGetter), entryOf(&listCellAlignmentOffsetSetter)},
      {"ColumnAlignmentOffset", entryOf(&listColumnAlignmentOffsetGetter),
       entryOf(&listColumnAlignmentOffsetSetter)},
      {"RowPicture", entryOf(&listGetRowPicture), entryOf(&listSetRowPicture)},
      {"RowTag", entryOf(&listGetRowTag), entryOf(&listSetRowTag)},
      {"CellTag", entryOf(&listGetCellTag), entryOf(&listSetCellTag)},
      {"Selected", entryOf(&listGetSelected), entryOf(&listSetSelected)},
      {"Expanded", entryOf(&listGetExpanded), entryOf(&listSetExpanded)},
      {"Heading", entryOf(&listGetHeading), entryOf(&listSetHeading)},
      {"getBoundPart", entryOf(&listGetBoundPart), nullptr},
      {"addActionNotificationReceiver", entryOf(&lbaAddActionNotificationReceiver), nullptr},
      {"removeActionNotificationReceiver", entryOf(&lbaRemoveActionNotificationReceiver), nullptr},
      {"addListSelectionNotificationReceiver", entryOf(&listAddLSNR), nullptr},
      {"removeListSelectionNotificationReceiver", entryOf(&listRemoveLSNR), nullptr},
      {"BindList", entryOf(&listBindList), nullptr},
      {"listDataInsertedRow", entryOf(&listDataInsertedRowNotice), nullptr},
      {"listDataRemovedRow", entryOf(&listDataRemovedRowNotice), nullptr},
      {"listDataReload", entryOf(&listDataReloadNotice), nullptr},
  };
  // Methods are added in table order, after all properties.
  for (const Method& method : methods) objects::addMethod(record, method.name, method.get, method.set);
  // The class is declared to implement these five built-in interfaces, each looked up by name,
  // which matches the binding entries among the methods above.
  for (const char* name : {"ListInterface", "actionSource", "listSelectionNotifier", "bindingPartInterface",
                           "listDataNotificationReceiver"})
    objects::addInterface(record, objects::findBuiltinClass(name));
  // Events are declared last, one per listEvents entry, in array order.
  for (const auto& event : listEvents) objects::declareEvent(record, event[0], event[1], event[2]);
}

namespace {
// Holds every list-specific entry passed to entryOf above, in the same order. The shared
// byteField, longField and string accessors are not listed here.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(listCreatePane),
    KOVA_EXPORT(listTextFontGetter),
    KOVA_EXPORT(listTextFontSetter),
    KOVA_EXPORT(listTextSizeGetter),
    KOVA_EXPORT(listTextSizeSetter),
    KOVA_EXPORT(listBoldGetter),
    KOVA_EXPORT(listBoldSetter),
    KOVA_EXPORT(listItalicGetter),
    KOVA_EXPORT(listItalicSetter),
    KOVA_EXPORT(listUnderlineGetter),
    KOVA_EXPORT(listUnderlineSetter),
    KOVA_EXPORT(listCountGetter),
    KOVA_EXPORT(listSelectionGetter),
    KOVA_EXPORT(listSelectionSetter),
    KOVA_EXPORT(listTextGetter),
    KOVA_EXPORT(listTextSetter),
    KOVA_EXPORT(listColumnCountGetter),
    KOVA_EXPORT(listColumnCountSetter),
    KOVA_EXPORT(listColumnWidthsGetter),
    KOVA_EXPORT(listColumnWidthsSetter),
    KOVA_EXPORT(listLastIndexGetter),
    KOVA_EXPORT(listEnableDragSetter),
    KOVA_EXPORT(listSelCountGetter),
    KOVA_EXPORT(listHeadingIndexGetter),
    KOVA_EXPORT(listHeadingIndexSetter),
    KOVA_EXPORT(listScrollPositionGetter),
    KOVA_EXPORT(listScrollPositionSetter),
    KOVA_EXPORT(listScrollPositionXGetter),
    KOVA_EXPORT(listScrollPositionXSetter),
    KOVA_EXPORT(listHScrollBarSetter),
    KOVA_EXPORT(listVScrollBarSetter),
    KOVA_EXPORT(RuntimeListEmpty),
    KOVA_EXPORT(RuntimeListAddRow),
    KOVA_EXPORT(RuntimeListAddParent),
    KOVA_EXPORT(RuntimeListInsertRow),
    KOVA_EXPORT(RuntimeRemoveRow),
    KOVA_EXPORT(RuntimeGetRow),
    KOVA_EXPORT(RuntimeSetRow),
    KOVA_EXPORT(listGetCell),
    KOVA_EXPORT(listSetCell),
    KOVA_EXPORT(listCellCheckGetter),
    KOVA_EXPORT(listCellCheckSetter),
    KOVA_EXPORT(listCellTypeGetter),
    KOVA_EXPORT(listCellTypeSetter),
    KOVA_EXPORT(listColumnTypeGetter),
    KOVA_EXPORT(listColumnTypeSetter),
    KOVA_EXPORT(listGetCellBold),
    KOVA_EXPORT(listSetCellBold),
    KOVA_EXPORT(listGetCellItalic),
    KOVA_EXPORT(listSetCellItalic),
    KOVA_EXPORT(listGetCellUnderline),
    KOVA_EXPORT(listSetCellUnderline),
    KOVA_EXPORT(listCellAlignmentGetter),
    KOVA_EXPORT(listCellAlignmentSetter),
    KOVA_EXPORT(listColumnAlignmentGetter),
    KOVA_EXPORT(listColumnAlignmentSetter),
    KOVA_EXPORT(listCellAlignmentOffsetGetter),
    KOVA_EXPORT(listCellAlignmentOffsetSetter),
    KOVA_EXPORT(listColumnAlignmentOffsetGetter),
    KOVA_EXPORT(listColumnAlignmentOffsetSetter),
    KOVA_EXPORT(listGetRowPicture),
    KOVA_EXPORT(listSetRowPicture),
    KOVA_EXPORT(listGetRowTag),
    KOVA_EXPORT(listSetRowTag),
    KOVA_EXPORT(listGetCellTag),
    KOVA_EXPORT(listSetCellTag),
    KOVA_EXPORT(listGetSelected),
    KOVA_EXPORT(listSetSelected),
    KOVA_EXPORT(listGetExpanded),
    KOVA_EXPORT(listSetExpanded),
    KOVA_EXPORT(listGetHeading),
    KOVA_EXPORT(listSetHeading),
    KOVA_EXPORT(listGetBoundPart),
    KOVA_EXPORT(lbaAddActionNotificationReceiver),
    KOVA_EXPORT(lbaRemoveActionNotificationReceiver),
    KOVA_EXPORT(listAddLSNR),
    KOVA_EXPORT(listRemoveLSNR),
    KOVA_EXPORT(listBindList),
    KOVA_EXPORT(listDataInsertedRowNotice),
    KOVA_EXPORT(listDataRemovedRowNotice),
    KOVA_EXPORT(listDataReloadNotice),
};
}  // namespace

// The count comes from the array size, so adding or removing a slot keeps it right. With the 81
// slots above, it is 81.
extern const runtime::ExportList listboxExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::ui
