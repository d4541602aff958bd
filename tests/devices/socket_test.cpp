// Sockets over loopback, against peers that are not the engine: the test's
// own Winsock sockets on helper threads. The engine acts as client and as
// single-client server; entries are reached through linked call sites, the
// events through handlers of a Socket subclass run from the main loop (or
// from socketPoll). Last, a kit-built application without windows talks to
// a peer and records its events into its exit code.
#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "devices/socket_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "objects/dispatch.h"
#include "runtime/allocator.h"
#include "runtime/exports.h"
#include "runtime/main_loop.h"
#include "tests/support/driver.h"
#include "tests/support/linked_calls.h"
#include "tools/kit/kit.h"
#include "ui/window_classes.h"
#include "values/string.h"

using namespace kova::objects;
using kova::values::String;

namespace {

// Both limits are 15 s. eventLimitMs bounds each pumpUntil wait and the direct poll loop.
// peerTimeoutMs is set as the receive and send timeout on the test's own sockets, so a peer thread
// that waits on a silent engine gets a failed recv or send instead of hanging the run.
constexpr DWORD eventLimitMs = 15000;
constexpr DWORD peerTimeoutMs = 15000;
// 10 * 1024 * 1024 = 10,485,760 bytes, far more than the socket buffers hold, so a transfer of
// this size cannot finish in one send.
constexpr int32_t bigTransfer = 10 * 1024 * 1024;
// Values that socketPPPStatus returns in these tests: idle before a connection and after any close
// or failure, connecting between SocketConnect and Connected, connected once a peer is attached.
constexpr int32_t stateIdle = 0, stateConnecting = 4, stateConnected = 5;
// LastErrorCode values: connectFailed when a connect or listen cannot start, peerClosed when the
// other end closes or resets an established connection.
constexpr int32_t connectFailed = 101, peerClosed = 102;

// Bytes with zeros and every other value in them.
std::string pattern(int32_t length) {
  std::string bytes(size_t(length), '\0');
  // The byte is (i*7 + i/251) & 0xFF. For i = 0..4 this gives 0, 7, 14, 21, 28, and at i = 251 it
  // gives (1757 + 1) & 0xFF = 222. The i/251 term shifts the cycle every 251 bytes, so a chunk
  // that is dropped, repeated or misplaced inside a long transfer changes the bytes.
  for (int32_t i = 0; i < length; ++i) bytes[size_t(i)] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// ---------------------------------------------------------------- the peer
struct WinsockSession {
  WinsockSession() {
    WSADATA data;
    // This is a namespace-scope object, so Winsock 2.2 is started during static initialisation,
    // before any test makes a socket.
    WSAStartup(MAKEWORD(2, 2), &data);
  }
} winsock;

// Every socket the test itself creates goes through here, so its blocking calls time out after
// peerTimeoutMs.
SOCKET blockingSocket() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  DWORD timeout = peerTimeoutMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  return s;
}

sockaddr_in loopback(int32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  // Port 0 asks the system to choose a free port when the address is bound.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listening socket on a port the system picked.
struct Listener {
  SOCKET socket = blockingSocket();
  int32_t port = 0;
  // listen runs in the constructor, so a connect that the engine makes before accept() is called
  // already completes from the backlog of 4.
  Listener() {
    sockaddr_in address = loopback(0);
    bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket, 4);
    int length = sizeof address;
    // bind was given port 0, so getsockname is the only way to learn the port the system assigned.
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { closesocket(socket); }
  // This blocks until a client arrives. Only the accepted socket gets the receive timeout.
  SOCKET accept() {
    SOCKET client = ::accept(socket, nullptr, nullptr);
    DWORD timeout = peerTimeoutMs;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    return client;
  }
};

SOCKET connectTo(int32_t port) {
  SOCKET s = blockingSocket();
  sockaddr_in address = loopback(port);
  // A refused connect gives INVALID_SOCKET. The server test relies on this to see that the engine
  // turned away a second client.
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Reads until `count` bytes came or the peer closed or timed out.
std::string receiveBytes(SOCKET s, size_t count) {
  std::string bytes;
  char piece[65536];
  while (bytes.size() < count) {
    // Each recv asks for at most the number of bytes still missing, so the result never holds more
    // than count bytes. A return of 0 (orderly close) or -1 (error or timeout) ends the loop
    // early, and the caller gets a short string.
    int got = recv(s, piece, int(std::min(sizeof piece, count - bytes.size())), 0);
    if (got <= 0) break;
    bytes.append(piece, size_t(got));
  }
  return bytes;
}

bool sendBytes(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may accept only part of the buffer, so the loop continues from the first unsent byte.
    // Any failure or timeout gives false.
    int put = send(s, bytes.data() + sent, int(bytes.size() - sent), 0);
    if (put <= 0) return false;
    sent += size_t(put);
  }
  return true;
}

// ---------------------------------------------------------------- the engine side
const kova::test::LinkedCalls& calls() {
  // Each export name is paired with the number of arguments the tests pass to it through
  // calls().word or calls().object. The function-local static is built on first use, and
  // SetUpTestSuite calls it only after the classes are registered.
  static const kova::test::LinkedCalls instance({
      {"SocketConnect", 1},      {"SocketListen", 1},       {"SocketWrite", 2},
      {"socketRead", 2},         {"SocketReadAll", 1},      {"socketLookahead", 1},
      {"socketPoll", 1},         {"socketClose", 1},        {"socketLastErrorCode", 1},
      {"socketPPPStatus", 1},    {"socketGetEvents", 1},    {"socketRemoteAddressGetter", 1},
      {"socketLocalAddressGetter", 1}, {"stringSetter", 3}, {"longFieldSetter", 3},
      {"longFieldGetter", 2},    {"pluginSocketRead", 2},
  });
  return instance;
}

// Offsets of the Socket's address and port fields, as given to stringSetter, longFieldSetter and
// longFieldGetter. The kit-built application below uses them too.
constexpr int32_t addressField = 28, portField = 32;

// A String result of a linked call, taken over as text.
std::string text(uint32_t word) {
  auto* s = reinterpret_cast<String*>(uintptr_t(word));
  // Copying with an explicit length keeps embedded zero bytes. unlockString then releases the
  // reference that the call returned, so each String result has to pass through here exactly once,
  // or TearDown reports leaked bytes.
  std::string bytes(reinterpret_cast<const char*>(kova::values::stringBytes(s)), size_t(kova::values::stringLength(s)));
  kova::values::unlockString(s);
  return bytes;
}

void write(Object* socket, const std::string& bytes) {
  // The test drops its own reference right after the write. The client test writes before the
  // connection exists and still sees every byte arrive, so the written data outlives this unlock.
  String* data = kova::values::makeString(bytes.data(), int32_t(bytes.size()));
  calls().word("SocketWrite", socket, data);
  kova::values::unlockString(data);
}

void setAddress(Object* socket, const char* address, int32_t port) {
  String* s = kova::values::makeCString(address);
  calls().word("stringSetter", socket, addressField, s);
  kova::values::unlockString(s);
  calls().word("longFieldSetter", socket, portField, port);
}

int32_t state(Object* socket) { return int32_t(calls().word("socketPPPStatus", socket)); }
int32_t lastError(Object* socket) { return int32_t(calls().word("socketLastErrorCode", socket)); }

// What the handlers saw: one letter per event (C, E, D, S) and the data
// DataAvailable read.
struct Journal {
  std::string events, received;
  // -1 means the Error handler never ran.
  int32_t errorCode = -1;    // LastErrorCode as the Error handler saw it
  int32_t errorState = -1;   // the state inside the Error handler
  // While this is true, DataAvailable drains the input into received. The server test turns it off
  // so that the application's own reads can be checked.
  bool readInHandler = true;
  bool closeOnData = false;  // DataAvailable closes its socket
  bool dropOnData = false;   // DataAvailable releases the test's reference
} journal;

void onConnected(Object*) { journal.events += 'C'; }
void onError(Object* socket) {
  journal.events += 'E';
  journal.errorCode = lastError(socket);
  journal.errorState = state(socket);
}
void onDataAvailable(Object* socket) {
  journal.events += 'D';
  // SocketReadAll hands back a String that text() releases, so every event in every test consumes
  // the whole input.
  if (journal.readInHandler) journal.received += text(calls().word("SocketReadAll", socket));
  if (journal.closeOnData) calls().word("socketClose", socket);
  // The flag clears itself, so only the first DataAvailable gives up the reference. unlockObject
  // drops the test's only reference, and the test then expects the engine's end of the connection
  // to be closed.
  if (journal.dropOnData) {
    journal.dropOnData = false;
    unlockObject(socket);
  }
}
void onSendComplete(Object*) { journal.events += 'S'; }

ClassRecord* recordingSocket = nullptr;

class SocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerBuiltinClasses();
    kova::devices::registerSocketClass();
    kova::ui::registerWindowClasses();
    calls();
    // The guard makes sure the subclass and its four handlers are created only once, even if the
    // suite setup runs again.
    if (!recordingSocket) {
      recordingSocket = newClassRecord("RecordingSocket");
      recordingSocket->superclass = findBuiltinClass("Socket");
      // The subclass adds no fields, so its instances are exactly as large as a Socket.
      recordingSocket->instanceSize = recordingSocket->superclass->instanceSize;
      const std::pair<const char*, const void*> handlers[] = {
          {"Connected", reinterpret_cast<const void*>(&onConnected)},
          {"Error", reinterpret_cast<const void*>(&onError)},
          {"DataAvailable", reinterpret_cast<const void*>(&onDataAvailable)},
          {"SendComplete", reinterpret_cast<const void*>(&onSendComplete)},
      };
      for (auto [event, code] : handlers) addHandler(recordingSocket, kova::values::makeCString(event), 0, code);
    }
  }
  void SetUp() override {
    // A fresh Journal means the events of one test never count toward the next.
    journal = Journal{};
    // An open window keeps the loop pumping; its own timer wakes every wait.
    window_ = CreateWindowExA(0, kova::ui::windowClassName, "loop", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    // The 10 ms timer gives runLoopIteration a message at least that often, so each wait in
    // pumpUntil returns promptly even when no socket event arrives.
    SetTimer(window_, 1, 10, nullptr);
    // These counts are taken after the window exists. TearDown therefore counts only what the test
    // body left alive: any socket not unlocked, or any String result not passed through text().
    liveBefore_ = liveObjectCount();
    bytesBefore_ = kova::runtime::bytesInUse();
  }
  void TearDown() override {
    // The window is gone before the counts are compared, so nothing it owns is counted against the
    // test.
    KillTimer(window_, 1);
    DestroyWindow(window_);
    EXPECT_EQ(liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(kova::runtime::bytesInUse(), bytesBefore_) << "bytes leaked";
  }
  // Runs the loop until `done` holds; false when it did not within the limit.
  static bool pumpUntil(const std::function<bool()>& done) {
    DWORD start = GetTickCount();
    // done is checked before every iteration, so a condition that already holds returns at once
    // without running the loop. Unsigned tick arithmetic stays correct even if GetTickCount wraps
    // around.
    while (!done()) {
      if (GetTickCount() - start > eventLimitMs) return false;
      kova::runtime::runLoopIteration();
    }
    return true;
  }
  static bool sawEvent(char event) { return journal.events.find(event) != std::string::npos; }
  static Object* newSocket() { return createObject(recordingSocket); }
  // A socket connected to a new peer on `listener`; the peer's end is returned.
  static SOCKET connected(Object* socket, Listener& listener) {
    setAddress(socket, "127.0.0.1", listener.port);
    // Connect is issued before accept. accept blocks, and it can only return because the engine's
    // connection is already waiting in the listener's backlog.
    calls().word("SocketConnect", socket);
    SOCKET peer = listener.accept();
    // This uses EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
    // that return void.
    EXPECT_TRUE(pumpUntil([] { return sawEvent('C'); })) << journal.events;
    return peer;
  }

  HWND window_ = nullptr;
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

TEST_F(SocketTest, ClassHasItsMembersEventsAndSize) {
  ClassRecord* record = findBuiltinClass("Socket");
  // The instance size is 40, which the application's Peer class below repeats.
  EXPECT_EQ(record->instanceSize, 40);
  for (const char* event : {"Connected", "DataAvailable", "Error", "SendComplete"})
    EXPECT_NE(findEventDeclaration(record, event), nullptr) << event;
  struct Method { const char* name; const char* exportName; };
  for (Method m : {Method{"Connect", "SocketConnect"}, Method{"Listen", "SocketListen"}, Method{"Write", "SocketWrite"},
                   Method{"Read", "socketRead"}, Method{"ReadAll", "SocketReadAll"}, Method{"Poll", "socketPoll"},
                   Method{"Close", "socketClose"}, Method{"Lookahead", "socketLookahead"}}) {
    const void* entry = nullptr;
    for (MethodRecord* r = record->methods.head; r; r = r->next)
      if (kova::values::stringCText(r->name) == std::string(m.name)) entry = r->entry;
    EXPECT_NE(entry, nullptr) << m.name;
    EXPECT_EQ(entry, kova::runtime::findExport(m.exportName)) << m.name;
  }
  // Both export names resolve to the same entry.
  EXPECT_EQ(kova::runtime::findExport("pluginSocketReadAll"), kova::runtime::findExport("SocketReadAll"));
}

TEST_F(SocketTest, ClientTradesDataWithAPeerThatClosesAndKeepsEveryByte) {
  struct Case { int32_t toPeer, fromPeer; const char* what; };
  for (Case c : {Case{5, 11, "a few bytes with zeros"}, Case{bigTransfer, bigTransfer, "10 MB each way"}}) {
    SCOPED_TRACE(c.what);
    journal = Journal{};
    Listener listener;
    // incoming is the pattern shifted by three bytes. For the first case, outgoing is 0, 7, 14,
    // 21, 28 and incoming is 21, 28, …, 91, so bytes echoed the wrong way round would not match.
    std::string outgoing = pattern(c.toPeer), incoming = pattern(c.fromPeer + 3).substr(3);
    std::string peerGot;
    Object* socket = newSocket();
    setAddress(socket, "127.0.0.1", listener.port);
    calls().word("SocketConnect", socket);
    // SocketConnect returns before the connection is made. The state shows it as still connecting.
    EXPECT_EQ(state(socket), stateConnecting);
    // Written before the connection is made: kept until it is.
    write(socket, outgoing);
    // The thread accepts, reads everything the engine wrote, sends the reply and closes. That
    // close is what raises Error on the engine side.
    std::thread peer([&] {
      SOCKET s = listener.accept();
      peerGot = receiveBytes(s, outgoing.size());
      sendBytes(s, incoming);
      closesocket(s);
    });
    // Error is the last event that the peer's close can produce, so the other checks can run once
    // it has fired.
    EXPECT_TRUE(pumpUntil([] { return sawEvent('E'); })) << journal.events;
    peer.join();
    // The strings are compared with EXPECT_TRUE. EXPECT_EQ would print both 10 MB strings on a
    // mismatch, so only the sizes are streamed.
    EXPECT_TRUE(peerGot == outgoing) << peerGot.size() << " of " << outgoing.size() << " bytes";
    EXPECT_EQ(journal.received.size(), incoming.size());
    EXPECT_TRUE(journal.received == incoming);
    EXPECT_EQ(journal.events.front(), 'C') << journal.events;
    EXPECT_EQ(journal.events.back(), 'E') << journal.events;
    EXPECT_TRUE(sawEvent('S')) << journal.events;
    // An orderly close by the peer counts as peerClosed. LastErrorCode keeps that value after the
    // handler returns, and the socket has already fallen back to idle.
    EXPECT_EQ(journal.errorCode, peerClosed);
    EXPECT_EQ(lastError(socket), peerClosed);
    EXPECT_EQ(state(socket), stateIdle);
    unlockObject(socket);
  }
}

TEST_F(SocketTest, ServerTakesOneClientRefusesTheNextAndReadsAsAsked) {
  Object* socket = newSocket();
  // Port 0 lets the system choose the port. SocketListen stores the chosen port back into the
  // field.
  calls().word("longFieldSetter", socket, portField, 0);
  calls().word("SocketListen", socket);
  int32_t port = int32_t(calls().word("longFieldGetter", socket, portField));
  ASSERT_GT(port, 0) << "the port the system chose";
  EXPECT_EQ(text(calls().word("socketRemoteAddressGetter", socket)), "");
  unsigned parts[4], length = 0;
  std::string local = text(calls().word("socketLocalAddressGetter", socket));
  // The %n directive records how many characters were consumed and is not counted in the return
  // value. A result of 4 plus a length equal to the whole string means the text is exactly a
  // dotted quad with nothing after it.
  EXPECT_EQ(std::sscanf(local.c_str(), "%u.%u.%u.%u%n", &parts[0], &parts[1], &parts[2], &parts[3], &length), 4)
      << local;
  EXPECT_EQ(length, local.size()) << local;

  SOCKET client = connectTo(port);
  ASSERT_NE(client, INVALID_SOCKET);
  ASSERT_TRUE(pumpUntil([] { return sawEvent('C'); })) << journal.events;
  EXPECT_EQ(state(socket), stateConnected);
  EXPECT_EQ(text(calls().word("socketRemoteAddressGetter", socket)), "127.0.0.1");
  // socketGetEvents reports bit 1 after a connection. The second call returning 0 shows that
  // reading the bits also clears them.
  EXPECT_EQ(calls().word("socketGetEvents", socket) & 1, 1u);
  EXPECT_EQ(calls().word("socketGetEvents", socket), 0u) << "read once, then cleared";
  // The first client is still open here, so this connect must be refused for the server to count
  // as single-client.
  SOCKET second = connectTo(port);
  EXPECT_EQ(second, INVALID_SOCKET) << "a second client was let in";
  if (second != INVALID_SOCKET) closesocket(second);

  // Reads as the application asks, with DataAvailable leaving the data be.
  journal.readInHandler = false;
  sendBytes(client, std::string("ab\0cd", 5));
  ASSERT_TRUE(pumpUntil([] { return sawEvent('D'); }));
  // Bit 4 is reported when input has arrived.
  EXPECT_EQ(calls().word("socketGetEvents", socket) & 4, 4u);
  EXPECT_EQ(text(calls().word("socketLookahead", socket)), std::string("ab\0cd", 5));
  // Lookahead does not consume anything. Both calls see all five bytes.
  EXPECT_EQ(text(calls().word("socketLookahead", socket)), std::string("ab\0cd", 5)) << "looked at twice";
  EXPECT_EQ(text(calls().word("socketRead", socket, 1)), "a");
  // socketRead and pluginSocketRead take from the same input, so the second byte comes through the
  // plugin entry.
  EXPECT_EQ(text(calls().word("pluginSocketRead", socket, 1)), "b");
  EXPECT_EQ(text(calls().word("socketRead", socket, 0)), "");
  // A count of zero or a negative count gives an empty String and leaves the input in place. The
  // next read of 100 still gets the remaining three bytes, zero included.
  EXPECT_EQ(text(calls().word("socketRead", socket, -3)), "");
  EXPECT_EQ(text(calls().word("socketRead", socket, 100)), std::string("\0cd", 3));
  EXPECT_EQ(text(calls().word("socketRead", socket, 100)), "");

  // 10 MB to the client, which reads it all.
  std::string outgoing = pattern(bigTransfer), clientGot;
  // The reader is started before the write. With nobody draining the client, the socket buffers
  // would fill, the engine's output would never empty, and SendComplete would not come.
  std::thread reader([&] { clientGot = receiveBytes(client, outgoing.size()); });
  write(socket, outgoing);
  EXPECT_TRUE(pumpUntil([] { return sawEvent('S'); })) << journal.events;
  reader.join();
  EXPECT_TRUE(clientGot == outgoing) << clientGot.size() << " of " << outgoing.size() << " bytes";
  // Bit 8 is reported when the output has emptied.
  EXPECT_EQ(calls().word("socketGetEvents", socket) & 8, 8u) << "output emptied";

  // Close: no event, idle at once, and the client sees the end.
  std::string before = journal.events;
  // The close happens synchronously. The state is idle immediately, the client reads
  // end-of-stream, and the later loop iterations add no event.
  calls().word("socketClose", socket);
  EXPECT_EQ(state(socket), stateIdle);
  char byte;
  EXPECT_EQ(recv(client, &byte, 1, 0), 0);
  for (int i = 0; i < 5; ++i) kova::runtime::runLoopIteration();
  EXPECT_EQ(journal.events, before);
  closesocket(client);
  unlockObject(socket);
}

TEST_F(SocketTest, FailuresRaiseErrorAndLeaveTheSocketIdle) {
  // This listener holds its port for the whole test, so listening there has to fail.
  Listener busy;   // holds a port nobody else can listen on
  int32_t closedPort;
  {
    // This listener closes at the end of the block. Its port was valid a moment ago but is no
    // longer listened on, so a connect to it is refused.
    Listener gone;
    closedPort = gone.port;
  }
  struct Case { const char* what; const char* address; int32_t port; bool listen; };
  const Case cases[] = {
      {"nobody listens", "127.0.0.1", closedPort, false},
      {"a port beyond 65535", "127.0.0.1", 70000, false},
      {"a negative port", "127.0.0.1", -1, false},
      {"listening on a port in use", "", busy.port, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal = Journal{};
    Object* socket = newSocket();
    setAddress(socket, c.address, c.port);
    calls().word(c.listen ? "SocketListen" : "SocketConnect", socket);
    EXPECT_TRUE(pumpUntil([] { return sawEvent('E'); }));
    // On every failure path Error is the only event. In particular, Connected never fires before
    // it.
    EXPECT_EQ(journal.events, "E");
    EXPECT_EQ(journal.errorCode, connectFailed);
    EXPECT_EQ(lastError(socket), connectFailed);
    EXPECT_EQ(state(socket), stateIdle);
    unlockObject(socket);
  }
}

TEST_F(SocketTest, APeerThatBreaksOffAMidWriteGivesErrorAndTheSocketCanConnectAgain) {
  Listener listener;
  Object* socket = newSocket();
  SOCKET peer = connected(socket, listener);
  // 10 MB is more than the buffers hold, so the engine is still writing when the peer goes away.
  write(socket, pattern(bigTransfer));
  receiveBytes(peer, 1000);
  // With linger on and a timeout of zero, closesocket sends a reset instead of a FIN. An abortive
  // close also ends in peerClosed.
  linger abort{1, 0};   // reset, not an orderly close
  setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  closesocket(peer);
  EXPECT_TRUE(pumpUntil([] { return sawEvent('E'); })) << journal.events;
  EXPECT_EQ(journal.errorCode, peerClosed);
  EXPECT_EQ(state(socket), stateIdle);

  journal = Journal{};
  // The same object connects again after the failure. The listener is still open, so a second
  // accept gets the new connection.
  SOCKET again = connected(socket, listener);
  sendBytes(again, "again");
  EXPECT_TRUE(pumpUntil([] { return journal.received.size() == 5; }));
  EXPECT_EQ(journal.received, "again");
  closesocket(again);
  EXPECT_TRUE(pumpUntil([] { return sawEvent('E'); }));
  unlockObject(socket);
}

TEST_F(SocketTest, PollDoesTheSocketWorkWithoutTheLoop) {
  Listener listener;
  Object* socket = newSocket();
  SOCKET peer = connected(socket, listener);
  // This discards the C from connected(), so only events raised by socketPoll are considered from
  // here on.
  journal.events.clear();
  sendBytes(peer, std::string("x\0y", 3));
  DWORD start = GetTickCount();
  while (journal.received.size() < 3 && GetTickCount() - start < eventLimitMs) calls().word("socketPoll", socket);
  EXPECT_EQ(journal.received, std::string("x\0y", 3));
  closesocket(peer);
  // The socket is still connected, so the peer's close and the loop are used to bring it back to
  // idle before it is released.
  EXPECT_TRUE(pumpUntil([] { return sawEvent('E'); }));
  unlockObject(socket);
}

TEST_F(SocketTest, HandlersMayCloseOrDropTheirSocket) {
  struct Case { bool close, drop; const char* what; };
  for (Case c : {Case{true, false, "DataAvailable closes the socket"},
                 Case{false, true, "DataAvailable drops the last reference"}}) {
    SCOPED_TRACE(c.what);
    journal = Journal{};
    Listener listener;
    Object* socket = newSocket();
    SOCKET peer = connected(socket, listener);
    journal.closeOnData = c.close;
    journal.dropOnData = c.drop;
    sendBytes(peer, "data");
    EXPECT_TRUE(pumpUntil([] { return sawEvent('D'); }));
    char byte;
    // This holds in both cases. Closing from the handler, or dropping the last reference in it,
    // shuts the engine's end, so the peer reads end-of-stream.
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0) << "the engine's end is closed";
    closesocket(peer);
    for (int i = 0; i < 5; ++i) kova::runtime::runLoopIteration();
    // The socket is already closed when the peer closes, so no Error follows the data event.
    EXPECT_EQ(journal.events, "CD");
    // In the drop case the handler has already given up the test's only reference, so the test
    // releases the socket only after a close.
    if (c.close) {
      EXPECT_EQ(state(socket), stateIdle);
      unlockObject(socket);
    }
  }
}

// ---------------------------------------------------------------- applications
namespace {

using kit::Reg;

// This is the exit code used when the Error handler finds a LastErrorCode other than peerClosed.
constexpr int32_t wrongCode = 90;
constexpr const char* portFileName = "port.bin";

// A windowless application around one Socket subclass. As a client, Open
// points it at the peer, connects and writes a message at once; as a
// server, Open listens on a port the system picks and writes that port to
// "port.bin" for the peer. Connected and SendComplete mark that they ran;
// DataAvailable adds the length of what it reads (and, for the server,
// writes it back); Error checks LastErrorCode and ends the run with
// 100 (Connected) + 200 (SendComplete) + 400 (Error) + bytes read. Nothing
// else is open, so the open socket alone keeps the loop running.
kova::test::EngineRun runApplication(bool server, int32_t port, const std::string& message,
                                     const kova::test::Poll& poll) {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  // Each data.word(0) reserves a zeroed 32-bit data word. outcome starts at 0 and becomes the exit
  // code. received counts the bytes read, and in the server it first holds the port briefly.
  uint32_t socket = data.word(0), outcome = data.word(0), received = data.word(0);
  uint32_t connectedSeen = data.word(0), sentSeen = data.word(0), written = data.word(0);
  uint32_t file = data.word(0);
  uint32_t address = data.constString("127.0.0.1"), payload = data.constString(message);
  // The terminating zero is included, because CreateFileA takes a C string. align4 then realigns
  // the data that follows these odd-length bytes.
  uint32_t fileName = data.bytes(kit::Bytes(portFileName, portFileName + std::strlen(portFileName) + 1));
  data.align4();
  // Class indices: 0 is Application and 1 is Socket. Peer is appended as 2, which is what
  // RuntimeNewObject(2) creates, and MyApp is appended as 3.
  std::vector<kit::ClassEntry> classes = {kit::ClassEntry::reference("Application"),
                                          kit::ClassEntry::reference("Socket")};
  using Push = std::function<void()>;
  auto call = [&](const std::string& name, std::vector<Push> pushes) {
    // Arguments are pushed last first, so the first one ends up nearest the return address. The
    // caller then removes 4 bytes per argument.
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) (*it)();
    code.callNamed(name);
    if (!pushes.empty()) code.addEsp(int32_t(pushes.size()) * 4);
  };
  // These calls go to stdcall Windows functions, which remove their own arguments, so no addEsp
  // follows.
  auto callWinapi = [&](const std::string& name, std::vector<Push> pushes) {   // the callee removes them
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) (*it)();
    code.callNamed(name);
  };
  auto imm = [&](int32_t v) { return Push([&code, v] { code.pushImm(v); }); };
  auto at = [&](uint32_t w) { return Push([&code, w] { code.pushDataWord(w); }); };
  auto addressOf = [&](uint32_t w) { return Push([&code, w] { code.pushDataAddress(w); }); };
  auto reg = [&](Reg r) { return Push([&code, r] { code.pushReg(r); }); };
  // After prologue, frame offset 8 holds the handler's first stack argument, the object the event
  // is for.
  auto self = [&] { return Push([&code] { code.pushFrame(8); }); };
  auto mark = [&](uint32_t word) {
    code.movRegImm(Reg::eax, 1);
    code.movDataWordReg(word, Reg::eax);
  };
  // edx += amount when the word is set.
  auto addIfSet = [&](uint32_t word, int32_t amount) {
    // eax serves as scratch here. edx is the total being built by the Error handler.
    kit::Label unset = code.newLabel();
    code.movRegDataWord(Reg::eax, word);
    code.testRegReg(Reg::eax, Reg::eax);
    code.jcc(kit::Cond::e, unset);
    code.addRegImm(Reg::edx, amount);
    code.bind(unset);
  };

  uint32_t connected = code.offset();
  code.prologue(0);
  mark(connectedSeen);
  code.leaveRet();
  uint32_t sendComplete = code.offset();
  code.prologue(0);
  mark(sentSeen);
  code.leaveRet();
  uint32_t dataAvailable = code.offset();
  kit::Label none = code.newLabel();
  code.prologue(0);
  // SocketReadAll may return 0. In that case the handler returns without counting or releasing
  // anything.
  call("SocketReadAll", {self()});
  code.testRegReg(Reg::eax, Reg::eax);
  code.jcc(kit::Cond::e, none);
  // The String stays on the stack across the calls below. It then serves as RuntimeUnlockString's
  // argument, and addEsp(4) removes it afterwards.
  code.pushReg(Reg::eax);   // kept for the release below
  // eax itself is left untouched here, so the server's SocketWrite below still pushes the String
  // just read. The echo therefore sends back exactly the received bytes.
  code.movRegMem(Reg::edx, Reg::eax, 12);   // the String's length
  code.movRegDataWord(Reg::ecx, received);
  code.addRegReg(Reg::ecx, Reg::edx);
  code.movDataWordReg(received, Reg::ecx);
  if (server) call("SocketWrite", {self(), reg(Reg::eax)});
  code.callNamed("RuntimeUnlockString");
  code.addEsp(4);
  code.bind(none);
  code.leaveRet();
  uint32_t error = code.offset();
  kit::Label right = code.newLabel();
  code.prologue(0);
  // If the code is anything other than peerClosed, the process exits at once with wrongCode.
  call("socketLastErrorCode", {self()});
  code.cmpRegImm(Reg::eax, peerClosed);
  code.jcc(kit::Cond::e, right);
  call("!Xkernel32.dll!ExitProcess", {imm(wrongCode)});
  code.bind(right);
  // Example: the client reads the 6-byte reply after Connected and SendComplete, giving 6 + 400 +
  // 100 + 200 = 706. The total is only stored here. The exit happens after startApplication
  // returns.
  code.movRegDataWord(Reg::edx, received);
  code.addRegImm(Reg::edx, 400);
  addIfSet(connectedSeen, 100);
  addIfSet(sentSeen, 200);
  code.movDataWordReg(outcome, Reg::edx);
  code.leaveRet();

  kit::ClassEntry peer;
  peer.name = "Peer";
  peer.superIndex = 1;
  // This matches the Socket size checked in ClassHasItsMembersEventsAndSize, because Peer adds no
  // fields.
  peer.instanceSize = 40;
  peer.handlers = {{"Connected", connected}, {"SendComplete", sendComplete}, {"DataAvailable", dataAvailable},
                   {"Error", error}};
  classes.push_back(peer);

  uint32_t open = code.offset();
  code.prologue(0);
  // This creates a Peer and keeps it in the socket word, where every later call in Open reads it
  // back.
  call("RuntimeNewObject", {imm(2)});
  code.movDataWordReg(socket, Reg::eax);
  call("longFieldSetter", {at(socket), imm(portField), imm(port)});
  if (server) {
    call("SocketListen", {at(socket)});
    call("longFieldGetter", {at(socket), imm(portField)});
    // WriteFile needs the address of a data word, so the port is kept in received. received is
    // reset to 0 afterwards, so only bytes read from the client are counted.
    code.movDataWordReg(received, Reg::eax);   // parked here until it is written out
    callWinapi("!Xkernel32.dll!CreateFileA",
               {addressOf(fileName), imm(int32_t(GENERIC_WRITE)), imm(0), imm(0), imm(CREATE_ALWAYS), imm(0), imm(0)});
    code.movDataWordReg(file, Reg::eax);
    callWinapi("!Xkernel32.dll!WriteFile", {at(file), addressOf(received), imm(4), addressOf(written), imm(0)});
    callWinapi("!Xkernel32.dll!CloseHandle", {at(file)});
    code.movRegImm(Reg::eax, 0);
    code.movDataWordReg(received, Reg::eax);
  } else {
    call("stringSetter", {at(socket), imm(addressField), addressOf(address)});
    call("SocketConnect", {at(socket)});
    // The message is written right after SocketConnect, while the socket is still connecting. It
    // goes out once the connection is made.
    call("SocketWrite", {at(socket), addressOf(payload)});
  }
  code.leaveRet();
  kit::ClassEntry app;
  app.name = "MyApp";
  app.superIndex = 0;
  app.instanceSize = 28;
  app.handlers = {{"Open", open}};
  classes.push_back(app);

  std::vector<uint32_t> entries;
  for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
  uint32_t descriptor = data.imageDescriptor(entries, {});
  // After the application's loop ends, the code that follows passes outcome to ExitProcess.
  kit::startApplication(code, data, descriptor);
  call("!Xkernel32.dll!ExitProcess", {at(outcome)});
  code.leaveRet();
  std::string dir = kova::test::makeTempDirectory(server ? "socket_server_app" : "socket_client_app");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(kit::assemble(code, data), kova::test::enginePath(), exe);
  // The engine gets 30000 ms to finish. poll is handed to runEngine and called with the process id
  // and the time waited so far.
  return kova::test::runEngine(exe, dir, "", IDOK, 30000, poll);
}

}  // namespace

TEST(SocketApp, AClientWithoutWindowsTalksToAPeerThroughItsEvents) {
  Listener listener;
  const std::string reply("pi\0ng!", 6);
  std::string peerGot;
  std::thread peer([&] {
    SOCKET s = listener.accept();
    // The peer reads the five bytes of "hello", replies with six bytes including a zero, and
    // closes. That close gives the application its Error with peerClosed.
    peerGot = receiveBytes(s, 5);
    sendBytes(s, reply);
    closesocket(s);
  });
  kova::test::EngineRun run = runApplication(false, listener.port, "hello", nullptr);
  peer.join();
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(run.dialogs.empty());
  EXPECT_EQ(peerGot, "hello");
  // Connected, SendComplete and Error; every byte of the reply read.
  EXPECT_EQ(run.exitCode, DWORD(700 + reply.size()));
}

TEST(SocketApp, AServerWithoutWindowsEchoesItsOneClientAndRefusesASecond) {
  const std::string message("ab\0cdef", 7);
  std::string echoed;
  bool secondRefused = false, peerDone = false;
  std::thread peer;
  std::string portFile;
  // Once the application has written its port, the peer connects from a thread.
  auto poll = [&](DWORD, DWORD) {
    // A started thread, or a port file path not yet known, makes the call return at once. Each
    // later call retries until a port can be read.
    if (peer.joinable() || portFile.empty()) return;
    // FILE_SHARE_WRITE lets the open succeed even while the application still has the file open
    // for writing.
    HANDLE file = CreateFileA(portFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    int32_t port = 0;
    DWORD got = 0;
    ReadFile(file, &port, sizeof port, &got, nullptr);
    CloseHandle(file);
    // Fewer than four bytes means the write has not finished. The next poll tries again.
    if (got != sizeof port) return;
    // The port is captured by value, because the local variable ends with this call.
    peer = std::thread([&, port] {
      SOCKET s = connectTo(port);
      if (s == INVALID_SOCKET) return;
      sendBytes(s, message);
      echoed = receiveBytes(s, message.size());
      // This second connect is made while the first client is still open, so the server has to
      // refuse it.
      SOCKET second = connectTo(port);
      secondRefused = second == INVALID_SOCKET;
      if (second != INVALID_SOCKET) closesocket(second);
      // Closing the first client gives the application its Error with peerClosed. With no window
      // open, the run then ends with 700 plus the 7 echoed bytes.
      closesocket(s);
      peerDone = true;
    });
  };
  // The port file lies beside the application's executable.
  kova::test::EngineRun run = runApplication(true, 0, "", [&](DWORD pid, DWORD waited) {
    if (portFile.empty()) {
      char exe[MAX_PATH] = {};
      HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
      DWORD size = sizeof exe;
      if (process && QueryFullProcessImageNameA(process, 0, exe, &size)) {
        std::string path(exe, size);
        // The path up to the last backslash is the executable's directory, and the port file is
        // expected there.
        portFile = path.substr(0, path.find_last_of('\\') + 1) + portFileName;
      }
      if (process) CloseHandle(process);
    }
    poll(pid, waited);
  });
  if (peer.joinable()) peer.join();
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(run.dialogs.empty());
  EXPECT_TRUE(peerDone);
  EXPECT_EQ(echoed, message);
  EXPECT_TRUE(secondRefused);
  EXPECT_EQ(run.exitCode, DWORD(700 + message.size()));
}
