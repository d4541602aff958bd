// Socket connections: connecting, listening for one client, the buffers, the
// notifications of the hidden window and the events they raise. Invariants:
// a connection has a window exactly while it has a socket; the status word
// and the pending flags only gain bits from notifications and writes; a
// handler may release the connection (Close, or the last reference to its
// Socket), after which nothing but the freeing touches it.
#include "devices/socket_connection.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "devices/socket_library.h"
#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "runtime/compiled_call.h"
#include "runtime/process.h"

namespace kova::devices {
namespace {

constexpr UINT notificationMessage = WM_USER;   // 1024
constexpr UINT deliverMessage = WM_USER + 1;     // fire the pending events
constexpr long clientEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;   // 51
constexpr long serverEvents = clientEvents | FD_ACCEPT;                      // 59
constexpr UINT_PTR timeoutTimer = 1;
constexpr UINT connectTimeoutMs = 30000;
constexpr int listenBacklog = 1;
constexpr int32_t socketLastErrorField = 36;
constexpr char loopbackText[] = "127.0.0.1";
constexpr int32_t highestPort = 65535;
// Received bytes are taken in pieces of at most this size.
constexpr unsigned long receivePiece = 1 << 20;

const char* const eventNames[] = {"Connected", "Error", "DataAvailable", "SendComplete"};

Connection* connections = nullptr;

uint16_t networkOrder(uint16_t port) { return uint16_t((port >> 8) | (port << 8)); }

values::String* dottedText(const uint8_t* bytes) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return values::makeString(text, length);
}

// Grows a buffer by `count` bytes (copied, or zero when `bytes` is null);
// false, with the buffer unchanged, when memory runs out.
bool appendBytes(std::string& buffer, const char* bytes, size_t count) {
  try {
    if (bytes) buffer.append(bytes, count);
    else buffer.resize(buffer.size() + count);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Connection::Connection(objects::Object* owner) : owner_(owner) {
  useSocketLibrary();
  next_ = connections;
  if (connections) connections->previous_ = this;
  connections = this;
}

Connection::~Connection() {
  reset(false);
  values::unlockString(remote_);
  if (previous_) previous_->next_ = next_;
  else connections = next_;
  if (next_) next_->previous_ = previous_;
  releaseSocketLibrary();
}

void Connection::release() {
  owner_ = nullptr;
  if (busy_ > 0) {
    released_ = true;
    reset(false);
    return;
  }
  delete this;
}

void holdConnection(Connection* connection) { ++connection->busy_; }

void letGoConnection(Connection* connection) {
  if (--connection->busy_ == 0 && connection->released_) delete connection;
}

// Steps common to connecting and listening: clear the status, find the
// library, drop what the previous attempt left and open a stream socket.
bool Connection::startAttempt() {
  ++attempts_;
  status_ = 0;
  if (!socketLibrary()) {
    raiseError(socketLibraryError);
    return false;
  }
  reset(false);
  values::unlockString(remote_);
  remote_ = nullptr;
  return openSocket();
}

bool Connection::openSocket() {
  socket_ = socketLibrary()->open(AF_INET, SOCK_STREAM, 0);
  if (socket_ != INVALID_SOCKET) return true;
  raiseError(socketLibraryError);
  return false;
}

bool Connection::createWindow(long events) {
  window_ = CreateWindowExA(0, socketWindowClassName, nullptr, 0, 0, 0, 1, 1, nullptr, nullptr,
                            runtime::instanceHandle(), nullptr);
  if (!window_) return false;
  SetWindowLongPtrA(window_, 0, LONG_PTR(this));
  return socketLibrary()->asyncSelect(socket_, window_, notificationMessage, events) == 0;
}

void Connection::connect(const char* address, int32_t port) {
  if (!startAttempt()) return;
  if (port < 0 || port > highestPort) {
    raiseError(socketConnectError);
    return;
  }
  const SocketLibrary& library = *socketLibrary();
  address_ = {};
  address_.sin_family = AF_INET;
  address_.sin_port = networkOrder(uint16_t(port));
  address_.sin_addr.s_addr = library.inetAddress(address);
  if (address_.sin_addr.s_addr == INADDR_NONE) {
    hostent* host = library.hostByName(address);
    if (!host || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0]) {
      raiseError(socketConnectError);
      return;
    }
    std::memcpy(&address_.sin_addr, host->h_addr_list[0], 4);
  }
  if (!createWindow(clientEvents)) {
    raiseError(socketLibraryError);
    return;
  }
  state_ = socketConnecting;
  timer_ = SetTimer(window_, timeoutTimer, connectTimeoutMs, nullptr);
  if (library.connect(socket_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0 &&
      library.lastError() != WSAEWOULDBLOCK)
    raiseError(socketConnectError);
}

void Connection::listen(int32_t port) {
  if (!startAttempt()) return;
  if (port < 0 || port > highestPort) {
    raiseError(socketConnectError);
    return;
  }
  const SocketLibrary& library = *socketLibrary();
  address_ = {};
  address_.sin_family = AF_INET;
  address_.sin_port = networkOrder(uint16_t(port));
  address_.sin_addr.s_addr = INADDR_ANY;
  if (library.bind(socket_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
    raiseError(socketConnectError);
    return;
  }
  // Port 0 lets the system choose: the Socket learns the port it got.
  sockaddr_in bound{};
  int length = sizeof bound;
  boundPort_ = port;
  if (library.socketName(socket_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    boundPort_ = networkOrder(bound.sin_port);
  if (!createWindow(serverEvents)) {
    raiseError(socketLibraryError);
    return;
  }
  if (library.listen(socket_, listenBacklog) != 0) raiseError(socketConnectError);
}

void Connection::write(const uint8_t* bytes, int32_t length) {
  if (length > 0 && !appendBytes(output_, reinterpret_cast<const char*>(bytes), size_t(length))) {
    raiseError(socketClosedError);   // the data cannot be queued: it is not sent
    return;
  }
  sendOutput();
  // A buffer emptied here brings no notification of its own: SendComplete
  // is delivered from the loop all the same.
  if (pending_[pendingSent] && window_) PostMessageA(window_, deliverMessage, 0, 0);
}

// Sends until the buffer is empty or the network would block: a send that
// takes only part of the buffer does not by itself bring a later write
// notification, a would-block result does.
void Connection::sendOutput() {
  if (socket_ == INVALID_SOCKET || !connected_ || outputStart_ >= output_.size()) return;
  const SocketLibrary& library = *socketLibrary();
  while (outputStart_ < output_.size()) {
    size_t waiting = output_.size() - outputStart_;
    int offered = waiting > size_t(INT32_MAX) ? INT32_MAX : int(waiting);
    int sent = library.send(socket_, output_.data() + outputStart_, offered, 0);
    if (sent == SOCKET_ERROR) {
      if (library.lastError() != WSAEWOULDBLOCK) raiseError(socketClosedError);
      else if (outputStart_ > output_.size() / 2) {
        // Keep the unsent tail from trailing a long consumed front.
        output_.erase(0, outputStart_);
        outputStart_ = 0;
      }
      return;
    }
    if (sent <= 0) return;
    outputStart_ += size_t(sent);
  }
  output_.clear();
  outputStart_ = 0;
  status_ |= statusOutputEmptied;
  pending_[pendingSent] = true;
}

// Appends everything the network has ready to the input buffer.
void Connection::receiveReady() {
  if (socket_ == INVALID_SOCKET || !connected_) return;
  const SocketLibrary& library = *socketLibrary();
  for (;;) {
    unsigned long ready = 0;
    if (library.control(socket_, FIONREAD, &ready) != 0 || ready == 0) return;
    if (ready > receivePiece) ready = receivePiece;
    size_t before = input_.size();
    if (!appendBytes(input_, nullptr, ready)) {
      raiseError(socketReceiveError, true);
      return;
    }
    int received = library.receive(socket_, input_.data() + before, int(ready), 0);
    if (received == SOCKET_ERROR) {
      input_.resize(before);
      if (library.lastError() != WSAEWOULDBLOCK) raiseError(socketReceiveError, true);
      return;
    }
    input_.resize(before + size_t(received > 0 ? received : 0));
    if (received <= 0) return;
    status_ |= statusDataReceived;
    pending_[pendingData] = true;
  }
}

values::String* Connection::takeInput(size_t count, bool remove) {
  size_t available = input_.size() - inputStart_;
  if (count > available) count = available;
  if (count == 0) return nullptr;
  if (count > size_t(INT32_MAX)) count = INT32_MAX;
  values::String* taken = values::makeString(input_.data() + inputStart_, int32_t(count));
  if (!taken || !remove) return taken;   // nothing is lost when no String could be made
  inputStart_ += count;
  if (inputStart_ == input_.size()) {
    input_.clear();
    inputStart_ = 0;
  } else if (inputStart_ > input_.size() / 2) {
    input_.erase(0, inputStart_);
    inputStart_ = 0;
  }
  return taken;
}

values::String* Connection::read(int32_t count) { return count > 0 ? takeInput(size_t(count), true) : nullptr; }

values::String* Connection::readAll() { return takeInput(input_.size(), true); }

values::String* Connection::lookAhead() {
  receiveReady();
  return takeInput(input_.size(), false);
}

void Connection::poll() {
  uint32_t attempt = attempts_;
  sendOutput();
  if (released_ || attempt != attempts_) return;
  receiveReady();
  if (released_ || attempt != attempts_) return;
  fireEvents();
}

uint32_t Connection::takeStatus() {
  uint32_t status = status_;
  status_ = 0;
  return status;
}

values::String* Connection::remoteAddress() const {
  values::lockString(remote_);
  return remote_;
}

// Calls the handler of each pending event, in order, each flag cleared
// before its handler runs. The Socket is held across each call: a handler
// may drop its last reference.
void Connection::fireEvents() {
  for (int32_t event = 0; event < pendingCount; ++event) {
    if (released_ || !owner_) return;
    if (!pending_[event]) continue;
    pending_[event] = false;
    objects::Object* socket = owner_;
    const void* code =
        objects::findEventHandler(socket, objects::findEventDeclaration(socket->classRecord, eventNames[event]));
    if (!code) continue;
    objects::lockObject(socket);
    runtime::callCompiledWords(code, socket);
    objects::unlockObject(socket);
  }
}

// The error event, then the reset, unless a handler has started a new
// attempt or released the connection meanwhile.
void Connection::raiseError(int32_t code, bool keepInput) {
  uint32_t attempt = attempts_;
  pending_[pendingError] = true;
  lastError_ = code;
  if (owner_) objects::field<int32_t>(owner_, socketLastErrorField) = code;
  fireEvents();
  if (!released_ && attempt == attempts_) reset(keepInput);
}

// Input already received stays readable after a reset that ends a
// connection the peer closed or broke.
void Connection::reset(bool keepInput) {
  if (!keepInput) {
    input_.clear();
    inputStart_ = 0;
  }
  output_.clear();
  outputStart_ = 0;
  state_ = socketIdle;
  connected_ = false;
  if (socket_ != INVALID_SOCKET) {
    if (const SocketLibrary* library = socketLibrary()) library->close(socket_);
    socket_ = INVALID_SOCKET;
  }
  if (window_) {
    if (timer_) KillTimer(window_, timeoutTimer);
    SetWindowLongPtrA(window_, 0, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
  timer_ = 0;
}

void Connection::markConnected() {
  state_ = socketConnected;
  connected_ = true;
  status_ |= statusConnected;
  pending_[pendingConnected] = true;
  if (timer_) KillTimer(window_, timeoutTimer);
  timer_ = 0;
}

void Connection::accepted() {
  const SocketLibrary& library = *socketLibrary();
  int length = sizeof address_;
  SOCKET client = library.accept(socket_, reinterpret_cast<sockaddr*>(&address_), &length);
  if (client == INVALID_SOCKET) {
    raiseError(socketConnectError);
    return;
  }
  // One connection per Socket: the listening socket makes way for the client.
  library.close(socket_);
  socket_ = client;
  library.asyncSelect(socket_, window_, notificationMessage, clientEvents);
  values::unlockString(remote_);
  remote_ = dottedText(reinterpret_cast<const uint8_t*>(&address_.sin_addr));
  markConnected();
  sendOutput();
}

void Connection::notify(WPARAM socket, LPARAM event) {
  if (SOCKET(socket) != socket_) return;   // left over from a socket already closed
  uint32_t attempt = attempts_;
  switch (WSAGETSELECTEVENT(event)) {
    case FD_READ:
      receiveReady();
      break;
    case FD_WRITE:
      sendOutput();
      break;
    case FD_ACCEPT:
      if (state_ == socketConnected) return;
      accepted();
      break;
    case FD_CONNECT:
      if (WSAGETSELECTERROR(event) != 0) {   // refused or unreachable
        raiseError(socketConnectError);
        return;
      }
      markConnected();
      // Data written while connecting goes now: the write notification may
      // have come before this one.
      sendOutput();
      break;
    case FD_CLOSE:
      // What arrived before the close is delivered first.
      receiveReady();
      if (released_ || attempt != attempts_) return;
      fireEvents();
      if (released_ || attempt != attempts_) return;
      state_ = socketPeerClosed;
      raiseError(socketClosedError, true);
      return;
    default:
      return;
  }
  if (released_ || attempt != attempts_) return;
  fireEvents();
}

void Connection::deliverPending() { fireEvents(); }

void Connection::timedOut() {
  if (timer_) KillTimer(window_, timeoutTimer);
  timer_ = 0;
  if (socket_ != INVALID_SOCKET && state_ == socketConnecting) raiseError(socketConnectError);
}

LRESULT CALLBACK socketWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* connection = reinterpret_cast<Connection*>(GetWindowLongPtrA(window, 0));
  bool ours = connection && (message == notificationMessage || message == deliverMessage ||
                             (message == WM_TIMER && wParam == timeoutTimer));
  if (!ours) return DefWindowProcA(window, message, wParam, lParam);
  holdConnection(connection);
  if (message == notificationMessage) connection->notify(wParam, lParam);
  else if (message == deliverMessage) connection->deliverPending();
  else connection->timedOut();
  letGoConnection(connection);
  return 0;
}

bool anySocketOpen() {
  for (Connection* connection = connections; connection; connection = connection->next_)
    if (connection->open()) return true;
  return false;
}

values::String* localAddressText() {
  const SocketLibrary* library = socketLibrary();
  char name[256] = {};
  if (library && library->hostName(name, sizeof name - 1) == 0) {
    hostent* host = library->hostByName(name);
    if (host && host->h_length == 4 && host->h_addr_list && host->h_addr_list[0])
      return dottedText(reinterpret_cast<const uint8_t*>(host->h_addr_list[0]));
  }
  return values::makeCString(loopbackText);
}

}  // namespace kova::devices
