// Crashes: a child process inserts rows in transactions of five and reports
// each insert and commit through a pipe; the test kills it after a random
// number of reports, at least 200 times over one file. After every kill the
// file opens (playing its journal back), every transaction is whole or
// absent, and every commit the child reported is there.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <random>

#include "database/system_trees.h"
#include "tests/database/database_fixture.h"

using namespace dbtest;

namespace {

constexpr const char* childVariable = "KVDB_CRASH_CHILD";
constexpr int32_t rowsPerTransaction = 5;

// Rows are keyed transaction * 100 + row; the payload size varies so pages split.
int32_t lastTransaction(PageStore& store, Status& status) {
  TreeCursor tree(store);
  status = tree.open("17", byColumn0());
  std::vector<Bytes> rows = status == Status::ok ? scan(tree, &status) : std::vector<Bytes>{};
  return rows.empty() ? 0 : keyColumnValue(rows.back()) / 100;
}

// The child: runs until it is killed.
[[noreturn]] void runChild(const char* path) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  auto report = [&](char what) {
    DWORD written;
    WriteFile(out, &what, 1, &written, nullptr);
  };
  PageStore store;
  if (store.open(path) != Status::ok) ExitProcess(2);
  Status status;
  int32_t transaction = lastTransaction(store, status) + 1;
  if (status != Status::ok) ExitProcess(3);
  TreeCursor tree(store);
  if (tree.open("17", byColumn0()) != Status::ok) ExitProcess(4);
  for (;; ++transaction) {
    for (int32_t row = 0; row < rowsPerTransaction; ++row) {
      uint32_t length = 200 + uint32_t(transaction * 7919 + row * 104729) % 2500;
      if (insertRecord(tree, sizedRecord(store.nextId(), transaction * 100 + row, length, store.transaction())) != Status::ok)
        ExitProcess(5);
      report('i');
    }
    if (store.commit() != Status::ok) ExitProcess(6);
    report('c');
  }
}

const bool childMode = [] {
  char path[MAX_PATH];
  if (GetEnvironmentVariableA(childVariable, path, MAX_PATH)) runChild(path);
  return false;
}();

struct Child {
  PROCESS_INFORMATION process{};
  HANDLE reports = nullptr;
};

Child startChild(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  SetEnvironmentVariableA(childVariable, path.c_str());
  Child child;
  BOOL started = CreateProcessA(exe, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child.process);
  SetEnvironmentVariableA(childVariable, nullptr);
  CloseHandle(writeEnd);
  EXPECT_TRUE(started);
  child.reports = readEnd;
  return child;
}

TEST(DatabaseCrash, KilledWritersNeverLoseCommitsOrLeaveHalfTransactions) {
  ScratchFile file("crash_child");
  {
    PageStore store;
    ASSERT_EQ(createDatabaseFile(store, file.path.c_str()), Status::ok);
    ASSERT_EQ(TreeCursor::createTree(store, "17"), Status::ok);
    ASSERT_EQ(store.close(), Status::ok);
  }
  std::mt19937 random(20261212);
  int32_t acknowledged = 0;   // transactions the children reported committed
  for (int kill = 0; kill < 200; ++kill) {
    SCOPED_TRACE(kill);
    Child child = startChild(file.path);
    // Kill after a random number of reports: anywhere in an insert, a split or a commit.
    int32_t reportsBeforeKill = 1 + int32_t(random() % 14);
    char report;
    DWORD got;
    bool alive = true;
    for (int32_t seen = 0; seen < reportsBeforeKill; ++seen) {
      if (!ReadFile(child.reports, &report, 1, &got, nullptr) || got != 1) {
        alive = false;
        break;
      }
      if (report == 'c') ++acknowledged;
    }
    ASSERT_TRUE(alive) << "the child stopped by itself";
    TerminateProcess(child.process.hProcess, 9);
    WaitForSingleObject(child.process.hProcess, INFINITE);
    // Reports written before the kill still count.
    while (ReadFile(child.reports, &report, 1, &got, nullptr) && got == 1)
      if (report == 'c') ++acknowledged;
    CloseHandle(child.reports);
    CloseHandle(child.process.hProcess);
    CloseHandle(child.process.hThread);

    PageStore store;
    ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
    TreeCursor tree(store);
    ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
    Status status;
    std::vector<Bytes> rows = scan(tree, &status);
    ASSERT_EQ(status, Status::ok);
    std::map<int32_t, int32_t> rowsOfTransaction;
    for (const Bytes& row : rows) ++rowsOfTransaction[keyColumnValue(row) / 100];
    int32_t expected = 1;
    for (const auto& [transaction, count] : rowsOfTransaction) {
      ASSERT_EQ(transaction, expected++) << "transactions are committed in order";
      ASSERT_EQ(count, rowsPerTransaction) << "transaction " << transaction << " is whole";
    }
    ASSERT_GE(int32_t(rowsOfTransaction.size()), acknowledged) << "every reported commit is in the file";
    acknowledged = int32_t(rowsOfTransaction.size());
    store.close();
  }
  EXPECT_GT(acknowledged, 100);
}

}  // namespace
