// The Socket class: its fields, construction and destruction, and the
// entries that hand each call to the Socket's connection. Invariant: a live
// Socket always owns exactly one connection; Close swaps in a fresh one.
#include "devices/socket_connection.h"
#include "devices/socket_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/main_loop.h"
#include "ui/window_entries.h"

namespace kova::devices {
namespace {

const objects::ValueType stringType{"String"}, integerType{"Integer"};

// A reference to the Connection pointer kept in the Socket's connection field, so callers can both
// read it and replace it.
Connection*& connectionOf(objects::Object* socket) { return objects::field<Connection*>(socket, socketConnectionField); }

// The connection of a live Socket, held for the call; null for nil.
Connection* hold(objects::Object* socket) {
  // The busy count taken here means that a handler which closes the Socket, or drops its last
  // reference to it, during the call only marks the connection released; letGoConnection frees it
  // afterwards.
  if (!socket) return nullptr;
  Connection* connection = connectionOf(socket);
  holdConnection(connection);
  return connection;
}

// Each new Socket gets its own Connection. The Connection joins the global list and takes one use
// of the socket library.
void constructSocket(void* object, objects::ClassRecord*) {
  auto* socket = static_cast<objects::Object*>(object);
  connectionOf(socket) = new Connection(socket);
}

void destroySocket(void* object, objects::ClassRecord*) {
  auto* socket = static_cast<objects::Object*>(object);
  // release frees the connection at once, or only resets it while a notification or entry still
  // holds it. Nulling the field keeps anything later from reaching it through the Socket.
  connectionOf(socket)->release();
  connectionOf(socket) = nullptr;
  values::String*& address = objects::field<values::String*>(socket, socketAddressField);
  values::unlockString(address);
  address = nullptr;
}

template <typename F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

void registerSocketClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("Socket");
  // Registration runs at most once. With no Socket class, or one that already has a constructor,
  // nothing changes.
  if (!record || record->constructor) return;
  record->constructor = constructSocket;
  record->destructor = destroySocket;
  objects::addProperty(record, "Address", &stringType, false, entry(stringGetter), entry(stringSetter),
                       socketAddressField);
  objects::addProperty(record, "Port", &integerType, false, entry(longFieldGetter), entry(longFieldSetter),
                       socketPortField);
  // These read-only properties have no setter and no field (-1), so their getters compute the
  // value.
  objects::addProperty(record, "LastErrorCode", &integerType, false, entry(socketLastErrorCode), nullptr, -1);
  objects::addProperty(record, "LocalAddress", &stringType, false, entry(socketLocalAddressGetter), nullptr, -1);
  objects::addProperty(record, "RemoteAddress", &stringType, false, entry(socketRemoteAddressGetter), nullptr, -1);
  const std::pair<const char*, const void*> methods[] = {
      {"Connect", entry(SocketConnect)},         {"DirectConnect", entry(socketDirectConnect)},
      {"Listen", entry(SocketListen)},           {"Write", entry(SocketWrite)},
      {"Read", entry(socketRead)},               {"ReadAll", entry(SocketReadAll)},
      {"Lookahead", entry(socketLookahead)},     {"Poll", entry(socketPoll)},
      {"Close", entry(socketClose)},             {"PPPStatus", entry(socketPPPStatus)},
      {"PPPConnect", entry(socketPPPConnect)},   {"PPPDisconnect", entry(socketPPPDisconnect)},
      {"GetEvents", entry(socketGetEvents)},
  };
  for (const auto& [name, code] : methods) objects::addMethod(record, name, code, nullptr);
  for (const char* event : {"Connected", "DataAvailable", "Error", "SendComplete"})
    objects::declareEvent(record, event, "", "");
  // The main loop keeps waiting while any connection still has a socket open.
  runtime::loopHooks().socketsOpen = anySocketOpen;
}

}  // namespace kova::devices

namespace devices = kova::devices;
using devices::Connection;

extern "C" {

void SocketConnect(KovaObject* socket) {
  if (!socket) return;
  // Connect is DirectConnect with the Socket's own Address and Port fields.
  socketDirectConnect(socket, kova::objects::field<KovaString*>(socket, devices::socketAddressField),
                      kova::objects::field<int32_t>(socket, devices::socketPortField));
}

void socketDirectConnect(KovaObject* socket, KovaString* address, int32_t port) {
  Connection* connection = devices::hold(socket);
  if (!connection) return;
  // connect may raise Error at once and run the application's handler, which is why the connection
  // is held.
  connection->connect(kova::values::stringCText(address), port);
  devices::letGoConnection(connection);
}

void SocketListen(KovaObject* socket) {
  Connection* connection = devices::hold(socket);
  if (!connection) return;
  connection->listen(kova::objects::field<int32_t>(socket, devices::socketPortField));
  // The port the system chose when the Socket asked for any.
  if (connection->open()) kova::objects::field<int32_t>(socket, devices::socketPortField) = connection->boundPort();
  devices::letGoConnection(connection);
}

void SocketWrite(KovaObject* socket, KovaString* data) {
  Connection* connection = devices::hold(socket);
  if (!connection) return;
  connection->write(kova::values::stringBytes(data), kova::values::stringLength(data));
  devices::letGoConnection(connection);
}

KovaString* socketRead(KovaObject* socket, int32_t count) {
  // Read and ReadAll only copy from the input buffer and run no handler, so they skip holding. A
  // count of 0 or less gives nil.
  return socket ? devices::connectionOf(socket)->read(count) : nullptr;
}

KovaString* SocketReadAll(KovaObject* socket) { return socket ? devices::connectionOf(socket)->readAll() : nullptr; }

KovaString* socketLookahead(KovaObject* socket) {
  // Lookahead first pulls in whatever the network has ready, which can raise Error. It then copies
  // the whole buffer without removing it.
  Connection* connection = devices::hold(socket);
  if (!connection) return nullptr;
  KovaString* data = connection->lookAhead();
  devices::letGoConnection(connection);
  return data;
}

void socketPoll(KovaObject* socket) {
  Connection* connection = devices::hold(socket);
  if (!connection) return;
  connection->poll();
  devices::letGoConnection(connection);
  MSG message;
  // After the connection's work, at most one waiting message of this thread is taken and
  // dispatched. A WM_QUIT message becomes a quit request instead.
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return;
  if (message.message == WM_QUIT) kova::runtime::requestQuit();
  else kova::runtime::dispatchLoopMessage(message);
}

void socketClose(KovaObject* socket) {
  if (!socket) return;
  Connection*& connection = devices::connectionOf(socket);
  // The old connection goes first, so if it was the last one the library may be unloaded and
  // loaded again by the fresh connection, which lets the Socket connect anew.
  connection->release();
  connection = new Connection(socket);
}

int32_t socketLastErrorCode(KovaObject* socket) {
  // raiseError writes this same field, offset 36, on the owning Socket.
  return socket ? kova::objects::field<int32_t>(socket, devices::socketLastErrorCodeField) : 0;
}

// Ignores the Socket: gives the host's first IPv4 address, or 127.0.0.1.
KovaString* socketLocalAddressGetter(KovaObject*) { return devices::localAddressText(); }

KovaString* socketRemoteAddressGetter(KovaObject* socket) {
  // Only a listening Socket that accepted a client has a remote address; otherwise this is nil.
  // The string comes back locked for the caller.
  return socket ? devices::connectionOf(socket)->remoteAddress() : nullptr;
}

// This is the connection state: 0 idle, 1 peer closed, 4 connecting, 5 connected. PPPConnect and
// PPPDisconnect do nothing.
int32_t socketPPPStatus(KovaObject* socket) { return socket ? devices::connectionOf(socket)->state() : 0; }

void socketPPPConnect(KovaObject* socket) {
  if (socket) devices::connectionOf(socket)->pppConnect();
}

void socketPPPDisconnect(KovaObject* socket) {
  if (socket) devices::connectionOf(socket)->pppDisconnect();
}

int32_t socketGetEvents(KovaObject* socket) {
  // Gives the status bits gathered since the last call and clears them. For example, 5 means it
  // connected and data arrived; 8 means the output buffer emptied.
  return socket ? int32_t(devices::connectionOf(socket)->takeStatus()) : 0;
}

}  // extern "C"
