// The link-table walk over a real code buffer: call links to engine entries,
// library routines and deferred member links, data references, filler bytes,
// and the damage the walk refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "debug/memory.h"
#include "runtime/allocator.h"
#include "runtime/exports.h"
#include "runtime/image.h"
#include "runtime/linker.h"
#include "tools/kit/kit.h"

using namespace kova::runtime;

namespace {

// A code buffer with E8 call sites at chosen offsets, chained per link.
struct Code {
  std::vector<uint8_t> bytes;
  // Every byte starts as 0x90 filler, so only the sites passed to chain carry an E8 opcode, and
  // the buffer length is the whole code block.
  explicit Code(uint32_t length) : bytes(length, 0x90) {}
  // Writes E8 before each site and chains the operands; returns the head.
  uint32_t chain(std::initializer_list<uint32_t> sites) {
    // Zero stands for no previous site, so the first site becomes the head; the last site keeps
    // the operand 0 written below, which ends the chain.
    uint32_t head = 0, previous = 0;
    for (uint32_t site : sites) {
      bytes[site - 1] = 0xE8;
      writeWord(&bytes[site], 0);
      // Each earlier operand is overwritten with the next site's offset: chain({5, 20, 40}) leaves
      // 20 at 5, 40 at 20 and 0 at 40, and returns 5.
      if (previous) writeWord(&bytes[previous], site); else head = site;
      previous = site;
    }
    return head;
  }
  CodeBlock block() { return CodeBlock{bytes.data(), uint32_t(bytes.size())}; }
  // Where the call at `site` goes.
  uintptr_t target(uint32_t site) { return uintptr_t(&bytes[site]) + 4 + readWord(&bytes[site]); }
};

// Concatenates the records in order, so a case can mix kit records with raw bytes.
std::vector<uint8_t> table(std::initializer_list<kit::Bytes> records) {
  std::vector<uint8_t> out;
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Links against the whole buffer; dataBase stays null for tables that hold no data references.
LinkStatus link(Code& code, const std::vector<uint8_t>& records, std::string& message,
                const uint8_t* dataBase = nullptr) {
  return linkImage(records.data(), uint32_t(records.size()), code.block(), dataBase, message);
}

void dropDeferred() {
  // Reads next before destroying each record, since the record is gone afterwards; used to empty
  // the shared deferred list before and after the test that inspects it.
  for (DeferredLink* link = takeDeferredLinks(); link;) {
    DeferredLink* next = link->next;
    destroyRecord(link);
    link = next;
  }
}

}  // namespace

TEST(Linker, RuntimeNamesLinkWithoutRegardToCase) {
  Code code(64);
  // Two separate chains, one per spelling, so each record must patch its own chain.
  uint32_t head = code.chain({5, 20, 40});
  uint32_t other = code.chain({50});
  std::string message;
  ASSERT_EQ(link(code, table({kit::callLinkRecord(head, "runtimedebugmemoryused"),
                              kit::callLinkRecord(other, "RUNTIMEDEBUGMEMORYUSED")}),
                 message),
            LinkStatus::linked)
      << message;
  for (uint32_t site : {5u, 20u, 40u, 50u})
    EXPECT_EQ(code.target(site), uintptr_t(&RuntimeDebugMemoryUsed)) << "site " << site;
}

TEST(Linker, FillerBytesAreSkippedAndDataReferencesAddTheDataAddress) {
  Code code(32);
  // Data-reference words start out holding an offset into the data block: 0x10 here and 0 at byte
  // 20.
  writeWord(&code.bytes[8], 0x10);
  writeWord(&code.bytes[20], 0x0);
  uint32_t head = code.chain({2});
  static uint8_t data[64];
  std::string message;
  // The short byte groups between records are filler; the link succeeds and patches all three
  // places only if the walk steps over them.
  auto records = table({{0x00, 0xFF, 0x03}, kit::dataReferenceRecord(8), {0x7F},
                        kit::callLinkRecord(head, "RuntimeDebugMemoryUsed"), {0xEB, 0xEB},
                        kit::dataReferenceRecord(20), {0x00}});
  ASSERT_EQ(link(code, records, message, data), LinkStatus::linked) << message;
  // The data address is added to the stored offset, so 0x10 becomes data + 0x10 and 0 becomes data
  // itself.
  EXPECT_EQ(readWord(&code.bytes[8]), uint32_t(uintptr_t(data)) + 0x10);
  EXPECT_EQ(readWord(&code.bytes[20]), uint32_t(uintptr_t(data)));
  EXPECT_EQ(code.target(2), uintptr_t(&RuntimeDebugMemoryUsed));
}

TEST(Linker, ChainHeadZeroPatchesNothingAndMissesNothing) {
  Code code(16);
  std::vector<uint8_t> before = code.bytes;
  std::string message;
  // A head of 0 is an empty chain: even an unknown name is neither patched nor reported missing.
  EXPECT_EQ(link(code, table({kit::callLinkRecord(0, "RuntimeDebugMemoryUsed"),
                              kit::callLinkRecord(0, "NoSuchRuntimeEntry")}),
                 message),
            LinkStatus::linked);
  EXPECT_EQ(code.bytes, before);
}

TEST(Linker, LibraryRoutinesLinkAndEachLibraryLoadsOnce) {
  Code code(64);
  uint32_t first = code.chain({2, 30});
  uint32_t second = code.chain({10});
  uint32_t third = code.chain({20});
  std::string message;
  // The second name spells the library in capitals; both spellings must resolve to the one loaded
  // module.
  auto records = table({kit::callLinkRecord(first, "!Xversion.dll!GetFileVersionInfoSizeA"),
                        kit::callLinkRecord(second, "!XVERSION.DLL!GetFileVersionInfoA"),
                        kit::callLinkRecord(third, "!XKernel32.dll!GetTickCount")});
  ASSERT_EQ(link(code, records, message), LinkStatus::linked) << message;
  HMODULE version = GetModuleHandleA("version.dll");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(code.target(2), uintptr_t(GetProcAddress(version, "GetFileVersionInfoSizeA")));
  EXPECT_EQ(code.target(30), uintptr_t(GetProcAddress(version, "GetFileVersionInfoSizeA")));
  EXPECT_EQ(code.target(10), uintptr_t(GetProcAddress(version, "GetFileVersionInfoA")));
  EXPECT_EQ(code.target(20), uintptr_t(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
  // The list is compared without regard to case, so a single entry shows that the capitalised
  // spelling reused the first load instead of adding another.
  int versionEntries = 0;
  for (LoadedLibrary* entry = loadedLibraries(); entry; entry = entry->next)
    if (lstrcmpiA(entry->name, "version.dll") == 0) ++versionEntries;
  EXPECT_EQ(versionEntries, 1);
}

TEST(Linker, MissingLibrariesAndRoutinesStopWithTheirMessages) {
  struct Case { const char* name; const char* message; };
  // The third name has no routine part and yields a message with an empty library name.
  const Case cases[] = {
      {"!Xkova-no-such-library.dll!Anything",
       "The application could not be loaded because a necessary shared library kova-no-such-library.dll "
       "could not be found."},
      {"!Xkernel32.dll!gettickcount",
       "The application could not be loaded because the routine gettickcount could not be found in the "
       "shared library kernel32.dll."},
      {"!Xkernel32.dll", "The application could not be loaded because a necessary shared library  could not be found."},
      {"NoSuchRuntimeEntry",
       "The application could not be loaded because the runtime entry NoSuchRuntimeEntry could not be found."},
  };
  for (const Case& c : cases) {
    Code code(16);
    uint32_t head = code.chain({4});
    // A valid link after the failing one; it stays unpatched only if the walk stops at the first
    // missing name.
    uint32_t later = code.chain({10});
    std::vector<uint8_t> before = code.bytes;
    std::string message;
    EXPECT_EQ(link(code, table({kit::callLinkRecord(head, c.name),
                                kit::callLinkRecord(later, "RuntimeDebugMemoryUsed")}),
                   message),
              LinkStatus::missing)
        << c.name;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(code.bytes, before) << "linking went on after " << c.name;
  }
}

TEST(Linker, MemberLinksAreDeferredNewestFirst) {
  dropDeferred();
  Code code(32);
  uint32_t first = code.chain({3, 12});
  uint32_t second = code.chain({20});
  std::vector<uint8_t> before = code.bytes;
  std::string message;
  // Names of the !M and !G kinds are not resolved here: they are kept, without the leading !, as
  // deferred records with their chain heads, even with head 0, and the code stays untouched.
  ASSERT_EQ(link(code, table({kit::callLinkRecord(first, "!MFolderItem!Delete"),
                              kit::callLinkRecord(second, "!GWindow!Title"),
                              kit::callLinkRecord(0, "!Mglobal")}),
                 message),
            LinkStatus::linked);
  EXPECT_EQ(code.bytes, before);
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (DeferredLink* link = deferredLinks(); link; link = link->next) seen.emplace_back(link->name, link->chainHead);
  // Newest first: the last record in the table is at the front of the list.
  std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Mglobal", 0}, {"GWindow!Title", second}, {"MFolderItem!Delete", first}};
  EXPECT_EQ(seen, expected);
  static int target;
  // patchChain later points every site of a stored chain at one target.
  patchChain(code.block(), first, &target);
  EXPECT_EQ(code.target(3), uintptr_t(&target));
  EXPECT_EQ(code.target(12), uintptr_t(&target));
  dropDeferred();
}

TEST(Linker, AnOperandInTheLastFourBytesLinksAndOneOverlappingTheEndIsRefused) {
  struct Case { uint32_t site; bool links; };
  // In a 32-byte block an operand at 28 fills bytes 28..31 exactly; at 29 it reaches byte 32, and
  // 31 and 32 start further out still.
  const Case cases[] = {{28, true}, {29, false}, {31, false}, {32, false}};
  for (const Case& c : cases) {
    Code code(36);   // a 32-byte block and four bytes beyond it
    code.chain({c.site});
    // Snapshot of the four bytes past the block, taken after chain wrote there for the outer
    // sites; the linker must leave them as they are.
    std::vector<uint8_t> beyond(code.bytes.begin() + 32, code.bytes.end());
    CodeBlock block{code.bytes.data(), 32};
    std::vector<uint8_t> records = table({kit::callLinkRecord(c.site, "RuntimeDebugMemoryUsed")});
    std::string message;
    LinkStatus status = linkImage(records.data(), uint32_t(records.size()), block, nullptr, message);
    EXPECT_EQ(status, c.links ? LinkStatus::linked : LinkStatus::damaged) << "site " << c.site << ": " << message;
    if (c.links) {
      EXPECT_EQ(code.target(c.site), uintptr_t(&RuntimeDebugMemoryUsed));
    }
    EXPECT_EQ(std::vector<uint8_t>(code.bytes.begin() + 32, code.bytes.end()), beyond)
        << "site " << c.site << ": bytes after the block were written";
  }
}

TEST(Linker, DamagedTablesAreRefusedWithoutWritingOutsideTheCode) {
  struct Case { const char* what; std::vector<uint8_t> records; };
  // Cuts the last bytes off a record so its fields run past the end of the table.
  auto withTail = [](kit::Bytes record, size_t cut) {
    record.resize(record.size() - cut);
    return record;
  };
  Code looped(32);
  looped.chain({4});
  writeWord(&looped.bytes[4], 4);   // the site names itself as its successor
  // Site 30 would need bytes 30..33 of the 32-byte block and data reference 29 bytes 29..32, while
  // the data reference at 6 overlaps the call operand at bytes 4..7.
  const Case cases[] = {
      {"site outside the code", table({kit::callLinkRecord(30, "RuntimeDebugMemoryUsed")})},
      {"site far outside the code", table({kit::callLinkRecord(0xFFFFFFF0, "RuntimeDebugMemoryUsed")})},
      {"data reference outside", table({kit::dataReferenceRecord(29)})},
      {"truncated call link", withTail(kit::callLinkRecord(4, "RuntimeDebugMemoryUsed"), 3)},
      {"truncated data reference", withTail(kit::dataReferenceRecord(4), 1)},
      {"two links share a site", table({kit::callLinkRecord(4, "RuntimeDebugMemoryUsed"),
                                        kit::dataReferenceRecord(6)})},
  };
  for (const Case& c : cases) {
    // Fresh code with a valid chain at 4 in each case, so the only fault is in the table.
    Code code(32);
    code.chain({4});
    std::string message;
    EXPECT_EQ(link(code, c.records, message), LinkStatus::damaged) << c.what;
    EXPECT_FALSE(message.empty()) << c.what;
  }
  std::string message;
  // A site naming itself as successor gives a chain that would never end; it is refused as damaged
  // and the message names the link.
  EXPECT_EQ(link(looped, table({kit::callLinkRecord(4, "RuntimeDebugMemoryUsed")}), message),
            LinkStatus::damaged);
  EXPECT_NE(message.find("RuntimeDebugMemoryUsed"), std::string::npos) << message;
}
