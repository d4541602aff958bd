// Embedded resource lookup in a file laid out like an executable with a
// resource table at some offset.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "runtime/image.h"
#include "runtime/resources.h"
#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using namespace kova::runtime;

namespace {
std::string readResource(const ResourceLocation& where, DWORD length) {
  // Reads at the resource's offset and shrinks the string to what was actually read, so a short
  // read shows as a mismatch.
  std::string text(length, '\0');
  SetFilePointer(where.file, LONG(where.offset), nullptr, FILE_BEGIN);
  DWORD got = 0;
  ReadFile(where.file, text.data(), length, &got, nullptr);
  text.resize(got);
  return text;
}
}  // namespace

TEST(Resources, NumbersFromOneToTheCountAreFound) {
  std::string dir = kova::test::makeTempDirectory("resources");
  std::string path = dir + "\\app.exe";
  std::vector<uint8_t> file(100, 0xCC);   // stands for the engine and image before the table
  // Three resources, the second one empty, in a table that starts at byte 100.
  kit::Bytes table = kit::resourceTable({{'a', 'b', 'c'}, {}, {'x', 'y'}});
  file.insert(file.end(), table.begin(), table.end());
  kova::test::writeFile(path, file);

  // The offset tells the lookup where the table starts within the file.
  setResourceTable(path.c_str(), 100);
  ResourceLocation where{};
  struct Case { int32_t number; bool found; std::string text; };
  // Numbers below 1 or above the count of three are not found.
  const Case cases[] = {{0, false, ""}, {-1, false, ""}, {1, true, "abc"}, {2, true, ""},
                        {3, true, "xy"}, {4, false, ""}};
  for (const Case& c : cases) {
    ASSERT_EQ(findEmbeddedResource(c.number, where), c.found) << c.number;
    if (c.found) {
      // The expected offsets imply a 16-byte header for three resources; the empty second resource
      // takes no bytes, so resources 2 and 3 both start at 119 (100 + 16 + 3).
      EXPECT_EQ(where.offset, 100 + 16 + (c.number == 3 ? 3u : 3u * (c.number - 1))) << c.number;
      EXPECT_EQ(readResource(where, DWORD(c.text.size())), c.text) << c.number;
    }
  }
  closeResourceTable();
}

TEST(Resources, NoTableAndUnreadableTablesFindNothing) {
  std::string dir = kova::test::makeTempDirectory("resources");
  ResourceLocation where{};
  // A missing file finds nothing rather than failing.
  setResourceTable((dir + "\\missing.exe").c_str(), 0);
  EXPECT_FALSE(findEmbeddedResource(1, where));
  std::string path = dir + "\\short.exe";
  kova::test::writeFile(path, {0, 0, 0, 9, 0, 0});   // claims 9 resources, holds none
  setResourceTable(path.c_str(), 0);
  EXPECT_FALSE(findEmbeddedResource(1, where));
  // noResourceTable marks the file as having no table, so even a file that exists finds nothing.
  setResourceTable(path.c_str(), noResourceTable);
  EXPECT_FALSE(findEmbeddedResource(1, where));
  closeResourceTable();
}

TEST(Resources, SideFileModeReadsData3InTheCurrentDirectory) {
  std::string dir = kova::test::makeTempDirectory("data3");
  kova::test::writeFile(dir + "\\data3.dat", kit::resourceTable({{'o', 'n', 'e'}, {'t', 'w', 'o'}}));
  char previous[MAX_PATH];
  GetCurrentDirectoryA(sizeof previous, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  // A null path reads data3.dat from the current directory instead.
  setResourceTable(nullptr, 0);
  ResourceLocation where{};
  bool found = findEmbeddedResource(2, where);
  // Restored before the asserts, so a failure does not leave the process in the temporary
  // directory.
  SetCurrentDirectoryA(previous);
  ASSERT_TRUE(found);
  // A 12-byte header for two resources plus the three bytes of the first resource.
  EXPECT_EQ(where.offset, 12u + 3u);
  EXPECT_EQ(readResource(where, 3), "two");
  closeResourceTable();
}
