// The Windows entry of the engine executable: everything the application
// does happens inside the loader's call of the image's entry point.
#include <windows.h>
#include <commctrl.h>

#include "runtime/allocator.h"
#include "runtime/loader.h"
#include "runtime/process.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  using namespace kova::runtime;
  setProcessStart(instance, commandLine);
  InitCommonControls();
  initAllocator();
  switch (loadAndRunImage(instance)) {
    case LoadOutcome::ran: return 0;
    case LoadOutcome::linkFailed: return exitAfterLinkFailure;
    case LoadOutcome::damaged: return exitAfterDamagedImage;
  }
  return 0;
}
