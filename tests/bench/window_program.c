/* The plain Win32 baselines of the window benchmark, one window class and a
 * window procedure that does nothing the system would not do by itself.
 *   window_program create N   creates, shows and destroys N windows and exits
 *                             with the performance-counter ticks they took
 *   window_program mouse      shows one window with a 400 x 300 client area
 *                             at (110, 150), counts WM_MOUSEMOVE and exits
 *                             with the count when it is closed */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

static DWORD mouseMoves;

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      ++mouseMoves;
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

static HWND makeWindow(HINSTANCE instance) {
  RECT outer = {110, 150, 510, 450};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
  return CreateWindowExA(0, "PlainWindow", "Plain window", WS_OVERLAPPEDWINDOW, outer.left, outer.top,
                         outer.right - outer.left, outer.bottom - outer.top, NULL, NULL, instance, NULL);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  WNDCLASSA windowClass;
  (void)previous;
  (void)show;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
  windowClass.lpszClassName = "PlainWindow";
  if (!RegisterClassA(&windowClass)) return -1;

  if (strncmp(commandLine, "create ", 7) == 0) {
    int count = atoi(commandLine + 7), i;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (i = 0; i < count; ++i) {
      HWND window = makeWindow(instance);
      if (!window) return -1;
      ShowWindow(window, SW_SHOWNORMAL);
      BringWindowToTop(window);
      DestroyWindow(window);
    }
    QueryPerformanceCounter(&end);
    return (int)(end.QuadPart - start.QuadPart);
  }
  if (strcmp(commandLine, "mouse") == 0) {
    MSG message;
    HWND window = makeWindow(instance);
    if (!window) return -1;
    ShowWindow(window, SW_SHOWNORMAL);
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    return (int)mouseMoves;
  }
  return -2;
}
