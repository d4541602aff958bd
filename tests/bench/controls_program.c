/* The plain Win32 baseline of the controls benchmark.
 *   controls_program N   creates a hidden top-level window with the same 50
 *                        native controls as the engine's bench window (ten
 *                        each of buttons, check boxes, combo boxes, trackbars
 *                        and scroll bars, with their captions, rows and
 *                        ranges), destroys it, N times, and exits with the
 *                        performance-counter ticks that took */
#include <windows.h>
#include <commctrl.h>
#include <stdlib.h>

#define KINDS 5
#define PER_KIND 10

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

static void makeControls(HWND window, HINSTANCE instance) {
  static const char* const classes[KINDS] = {"BUTTON", "BUTTON", "COMBOBOX", TRACKBAR_CLASSA, "SCROLLBAR"};
  static const DWORD styles[KINDS] = {BS_PUSHBUTTON, BS_NOTIFY | BS_CHECKBOX, WS_VSCROLL | CBS_DROPDOWNLIST,
                                      TBS_NOTICKS, SBS_HORZ};
  int kind, i;
  for (kind = 0; kind < KINDS; ++kind)
    for (i = 0; i < PER_KIND; ++i) {
      int height = kind == 2 ? 224 : 24;
      HWND control = CreateWindowExA(0, classes[kind], kind < 2 ? "Caption" : "", styles[kind] | WS_CHILD | WS_VISIBLE,
                                     10 + 110 * kind, 10 + 30 * i, 100, height, window, NULL, instance, NULL);
      if (kind == 2) {
        SendMessageA(control, CB_ADDSTRING, 0, (LPARAM) "One");
        SendMessageA(control, CB_ADDSTRING, 0, (LPARAM) "Two");
        SendMessageA(control, CB_SETCURSEL, 0, 0);
      } else if (kind == 3) {
        SendMessageA(control, TBM_SETRANGEMIN, FALSE, 0);
        SendMessageA(control, TBM_SETRANGEMAX, FALSE, 10);
        SendMessageA(control, TBM_SETPOS, TRUE, 5);
      } else if (kind == 4) {
        SetScrollRange(control, SB_CTL, 0, 10, FALSE);
        SetScrollPos(control, SB_CTL, 5, TRUE);
      }
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  WNDCLASSA windowClass;
  LARGE_INTEGER start, end;
  int count = atoi(commandLine), n;
  (void)previous;
  (void)show;
  InitCommonControls();
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "PlainWindow";
  if (!RegisterClassA(&windowClass) || count <= 0) return -1;
  QueryPerformanceCounter(&start);
  for (n = 0; n < count; ++n) {
    HWND window = CreateWindowExA(0, "PlainWindow", "Plain window", WS_OVERLAPPEDWINDOW, 100, 100, 600, 360, NULL,
                                  NULL, instance, NULL);
    if (!window) return -1;
    makeControls(window, instance);
    DestroyWindow(window);
  }
  QueryPerformanceCounter(&end);
  return (int)(end.QuadPart - start.QuadPart);
}
