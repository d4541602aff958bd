// The Socket class as compiled code reaches it: one asynchronous TCP
// connection per object, as a client or as a server for a single client.
// Every entry takes the Socket first; a nil Socket does nothing and gives
// 0 or nil.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::devices {

// Socket fields after the object header.
constexpr int32_t socketConnectionField = 24;
constexpr int32_t socketAddressField = 28;      // String
constexpr int32_t socketPortField = 32;         // 32-bit
constexpr int32_t socketLastErrorCodeField = 36;

// Adds the constructor, destructor, members and events to the built-in
// Socket class and lets open sockets keep the main loop waiting.
void registerSocketClass();

}  // namespace kova::devices

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

void SocketConnect(KovaObject* socket);
void socketDirectConnect(KovaObject* socket, KovaString* address, int32_t port);
void SocketListen(KovaObject* socket);
void SocketWrite(KovaObject* socket, KovaString* data);
KovaString* socketRead(KovaObject* socket, int32_t count);
KovaString* SocketReadAll(KovaObject* socket);
KovaString* socketLookahead(KovaObject* socket);
void socketPoll(KovaObject* socket);
void socketClose(KovaObject* socket);
int32_t socketLastErrorCode(KovaObject* socket);
KovaString* socketLocalAddressGetter(KovaObject* socket);
KovaString* socketRemoteAddressGetter(KovaObject* socket);
int32_t socketPPPStatus(KovaObject* socket);
void socketPPPConnect(KovaObject* socket);
void socketPPPDisconnect(KovaObject* socket);
int32_t socketGetEvents(KovaObject* socket);
}
