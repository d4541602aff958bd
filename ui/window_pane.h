// Window panes: the pane of each open application window (a Win32
// top-level "KVWindow" or an MDI child), and the process-wide window state
// the GUI thread keeps. A window pane holds one reference to its Window
// object, and the Window points back to it until the pane is destroyed.
// Every event raised on a window is followed by a look at `closing`, so no
// event reaches a window that its own handler closed.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "objects/object.h"
#include "ui/pane.h"

namespace kova::ui {

// Frame kinds (from the Window's Frame property) that are modal.
bool frameKindIsModal(int32_t frameKind);

class WindowPane final : public Pane {
 public:
  WindowPane(objects::Object* window, int32_t frameKind, objects::Object** referenceVariable);
  ~WindowPane() override;

  // Makes the Win32 window; false when it cannot be made.
  bool create();

  bool handleClick(int32_t x, int32_t y, uint32_t modifiers) override;
  void handleDrag(int32_t x, int32_t y) override;
  void handleMouseMove(int32_t x, int32_t y) override;
  void handleMouseUp(int32_t x, int32_t y) override;
  void activate() override;
  void deactivate() override;
  bool acceptsFocus() override { return true; }
  bool handleKey(const KeyRecord& key) override;
  void close() override;

  void mouseEnter();
  void mouseExit();
  void moved();
  void resized();
  // CancelClose; true when the window may close (and nothing refused).
  bool queryClose();
  // The close sequence that starts with asking CancelClose.
  void requestClose();
  void fillSizeLimits(RECT* dragged, WPARAM edge);
  // GetSizeLimits: the smallest and largest tracking sizes from MinWidth,
  // MinHeight, MaxWidth and MaxHeight (0: no limit); a FullScreen window may
  // grow past the screen by its frame.
  void fillTrackLimits(MINMAXINFO* limits);
  void eraseBackground(HDC context);
  // The focus target on activation: the remembered focus pane if usable,
  // else the first child that accepts the focus, else the window pane.
  Pane* focusTarget();

  objects::Object* window;             // one reference held
  objects::Object** referenceVariable; // the application's implicit-instance variable, or null
  WindowPane* nextWindow = nullptr;
  int32_t frameKind;
  PaneRect outer{};                    // client rectangle in screen or MDI-client coordinates
  bool resizable = true;
  bool isMdiChild = false;
  bool showPending = false;            // shown by the next window pass
  bool sizeChangePending = false;
  bool closing = false;
  bool mouseInside = false;
  bool hasBackColor = false;
  uint32_t backColor = 0xFFFFFF;       // 0x00RRGGBB
  // The window's background as a GDI colour, and a brush of it for the
  // native controls that paint their own background (made on first use,
  // remade when the colour changes, deleted with the pane).
  COLORREF backgroundColour() const;
  HBRUSH controlBackground();
  HBRUSH controlBrush = nullptr;
  COLORREF controlBrushColour = 0;
  Pane* focusPane = nullptr;
  PaneRect beforeFullScreen{};         // the bounds to come back to when FullScreen ends

  // A binder made from the window's description, undone when the window
  // closes so that no binder is left reaching a control that is gone.
  struct Binding {
    objects::Object* binder;        // one reference held
    objects::Object* source;        // borrowed: held by the registry or the part's owner
    objects::Object* destination;
  };
  std::vector<Binding> bindings;
  void unbindAll();

 private:
  void unlinkWindow();
  DWORD style() const;
  DWORD extendedStyle() const;
  void sendToChildren(int32_t code);
  void endControlMouseInside();
};

// Where the drop targets of windows are made and taken away: set by the
// drag-and-drop code, called as each window is made and before it goes.
struct DropHooks {
  void (*attach)(WindowPane* pane) = nullptr;
  void (*detach)(WindowPane* pane) = nullptr;
};
DropHooks& dropHooks();

// ---- process-wide window state (GUI thread only)
WindowPane* windowPanes();                 // newest first
WindowPane* windowPaneOf(HWND window);     // the window pane in an engine window's extra bytes
std::vector<HWND>& modalStack();           // most recent first
HWND firstVisibleModal();
Pane*& focusPane();
Pane*& trackingPane();
// Moves the focus: the old pane loses it, then (unless another pane took it
// meanwhile) the new pane takes it. Null clears the focus.
void moveFocus(Pane* pane);
void startTracking(Pane* pane);
void endTracking(int32_t x, int32_t y);
bool& messagesEnabled();
bool& contextClick();
int32_t& doubleClickIndicator();
uint32_t& modifierWord();
uint32_t modifiersFromKeyState();

// Window panes in the order Windows stacks their windows, frontmost first.
std::vector<WindowPane*> windowsInZOrder();

// The main loop's hooks of this subsystem. loopPass frees the panes of
// closed windows when no event is running, then runs the window pass.
void loopPass();
void windowPass();
void releaseClosedPanes();
// Nested loops of modal windows now running.
int32_t& modalLoopDepth();
bool mouseCaptured();
void pointerPoll();
// Every open window asked CancelClose: false when one refuses.
bool everyWindowMayClose();
// The close sequence of every open window, one at a time.
void closeEveryWindow();

}  // namespace kova::ui
