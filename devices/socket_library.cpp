// Loading and releasing "wsock32.dll". Invariants: `uses` counts the live
// connection objects; the entry table is complete whenever `loaded` is set,
// and the library is started and its window class registered exactly while
// it is loaded.
#include "devices/socket_library.h"

#include "devices/socket_connection.h"
#include "runtime/process.h"

namespace kova::devices {
namespace {

constexpr WORD requestedVersion = MAKEWORD(1, 1);

// In the order of the fields of SocketLibrary.
const char* const entryNames[] = {
    "WSAStartup", "WSACleanup", "socket", "closesocket", "inet_addr", "connect", "bind", "send", "recv",
    "ioctlsocket", "gethostbyname", "WSAAsyncSelect", "WSAGetLastError", "accept", "listen", "getsockname",
    "gethostname",
};
static_assert(sizeof(SocketLibrary) == sizeof entryNames / sizeof entryNames[0] * sizeof(void*));

HMODULE module = nullptr;
bool loaded = false;
int32_t uses = 0;
SocketLibrary library;

bool load() {
  module = LoadLibraryA("wsock32.dll");
  if (!module) return false;
  auto* entries = reinterpret_cast<FARPROC*>(&library);
  for (const char* name : entryNames) {
    *entries = GetProcAddress(module, name);
    if (!*entries++) {
      FreeLibrary(module);
      module = nullptr;
      return false;
    }
  }
  WSADATA data;
  if (library.startup(requestedVersion, &data) != 0) {
    FreeLibrary(module);
    module = nullptr;
    return false;
  }
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = socketWindowProcedure;
  windowClass.cbWndExtra = sizeof(void*);
  windowClass.hInstance = runtime::instanceHandle();
  windowClass.lpszClassName = socketWindowClassName;
  RegisterClassA(&windowClass);
  loaded = true;
  return true;
}

}  // namespace

void useSocketLibrary() {
  if (uses++ == 0 && !loaded) load();
}

const SocketLibrary* socketLibrary() { return loaded || (uses > 0 && load()) ? &library : nullptr; }

void releaseSocketLibrary() {
  if (uses <= 0 || --uses > 0 || !loaded) return;
  library.cleanup();
  UnregisterClassA(socketWindowClassName, runtime::instanceHandle());
  FreeLibrary(module);
  module = nullptr;
  loaded = false;
}

}  // namespace kova::devices
