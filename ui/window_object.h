// The fields of Window and Control objects. Their offsets are published in
// the classes' member tables (stored properties are read and written by
// compiled code through them) and cannot change without a compatibility
// break.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "ui/pane.h"
#include "values/string.h"

namespace kova::ui {

class WindowPane;
struct ControlRegistry;
struct ControlTemplate;

// Window: 24 header bytes, then these.
constexpr int32_t windowVisibleField = 24, windowCloseBoxField = 25, windowGrowIconField = 26,
                  windowZoomIconField = 27;
constexpr int32_t windowPaneField = 28;
constexpr int32_t windowBoundsField = 32;          // PaneRect
constexpr int32_t windowOpenedBoundsField = 40;    // PaneRect, at opening
constexpr int32_t windowResizeBoundsField = 48;    // PaneRect, at the last resize
constexpr int32_t windowTitleField = 56;           // String
constexpr int32_t windowBackdropField = 60;        // Picture
constexpr int32_t windowFrameField = 64, windowPlacementField = 68, windowBackColorField = 72;
constexpr int32_t windowMinWidthField = 76, windowMinHeightField = 78, windowMaxWidthField = 80,
                  windowMaxHeightField = 82;       // 16-bit
constexpr int32_t windowMouseCursorField = 84;     // MouseCursor
constexpr int32_t windowBalloonHelpField = 88;     // String
constexpr int32_t windowHasBackColorField = 92, windowMenuBarVisibleField = 93, windowFullScreenField = 94;
constexpr int32_t windowFloaterProcessField = 96;  // String
constexpr int32_t windowMacProcIdField = 100;
constexpr int32_t windowRegistryField = 104;       // ControlRegistry*
constexpr int32_t windowTemplatesField = 108;      // ControlTemplate*, newest first
constexpr int32_t windowGraphicsField = 112;        // Graphics made on first use
constexpr int32_t windowInstanceBytes = 116;

// Control (and RectControl): 24 header bytes, then these. The fields run
// past the 92 bytes once stated for these classes: their records say 100.
constexpr int32_t controlWindowField = 24;
constexpr int32_t controlRegistryIndexField = 28;  // notInArray unless an array member
constexpr int32_t controlWordField = 32;
constexpr int32_t controlPaneField = 36;
constexpr int32_t controlNameField = 40;           // String
constexpr int32_t controlIndexField = 44;
constexpr int32_t controlTabPanelIndexField = 48;
constexpr int32_t controlVisibleField = 52, controlEnabledField = 53, controlAutoDeactivateField = 54,
                  controlMouseInsideField = 55;
constexpr int32_t controlCreatedField = 56, controlClonedField = 57;
constexpr int32_t controlLockLeftField = 58, controlLockTopField = 59, controlLockRightField = 60,
                  controlLockBottomField = 61;
constexpr int32_t controlBoundsField = 62;         // PaneRect (RectControl)
constexpr int32_t controlWindowPaneField = 72;
constexpr int32_t controlWindowAgainField = 76;
constexpr int32_t controlMouseCursorField = 80;
constexpr int32_t controlBalloonHelpField = 84, controlDisabledBalloonHelpField = 88, controlHelpTagField = 92;
constexpr int32_t controlCanvasField = 96;         // the containing Canvas
constexpr int32_t controlInstanceBytes = 100;

constexpr int32_t notInArray = int32_t(0x80000000);

template <typename T>
T& windowField(objects::Object* window, int32_t offset) { return objects::field<T>(window, offset); }

inline WindowPane*& paneOf(objects::Object* window) { return objects::field<WindowPane*>(window, windowPaneField); }
inline PaneRect& windowBounds(objects::Object* window) { return objects::field<PaneRect>(window, windowBoundsField); }
inline ControlRegistry*& registryOf(objects::Object* window) {
  return objects::field<ControlRegistry*>(window, windowRegistryField);
}
inline Pane*& controlPane(objects::Object* control) { return objects::field<Pane*>(control, controlPaneField); }
inline PaneRect& controlBounds(objects::Object* control) { return objects::field<PaneRect>(control, controlBoundsField); }

// Built-in classes, found once.
bool isControl(const objects::Object* object);
bool isCanvas(const objects::Object* object);
bool isTabPanel(const objects::Object* object);

}  // namespace kova::ui
