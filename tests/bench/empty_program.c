/* The smallest Win32 GUI program: the baseline for the engine's start-up cost. */
#include <windows.h>
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance; (void)previous; (void)commandLine; (void)show;
  return 0;
}
