// A socket connection: the engine object behind each Socket, holding one TCP
// socket, its buffers and its hidden notification window. Windows socket
// notifications and the connection time-out arrive as messages to that
// window and become the Socket's Connected, Error, DataAvailable and
// SendComplete events. Every connection is on one global list.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "objects/object.h"
#include "values/string.h"

namespace kova::devices {

// Error codes the application reads from LastErrorCode.
constexpr int32_t socketLibraryError = 100;     // no library, or no socket
constexpr int32_t socketConnectError = 101;     // lookup, refused, time-out, accept, bind or listen
constexpr int32_t socketClosedError = 102;      // the peer closed, or sending failed
constexpr int32_t socketReceiveError = 104;

// Connection states.
constexpr int32_t socketIdle = 0, socketPeerClosed = 1, socketConnecting = 4, socketConnected = 5;

// Bits of the status word.
constexpr uint32_t statusConnected = 1, statusDataReceived = 4, statusOutputEmptied = 8;

class Connection {
 public:
  // `owner` is the Socket object (not counted): it receives the events and
  // its LastErrorCode field follows the connection's.
  explicit Connection(objects::Object* owner);

  // The operations, in slot order; destroy is `release`.
  virtual void connect(const char* address, int32_t port);
  virtual void listen(int32_t port);
  virtual void write(const uint8_t* bytes, int32_t length);
  virtual values::String* read(int32_t count);
  virtual values::String* readAll();
  virtual values::String* lookAhead();
  virtual void poll();
  virtual int32_t state() const { return state_; }
  virtual void pppConnect() {}
  virtual void pppDisconnect() {}
  virtual uint32_t takeStatus();
  virtual values::String* remoteAddress() const;

  // Closes everything and frees the connection, at once or, while one of
  // its own notifications or entries is still at work, when that returns.
  void release();
  int32_t lastError() const { return lastError_; }
  // The port the listening socket was bound to (meaningful after listen).
  int32_t boundPort() const { return boundPort_; }
  bool open() const { return socket_ != INVALID_SOCKET; }

  void notify(WPARAM socket, LPARAM event);
  void timedOut();
  void deliverPending();

 private:
  enum Pending { pendingConnected, pendingError, pendingData, pendingSent, pendingCount };
  virtual ~Connection();
  friend void holdConnection(Connection*);
  friend void letGoConnection(Connection*);
  friend bool anySocketOpen();

  bool startAttempt();
  bool openSocket();
  bool createWindow(long events);
  void reset(bool keepInput);
  void sendOutput();
  void receiveReady();
  void fireEvents();
  void raiseError(int32_t code, bool keepInput = false);
  void accepted();
  void markConnected();
  values::String* takeInput(size_t count, bool remove);

  objects::Object* owner_;
  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in address_{};
  std::string input_, output_;
  size_t inputStart_ = 0, outputStart_ = 0;   // bytes at the front already taken
  values::String* remote_ = nullptr;
  HWND window_ = nullptr;
  UINT_PTR timer_ = 0;
  int32_t lastError_ = 0;
  uint32_t status_ = 0;
  bool connected_ = false;
  bool pending_[pendingCount] = {};
  int32_t state_ = socketIdle;
  int32_t boundPort_ = 0;
  // Counts connect and listen calls, so that a handler that starts a new
  // attempt from an Error event keeps it.
  uint32_t attempts_ = 0;
  int32_t busy_ = 0;      // notifications and entries at work on this connection
  bool released_ = false;
  Connection* next_ = nullptr;
  Connection* previous_ = nullptr;
};

// Bracket everything that works on a connection and may run the
// application's handlers: a connection released meanwhile is freed when the
// last holder lets go. Plain calls, not a guard object: a handler's
// exception leaves the engine's frames without unwinding them.
void holdConnection(Connection* connection);
void letGoConnection(Connection* connection);

LRESULT CALLBACK socketWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True while any connection has a socket open (connecting, listening or
// connected): notifications may still arrive.
bool anySocketOpen();

// This machine's first address in dotted decimal, or 127.0.0.1.
values::String* localAddressText();

}  // namespace kova::devices
