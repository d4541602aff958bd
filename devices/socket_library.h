// The Windows socket library, loaded at run time from "wsock32.dll" and bound
// by name. Every connection object holds one use of it: the first use loads
// it, registers the hidden "KVSocketClass" window class and starts the
// library at version 1.1; the last use lets it go again.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

namespace kova::devices {

constexpr const char* socketWindowClassName = "KVSocketClass";

struct SocketLibrary {
  int (WINAPI* startup)(WORD version, WSADATA* data);
  int (WINAPI* cleanup)();
  SOCKET (WINAPI* open)(int family, int type, int protocol);
  int (WINAPI* close)(SOCKET socket);
  unsigned long (WINAPI* inetAddress)(const char* text);
  int (WINAPI* connect)(SOCKET socket, const sockaddr* address, int length);
  int (WINAPI* bind)(SOCKET socket, const sockaddr* address, int length);
  int (WINAPI* send)(SOCKET socket, const char* bytes, int length, int flags);
  int (WINAPI* receive)(SOCKET socket, char* bytes, int length, int flags);
  int (WINAPI* control)(SOCKET socket, long command, unsigned long* argument);
  hostent* (WINAPI* hostByName)(const char* name);
  int (WINAPI* asyncSelect)(SOCKET socket, HWND window, unsigned message, long events);
  int (WINAPI* lastError)();
  SOCKET (WINAPI* accept)(SOCKET socket, sockaddr* address, int* length);
  int (WINAPI* listen)(SOCKET socket, int backlog);
  int (WINAPI* socketName)(SOCKET socket, sockaddr* address, int* length);
  int (WINAPI* hostName)(char* name, int length);
};

// Takes one use (each connection object holds one) and loads the library
// if it is not loaded yet.
void useSocketLibrary();
// Gives back one use; the last one unloads the library.
void releaseSocketLibrary();
// The library, loaded now if a use holds it and it is not loaded yet; null
// when it cannot be loaded.
const SocketLibrary* socketLibrary();

}  // namespace kova::devices
