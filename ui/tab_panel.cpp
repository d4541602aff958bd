// TabPanel: a native "SysTabControl32" pane. TabDefinition is split into tab
// captions at carriage returns or zero bytes (every separator ends a caption,
// so consecutive separators give empty tabs; a last caption without one
// counts), each with its mnemonic as a tab accelerator. Value is the current
// tab; selecting a tab, by the user or by code, runs the tab-change notice:
// the controls lying wholly inside the panel are shown when their
// TabPanelIndex is the current tab and hidden otherwise, then Change is
// raised (never again while its handler runs).
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "objects/builtin_classes.h"
#include "ui/control_registry.h"
#include "ui/events.h"
#include "ui/keyboard.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "ui/standard_control_registration.h"
#include "ui/standard_controls.h"
#include "ui/window_entries.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

// The tab's number goes into the high 16 bits of the accelerator code, beside acceleratorTab in
// the low bits; tab 2, for example, gives acceleratorTab | 0x20000.
constexpr uint32_t tabNumberShift = 16;

bool isSeparator(uint8_t byte) { return byte == 13 || byte == 0; }

// handleNotify passes only TCN_SELCHANGE to tabChanged. That notice comes from user selection
// only: TCM_SETCURSEL does not send it, so tabPanelValueSetter calls tabChanged itself.
class TabPane final : public NativeControlPane {
 public:
  using NativeControlPane::NativeControlPane;
  void handleNotify(NMHDR* header) override {
    if (header->code == UINT(TCN_SELCHANGE)) tabChanged();
  }
  // TCM_GETCURSEL returns -1 when no tab is selected, for example after an empty TabDefinition.
  int32_t current() { return int32_t(SendMessageA(handle, TCM_GETCURSEL, 0, 0)); }
  // Inserts at position number. The accelerator is keyed by the control's window handle, so define
  // can drop every tab key at once. When captionMnemonic returns 0, no key is registered.
  void addTab(int32_t number, const char* caption) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(caption);
    SendMessageA(handle, TCM_INSERTITEMA, WPARAM(number), LPARAM(&item));
    if (char key = captionMnemonic(caption))
      registerAccelerator(uint32_t(uintptr_t(handle)), acceleratorTab | (uint32_t(number) << tabNumberShift),
                          std::string("Alt+") + key);
  }
  // Old keys and items are removed first, so a new definition leaves no stale tab or shortcut. For
  // example, "A\rB\r\rC" gives four tabs "A", "B", "" and "C"; "A\r" gives only "A", because start
  // then equals length.
  void define(const String* definition) {
    removeAccelerators(uint32_t(uintptr_t(handle)));
    SendMessageA(handle, TCM_DELETEALLITEMS, 0, 0);
    const uint8_t* bytes = values::stringBytes(definition);
    int32_t length = values::stringLength(definition);
    int32_t start = 0, number = 0;
    // One buffer is reused for every caption; copy truncates longer captions to 255 bytes.
    char caption[256];
    for (int32_t at = 0; at < length; ++at) {
      if (!isSeparator(bytes[at])) continue;
      addTab(number++, copy(caption, sizeof caption, bytes + start, at - start));
      start = at + 1;
    }
    if (start < length) addTab(number, copy(caption, sizeof caption, bytes + start, length - start));
  }
  // The page visibility, then Change.
  void tabChanged() {
    Object* panel = control;
    objects::field<int32_t>(panel, tabValueField) = current();
    showPages(panel);
    uint8_t& inChange = objects::field<uint8_t>(panel, tabInChangeField);
    if (inChange || !live()) return;
    inChange = 1;
    raiseControlEvent(panel, "Change");
    objects::field<uint8_t>(panel, tabInChangeField) = 0;
  }
  static void showPages(Object* panel);

 private:
  // Copies at most room - 1 bytes and always zero-terminates; count 300 with room 256 keeps 255
  // bytes.
  static const char* copy(char* out, size_t room, const uint8_t* bytes, int32_t count) {
    size_t size = size_t(count) < room - 1 ? size_t(count) : room - 1;
    for (size_t i = 0; i < size; ++i) out[i] = char(bytes[i]);
    out[size] = 0;
    return out;
  }
};

// Each other control lying wholly inside the panel is shown on its page
// (and only if its own Visible allows), hidden on the others.
void TabPane::showPages(Object* panel) {
  Object* window = objects::field<Object*>(panel, controlWindowField);
  ControlRegistry* registry = window ? registryOf(window) : nullptr;
  auto* pane = nativePaneOf<TabPane>(panel);
  // Nothing happens without a registry on the owning window or a native pane for the panel.
  if (!registry || !pane) return;
  int32_t page = pane->current();
  const PaneRect& area = controlBounds(panel);
  for (RegistryEntry* entry = registry->first; entry; entry = entry->nextInOrder) {
    Object* other = entry->object;
    // The panel itself, non-controls and controls that have no pane are skipped.
    Pane* otherPane = other != panel && isControl(other) ? controlPane(other) : nullptr;
    // Only wholly contained rectangles count, so a control that only overlaps the panel keeps its
    // state.
    if (!otherPane || !area.containsRect(controlBounds(other))) continue;
    bool shown = objects::field<int32_t>(other, controlTabPanelIndexField) == page &&
                 objects::field<uint8_t>(other, controlVisibleField);
    // State changes only when it differs from what the pane already shows.
    if (shown != otherPane->visible) otherPane->changeState(shown ? stateShow : stateHide);
  }
  // The panel's area is invalidated on the top-level window so the uncovered page repaints.
  Pane* top = pane->topLevel();
  RECT bounds{area.left, area.top, area.right, area.bottom};
  if (top && top->handle) InvalidateRect(top->handle, &bounds, TRUE);
}

void destroyTabPanel(void* object, objects::ClassRecord*) {
  auto* panel = static_cast<Object*>(object);
  releaseTextFields(panel);   // TabDefinition sits where a caption would
}

}  // namespace

// Runs showPages for each tab panel in the window's registry, so controls read after a panel also
// get their page visibility. A null window or registry does nothing.
void showTabPanelPages(Object* window) {
  ControlRegistry* registry = window ? registryOf(window) : nullptr;
  for (RegistryEntry* entry = registry ? registry->first : nullptr; entry; entry = entry->nextInOrder)
    if (isTabPanel(entry->object)) TabPane::showPages(entry->object);
}

void registerTabPanel() {
  objects::ClassRecord* record = objects::findBuiltinClass("TabPanel");
  record->destructor = destroyTabPanel;
  addBuiltinHandler(record, "CreatePane", entryOf(&tabPanelCreatePane));
  // TabDefinition keeps its string in tabDefinitionField; its setter also rebuilds the live tabs.
  objects::addProperty(record, "TabDefinition", &stringValueType, false, entryOf(&stringGetter),
                       entryOf(&tabPanelDefinitionSetter), tabDefinitionField);
  // Value has no stored field of its own (computedProperty); its getter and setter use
  // tabValueField or the native control.
  objects::addProperty(record, "Value", &integerValueType, false, entryOf(&tabPanelValueGetter),
                       entryOf(&tabPanelValueSetter), computedProperty);
  objects::addProperty(record, "Facing", &integerValueType, false, entryOf(&longFieldGetter),
                       entryOf(&longFieldSetter), tabFacingField);
  objects::addProperty(record, "SmallTabs", &booleanValueType, false, entryOf(&byteFieldGetter),
                       entryOf(&byteFieldSetter), tabSmallTabsField);
  // Five getter-setter pairs, in order: font, size, bold, italic, underline.
  const void* const text[10] = {entryOf(&stringGetter),     entryOf(&tabPanelTextFontSetter),
                                entryOf(&longFieldGetter),  entryOf(&tabPanelTextSizeSetter),
                                entryOf(&byteFieldGetter),  entryOf(&tabPanelBoldSetter),
                                entryOf(&byteFieldGetter),  entryOf(&tabPanelItalicSetter),
                                entryOf(&byteFieldGetter),  entryOf(&tabPanelUnderlineSetter)};
  addTextAttributeProperties(record, text);
  objects::declareEvent(record, "Change", "", "");
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

extern "C" {

void tabPanelCreatePane(Object* panel) {
  // Nothing more is done when makeNativePane fails.
  auto* pane = static_cast<ui::TabPane*>(ui::makeNativePane(panel, new ui::TabPane(panel), "", WC_TABCONTROLA, 0));
  if (!pane) return;
  // Below the controls that lie on its pages.
  SetWindowPos(pane->handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  pane->applyFont();
  // The tabs must exist before the stored Value can select one. Value is then read back, so it
  // holds whatever the control reports. No Change is raised here, because TCM_SETCURSEL sends no
  // notice.
  pane->define(kova::objects::field<KovaString*>(panel, ui::tabDefinitionField));
  SendMessageA(pane->handle, TCM_SETCURSEL, WPARAM(kova::objects::field<int32_t>(panel, ui::tabValueField)), 0);
  kova::objects::field<int32_t>(panel, ui::tabValueField) = pane->current();
}

// Stores the string and, when the pane exists, rebuilds the tabs. The current selection and page
// visibility are not recomputed here.
void tabPanelDefinitionSetter(Object* panel, int32_t, KovaString* definition) {
  if (!panel) return;
  kova::values::assignString(kova::objects::field<KovaString*>(panel, ui::tabDefinitionField), definition);
  if (auto* pane = ui::nativePaneOf<ui::TabPane>(panel)) pane->define(definition);
}

// With a pane, the live selection is returned; before the pane exists, the stored value; for a
// null panel, 0.
int32_t tabPanelValueGetter(Object* panel) {
  if (auto* pane = ui::nativePaneOf<ui::TabPane>(panel)) return pane->current();
  return panel ? kova::objects::field<int32_t>(panel, ui::tabValueField) : 0;
}

// Before the pane exists, the value is only stored for tabPanelCreatePane. Afterwards the tab is
// selected and tabChanged runs, since code selection raises no notice.
void tabPanelValueSetter(Object* panel, int32_t value) {
  if (!panel) return;
  auto* pane = ui::nativePaneOf<ui::TabPane>(panel);
  if (!pane) {
    kova::objects::field<int32_t>(panel, ui::tabValueField) = value;
    return;
  }
  SendMessageA(pane->handle, TCM_SETCURSEL, WPARAM(value), 0);
  pane->tabChanged();
}

// Each setter forwards its field and value; the font setter passes the string pointer as a 32-bit
// word.
void tabPanelTextFontSetter(Object* c, int32_t f, KovaString* v) { ui::setTextAttribute(c, f, uint32_t(uintptr_t(v))); }
void tabPanelTextSizeSetter(Object* c, int32_t f, int32_t v) { ui::setTextAttribute(c, f, uint32_t(v)); }
void tabPanelBoldSetter(Object* c, int32_t f, int32_t v) { ui::setTextAttribute(c, f, uint32_t(v)); }
void tabPanelItalicSetter(Object* c, int32_t f, int32_t v) { ui::setTextAttribute(c, f, uint32_t(v)); }
void tabPanelUnderlineSetter(Object* c, int32_t f, int32_t v) { ui::setTextAttribute(c, f, uint32_t(v)); }

}
