// The runtime export table: its size, its uniqueness rule and its lookup rule.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "debug/memory.h"
#include "runtime/exports.h"

using namespace kova::runtime;

namespace {
std::string upper(std::string text) {
  for (char& c : text) c = char(toupper(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

TEST(ExportTable, NamesAreUniqueIgnoringCaseExceptTheKnownAliases) {
  // Three names stand twice, each time with the same entry.
  const std::set<std::string> doubled = {"GETSERIALPORTCOUNT", "KOVABUILDPICTUREFROMDIB",
                                         "UNLOCKPICTUREDESCRIPTION"};
  std::map<std::string, const void*> seen;
  const ExportSlot* table = exportTable();
  for (int32_t i = 0; i < exportSlotCount; ++i) {
    if (!table[i].name) {
      EXPECT_EQ(table[i].entry, nullptr) << "empty slot " << i << " has an entry";
      continue;
    }
    EXPECT_NE(table[i].entry, nullptr) << table[i].name;
    EXPECT_EQ(table[i].reserved0 | table[i].reserved1, 0u) << table[i].name;
    std::string key = upper(table[i].name);
    auto [at, fresh] = seen.emplace(key, table[i].entry);
    if (!fresh) {
      EXPECT_TRUE(doubled.count(key)) << table[i].name << " stands twice";
      EXPECT_EQ(at->second, table[i].entry) << table[i].name;
    }
  }
}

TEST(ExportTable, LookupIgnoresCaseAndAgreesWithAScanOfTheTable) {
  const ExportSlot* table = exportTable();
  for (int32_t i = 0; i < exportSlotCount; ++i) {
    if (!table[i].name) continue;
    std::string name = table[i].name;
    int32_t first = findSlotIn(table, exportSlotCount, name.c_str());
    EXPECT_EQ(findExportSlot(name.c_str()), first) << name;
    EXPECT_EQ(findExportSlot(upper(name).c_str()), first) << name;
  }
  EXPECT_EQ(findExport("runtimedebugmemoryused"), reinterpret_cast<const void*>(&RuntimeDebugMemoryUsed));
  EXPECT_EQ(findExport("RuntimeDebugMemoryUse"), nullptr);
  EXPECT_EQ(findExport("RuntimeDebugMemoryUsedX"), nullptr);
  EXPECT_EQ(findExport(""), nullptr);
}

TEST(ExportTable, ExtensionsTakeTheLastSlotsAndEveryListFitsBeforeThem) {
  const ExportSlot* table = exportTable();
  EXPECT_STREQ(table[exportSlotCount - 1].name, "RuntimeStringAppend");
  EXPECT_EQ(findExportSlot("runtimestringappend"), exportSlotCount - 1);
  // The last list's last entry is still there, and an empty slot precedes
  // the extensions.
  EXPECT_NE(findExport("databaseQueryRemoveReceiver"), nullptr);
  EXPECT_EQ(table[exportSlotCount - 2].name, nullptr);
}

TEST(ExportTable, ScanSkipsEmptySlotsAndTakesTheFirstMatch) {
  static int a, b;
  const ExportSlot slots[] = {
      {nullptr, nullptr, 0, 0},
      {"Alpha", &a, 0, 0},
      {nullptr, nullptr, 0, 0},
      {"ALPHA", &b, 0, 0},
      {"Beta", &b, 0, 0},
  };
  EXPECT_EQ(findSlotIn(slots, 5, "alpha"), 1);
  EXPECT_EQ(findSlotIn(slots, 5, "BETA"), 4);
  EXPECT_EQ(findSlotIn(slots, 5, "Gamma"), -1);
  EXPECT_EQ(findSlotIn(slots, 3, "Beta"), -1);
}

TEST(ExportTable, CaseFoldsTheLettersOnlyUpToTheirEdges) {
  // Only a-z fold: the neighbours of the two letter ranges stay themselves.
  static int entry;
  const ExportSlot slots[] = {{"Az", &entry, 0, 0}, {"A@", &entry, 0, 0}, {"A[", &entry, 0, 0}};
  struct Case { const char* name; int32_t slot; };
  const Case cases[] = {
      {"az", 0}, {"AZ", 0}, {"aZ", 0},   // the last letter folds both ways
      {"A@", 1}, {"a@", 1}, {"A`", -1},  // '@' precedes 'A', the grave accent 'a'
      {"A[", 2}, {"a[", 2}, {"A{", -1},  // '[' follows 'Z', '{' follows 'z'
  };
  for (const Case& c : cases) EXPECT_EQ(findSlotIn(slots, 3, c.name), c.slot) << c.name;
}
