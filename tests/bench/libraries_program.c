/* The empty program plus the system libraries and set-up calls every engine
   start makes: common controls and OLE. The baseline for the engine's own
   share of its start-up cost. */
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance; (void)previous; (void)commandLine; (void)show;
  InitCommonControls();
  /* A call into gdi32 keeps it among the imports rather than a side load of user32. */
  GetStockObject(WHITE_BRUSH);
  if (FAILED(OleInitialize(NULL))) return 1;
  OleUninitialize();
  return 0;
}
