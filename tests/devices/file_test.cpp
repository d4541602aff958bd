// Folder items and file streams as compiled code calls them: every entry is
// reached through a linked call site of a kit-built image (under a catch
// clause for NilObjectException), on real files in a fresh temporary
// folder, and checked against what Windows itself reports.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "devices/file_types.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/settings.h"
#include "tests/support/driver.h"
#include "tests/support/guarded_calls.h"
#include "tools/kit/kit.h"
#include "ui/graphics.h"
#include "values/date.h"
#include "values/string.h"

using kova::test::GuardedCalls;
using kova::test::GuardedOutcome;
namespace objects = kova::objects;
namespace values = kova::values;
using objects::Object;
using Bytes = std::vector<uint8_t>;

namespace {

// The file types an application declares; start-up reads them from the
// image's settings stream, and so does this program.
void declareFileTypes() {
  // Five types in an order that matters: Type takes the first best match, and the dialog filter
  // merges the extensions of the two types named Text. Any has no extensions and lists as *.*,
  // while Folder has none and a real type code.
  kit::Settings settings;
  settings.fileTypes = {{"Text", "ttxt", "TEXT", ".txt;.text"},
                        {"Any", "", "????", ""},
                        {"Image", "", "JPEG", ".jpg;.jpeg"},
                        {"Text", "", "TEXT", ".log"},
                        {"Folder", "", "fold", ""}};
  kit::Bytes stream = kit::settingsStream(settings);
  // A failing ASSERT here returns only from this function; the caller carries on regardless.
  ASSERT_TRUE(kova::runtime::readSettings(stream.data(), int32_t(stream.size())));
}

const GuardedCalls& entries() {
  // Built once and never destroyed. Classes are registered and file types declared before the call
  // sites exist, so any test may be the first to call entries. Each entry pairs an engine name
  // with its argument word count; the third field is set only on the two reads whose results the
  // tests take with real().
  static const GuardedCalls* calls = [] {
    objects::registerBuiltinClasses();
    values::registerDateClass();
    kova::devices::registerFolderItemClass();
    kova::ui::registerGraphicsClasses();
    declareFileTypes();
    std::vector<kova::test::GuardedEntry> list = {
        {"RuntimeGetFolderItem", 1}, {"RuntimeGetTrueFolderItem", 1}, {"getTemporaryFolderItem", 0},
        {"getSystemFolder", 0}, {"getPreferencesFolder", 0}, {"getTemporaryItemsFolder", 0},
        {"getShutdownItemsFolder", 0}, {"getFontsFolder", 0}, {"getVolumeCount", 0}, {"getVolume", 1},
        {"!GFolderItem!Name", 1}, {"!SFolderItem!Name", 2}, {"!GFolderItem!AbsolutePath", 1},
        {"!GFolderItem!Parent", 1}, {"!MFolderItem!Child", 2}, {"!MFolderItem!TrueChild", 2},
        {"!GFolderItem!Count", 1}, {"!MFolderItem!Item", 2}, {"!MFolderItem!TrueItem", 2},
        {"!GFolderItem!Exists", 1}, {"!GFolderItem!Directory", 1}, {"!GFolderItem!Length", 1},
        {"!GFolderItem!Locked", 1}, {"!SFolderItem!Locked", 2}, {"!GFolderItem!Visible", 1},
        {"!SFolderItem!Visible", 2}, {"!GFolderItem!CreationDate", 1}, {"!SFolderItem!CreationDate", 2},
        {"!GFolderItem!ModificationDate", 1}, {"!SFolderItem!ModificationDate", 2}, {"!GFolderItem!Type", 1},
        {"!GFolderItem!MacType", 1}, {"!SFolderItem!MacType", 2}, {"!GFolderItem!ResourceForkLength", 1},
        {"!GFolderItem!Alias", 1}, {"!MFolderItem!Delete", 1}, {"!MFolderItem!CreateAsFolder", 1},
        {"!MFolderItem!CopyFileTo", 2}, {"!MFolderItem!MoveFileTo", 2}, {"!MFolderItem!Launch", 1},
        {"!MFolderItem!CreateTextFile", 1}, {"!MFolderItem!AppendToTextFile", 1},
        {"!MFolderItem!OpenAsTextFile", 1}, {"!MFolderItem!OpenAsBinaryFile", 2},
        {"!MFolderItem!CreateBinaryFile", 1}, {"!MFolderItem!SaveAsJPEG", 2}, {"exportPicture", 1},
        {"!MFolderItem!OpenAsPicture", 1}, {"!MFolderItem!SaveAsPicture", 2}, {"newPicture", 3},
        {"pictureWidthGetter", 1}, {"pictureHeightGetter", 1}, {"pictureRGBSurfaceGetter", 1},
        {"rgbSurfaceGetPixel", 3}, {"rgbSurfaceSetPixel", 4},
        {"!MTextInputStream!ReadLine", 1}, {"!MTextInputStream!ReadAll", 1}, {"!MTextInputStream!EOF", 1},
        {"!MTextInputStream!Close", 1}, {"!MTextOutputStream!Write", 2}, {"!MTextOutputStream!WriteLine", 2},
        {"!STextOutputStream!Delimiter", 2}, {"!MTextOutputStream!Close", 1},
        {"!MBinaryStream!ReadByte", 1}, {"!MBinaryStream!ReadShort", 1}, {"!MBinaryStream!ReadLong", 1},
        {"!MBinaryStream!ReadSingle", 1, true}, {"!MBinaryStream!ReadDouble", 1, true},
        {"!MBinaryStream!ReadPString", 1}, {"!MBinaryStream!Read", 2}, {"!MBinaryStream!WriteByte", 2},
        {"!MBinaryStream!WriteShort", 2}, {"!MBinaryStream!WriteLong", 2}, {"!MBinaryStream!WriteSingle", 3},
        {"!MBinaryStream!WriteDouble", 3}, {"!MBinaryStream!WritePString", 2}, {"!MBinaryStream!Write", 2},
        {"!GBinaryStream!Position", 1}, {"!SBinaryStream!Position", 2}, {"!GBinaryStream!Length", 1},
        {"!SBinaryStream!Length", 2}, {"!MBinaryStream!EOF", 1}, {"!SBinaryStream!LittleEndian", 2},
        {"!MBinaryStream!Close", 1}};
    // Calls run under a catch clause for NilObjectException; one raised comes back in the
    // outcome's exception field instead of ending the test.
    return new GuardedCalls(list, {"NilObjectException"});
  }();
  return *calls;
}

// Every argument becomes one 32-bit word through uintptr_t, so pointers, nullptr and integers all
// pass the same way; -1 passes as 0xFFFFFFFF.
template <typename... Words>
GuardedOutcome call(const char* name, Words... words) {
  return entries().call(name, uint32_t(uintptr_t(words))...);
}

// A double argument as the two words compiled code pushes.
GuardedOutcome callWithDouble(const char* name, Object* object, double value) {
  // The double's eight bytes are split in memory order, low word first on this little-endian
  // platform: 1.5 is 0x3FF8000000000000, so the words are 0 and 0x3FF80000.
  uint32_t words[2];
  std::memcpy(words, &value, sizeof value);
  return entries().call(name, uint32_t(uintptr_t(object)), words[0], words[1]);
}

// An engine object or String result, released at the end of the scope.
struct Held {
  // Takes over one reference and unlocks it on scope exit; copying is deleted so the reference
  // cannot be unlocked twice.
  Object* object = nullptr;
  explicit Held(Object* o) : object(o) {}
  explicit Held(const GuardedOutcome& outcome) : object(outcome.pointer<Object>()) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { objects::unlockObject(object); }
  // Lets a Held be passed wherever an Object* is taken, as in absolutePath(item).
  operator Object*() const { return object; }
};

struct Text {
  values::String* string;
  // The length is passed explicitly, so the String holds exactly the std::string's bytes. Made as
  // a temporary inside a call expression, it lives to the end of that full expression and so
  // outlives the engine call that reads it.
  explicit Text(const std::string& text) : string(values::makeString(text.data(), int32_t(text.size()))) {}
  ~Text() { values::unlockString(string); }
  operator values::String*() const { return string; }
};

// The String a call returned, released; "<nil>" for null.
std::string text(const GuardedOutcome& outcome) {
  auto* s = outcome.pointer<values::String>();
  if (!s) return "<nil>";
  std::string result(values::stringCText(s), size_t(values::stringLength(s)));
  values::unlockString(s);
  return result;
}

// The Text temporary lives through the call; the returned item belongs to the caller, who must
// unlock it.
Object* folderItem(const std::string& path) { return call("RuntimeGetFolderItem", Text(path).string).pointer<Object>(); }
std::string absolutePath(Object* item) { return text(call("!GFolderItem!AbsolutePath", item)); }
// Booleans come back in the low byte of the result word.
bool flag(const GuardedOutcome& outcome) { return (outcome.word() & 0xFF) != 0; }

// Each test works in a folder of its own, so files left by one test never meet another.
std::string temporaryFolder() { return kova::test::makeTempDirectory("files"); }

std::string fileText(const std::string& path) {
  Bytes bytes = kova::test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::string& path, const std::string& content) {
  kova::test::writeFile(path, Bytes(content.begin(), content.end()));
}

}  // namespace

TEST(FolderItemPaths, ResolveAgainstTheApplicationFolder) {
  // Relative paths resolve against this folder, as the cases below expect.
  std::string app = kova::test::programDirectory();   // the module this program runs from
  std::string folder = temporaryFolder();
  // The rooted case strips the drive with substr(2), which needs a drive-letter path: "C:\\tests"
  // gives "\\tests\\rooted.txt".
  ASSERT_EQ(app[1], ':');
  struct Case { std::string given, expected; };   // expected "" means nil
  const Case cases[] = {
      {"new.txt", app + "\\new.txt"},                                  // joined to the application folder
      {"nosuchfolder\\new.txt", ""},                                   // its folder does not exist
      {app.substr(2) + "\\rooted.txt", app + "\\rooted.txt"},          // on the application folder's drive
      {folder + "\\absolute.txt", folder + "\\absolute.txt"},          // a drive path as it is
      {folder + "\\missing\\absolute.txt", ""},
      {"\\\\nosuchserver\\share", ""},                                 // a network path must be a folder
  };
  for (const Case& c : cases) {
    // Both entries must resolve every path the same way.
    for (const char* entry : {"RuntimeGetFolderItem", "RuntimeGetTrueFolderItem"}) {
      Held item(call(entry, Text(c.given).string));
      if (c.expected.empty()) {
        EXPECT_EQ(item.object, nullptr) << entry << " " << c.given;
        continue;
      }
      ASSERT_NE(item.object, nullptr) << entry << " " << c.given;
      EXPECT_EQ(absolutePath(item), c.expected) << c.given;
      // None of these files exists: an item can stand for a missing file as long as its folder
      // exists.
      EXPECT_FALSE(flag(call("!GFolderItem!Exists", item.object))) << c.given;
    }
  }
  // A new FolderItem stands for the application's folder.
  Held fresh(kova::devices::newFolderItem());
  EXPECT_EQ(absolutePath(fresh), app);
  EXPECT_TRUE(flag(call("!GFolderItem!Directory", fresh.object)));
}

TEST(FolderItemPaths, NameParentAndChildSplitThePath) {
  // The drive root reads back as "C:" without its backslash and has no parent.
  Held root(folderItem("C:\\"));
  ASSERT_NE(root.object, nullptr);
  // Neither C:\a nor b.txt is created; Child and TrueChild here only extend the path.
  Held a(call("!MFolderItem!Child", root.object, Text("a").string));
  Held file(call("!MFolderItem!TrueChild", a.object, Text("b.txt").string));
  struct Case { Object* item; const char* path; const char* name; const char* parent; };
  const Case cases[] = {{root, "C:", "C:", "<nil>"}, {a, "C:\\a", "a", "C:"}, {file, "C:\\a\\b.txt", "b.txt", "C:\\a"}};
  for (const Case& c : cases) {
    EXPECT_EQ(absolutePath(c.item), c.path);
    EXPECT_EQ(text(call("!GFolderItem!Name", c.item)), c.name) << c.path;
    Held parent(call("!GFolderItem!Parent", c.item));
    EXPECT_EQ(parent.object ? absolutePath(parent) : "<nil>", c.parent) << c.path;
  }
  EXPECT_TRUE(flag(call("!GFolderItem!Directory", root.object)));
  EXPECT_TRUE(flag(call("!GFolderItem!Exists", root.object)));
}

TEST(FolderItemListing, CountsAndListsEntriesWithoutDotEntries) {
  std::string dir = temporaryFolder();
  // Three files and one folder, so the listing must give four, leaving out the "." and ".."
  // entries.
  for (const char* name : {"one.txt", "two.log", "three"}) writeText(dir + "\\" + name, name);
  CreateDirectoryA((dir + "\\sub").c_str(), nullptr);
  Held folder(folderItem(dir));
  ASSERT_NE(folder.object, nullptr);
  ASSERT_EQ(int32_t(call("!GFolderItem!Count", folder.object).word()), 4);
  std::set<std::string> names;
  for (int32_t index = 1; index <= 4; ++index) {
    // Indices are 1-based; odd ones go through Item and even ones through TrueItem, so both are
    // checked against the same listing.
    Held entry(call(index % 2 ? "!MFolderItem!Item" : "!MFolderItem!TrueItem", folder.object, index));
    ASSERT_NE(entry.object, nullptr) << index;
    names.insert(text(call("!GFolderItem!Name", entry.object)));
    EXPECT_EQ(absolutePath(entry), dir + "\\" + text(call("!GFolderItem!Name", entry.object)));
  }
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.log", "three", "sub"}));
  // 0, one past the count and negative indices all give nil.
  for (int32_t index : {0, 5, -1}) EXPECT_EQ(call("!MFolderItem!Item", folder.object, index).word(), 0u) << index;
  // After an Item that found nothing, the next one reads the folder again.
  writeText(dir + "\\four", "4");
  // The failed Item for 5 above makes this one read the folder again, so the file written since is
  // the fifth entry.
  Held fifth(call("!MFolderItem!Item", folder.object, 5));
  EXPECT_NE(fifth.object, nullptr);
  // An empty folder counts 0 and has no first item.
  Held empty(call("!MFolderItem!Child", folder.object, Text("sub").string));
  EXPECT_EQ(call("!GFolderItem!Count", empty.object).word(), 0u);
  EXPECT_EQ(call("!MFolderItem!Item", empty.object, 1).word(), 0u);
}

TEST(TextInputStream, ReadLineEndsLinesAtCrLfOrCrLfPairs) {
  std::string dir = temporaryFolder();
  // With 1023 letters the CR is the 1024th byte, the place the case names put at the buffer
  // boundary.
  const std::string longLine(1023, 'x');
  struct Case { const char* what; std::string content; std::vector<std::string> lines; };
  // In the last case LF, CR LF and a final CR each end one empty line, three in all; nothing
  // follows the final CR, so no fourth line.
  const Case cases[] = {
      {"mixed ends", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"CR LF across the buffer boundary", longLine + "\r\ny", {longLine, "y"}},
      {"CR at the boundary, then a letter", longLine + "\rz", {longLine, "z"}},
      {"a line longer than the buffer", std::string(3000, 'q') + "\nend\n", {std::string(3000, 'q'), "end"}},
      {"empty lines", "\n\r\n\r", {"", "", ""}},
  };
  for (const Case& c : cases) {
    writeText(dir + "\\lines.txt", c.content);
    Held file(folderItem(dir + "\\lines.txt"));
    Held stream(call("!MFolderItem!OpenAsTextFile", file.object));
    ASSERT_NE(stream.object, nullptr) << c.what;
    for (const std::string& line : c.lines) {
      EXPECT_FALSE(flag(call("!MTextInputStream!EOF", stream.object))) << c.what;
      std::string read = text(call("!MTextInputStream!ReadLine", stream.object));
      // An empty line may come back as nil or as "", so both count as empty.
      EXPECT_EQ(read == "<nil>" ? "" : read, line) << c.what;
    }
    // After the last line the stream is at its end and ReadLine gives nil.
    EXPECT_TRUE(flag(call("!MTextInputStream!EOF", stream.object))) << c.what;
    EXPECT_EQ(text(call("!MTextInputStream!ReadLine", stream.object)), "<nil>") << c.what;
  }
}

TEST(TextInputStream, ReadAllTakesTheRestAndClosedStreamsReadNil) {
  std::string dir = temporaryFolder();
  std::string content = "first\n";
  for (int i = 0; content.size() < 5000; ++i) content += std::to_string(i) + ",";
  writeText(dir + "\\all.txt", content);
  Held file(folderItem(dir + "\\all.txt"));
  Held stream(call("!MFolderItem!OpenAsTextFile", file.object));
  ASSERT_NE(stream.object, nullptr);
  EXPECT_EQ(text(call("!MTextInputStream!ReadLine", stream.object)), "first");
  // ReadLine consumed "first\n", six bytes, so ReadAll must return everything from offset 6 on.
  EXPECT_EQ(text(call("!MTextInputStream!ReadAll", stream.object)), content.substr(6));
  EXPECT_TRUE(flag(call("!MTextInputStream!EOF", stream.object)));
  call("!MTextInputStream!Close", stream.object);
  call("!MTextInputStream!Close", stream.object);   // closing twice is harmless
  EXPECT_EQ(text(call("!MTextInputStream!ReadLine", stream.object)), "<nil>");
  EXPECT_EQ(text(call("!MTextInputStream!ReadAll", stream.object)), "<nil>");
  // A loop reading until EOF must end once the stream is closed.
  EXPECT_TRUE(flag(call("!MTextInputStream!EOF", stream.object)));
  Held missing(folderItem(dir + "\\missing.txt"));
  // A missing file cannot be opened for reading, so the stream is nil.
  EXPECT_EQ(call("!MFolderItem!OpenAsTextFile", missing.object).word(), 0u);
}

TEST(TextOutputStream, WritesLinesWithTheirDelimiterAndAppends) {
  std::string dir = temporaryFolder();
  Held file(folderItem(dir + "\\out.txt"));
  {
    Held stream(call("!MFolderItem!CreateTextFile", file.object));
    ASSERT_NE(stream.object, nullptr);
    // Write adds "ab", WriteLine adds "cd" and the default CR LF, then with ";" as delimiter "ef;"
    // and, for nil, the delimiter alone; the write after Close is dropped, giving "abcd\r\nef;;".
    call("!MTextOutputStream!Write", stream.object, Text("ab").string);
    call("!MTextOutputStream!WriteLine", stream.object, Text("cd").string);
    call("!STextOutputStream!Delimiter", stream.object, Text(";").string);
    call("!MTextOutputStream!WriteLine", stream.object, Text("ef").string);
    call("!MTextOutputStream!WriteLine", stream.object, nullptr);
    call("!MTextOutputStream!Close", stream.object);
    call("!MTextOutputStream!WriteLine", stream.object, Text("after close").string);
  }
  // The closing brace released the stream, so the file is complete on disk.
  EXPECT_EQ(fileText(dir + "\\out.txt"), "abcd\r\nef;;");
  {
    // A new stream starts with CR LF again, so "more" ends with it, after the old contents.
    Held stream(call("!MFolderItem!AppendToTextFile", file.object));
    call("!MTextOutputStream!WriteLine", stream.object, Text("more").string);
  }
  EXPECT_EQ(fileText(dir + "\\out.txt"), "abcd\r\nef;;more\r\n");
  // Appending to a file that does not exist creates it.
  Held fresh(folderItem(dir + "\\fresh.txt"));
  {
    Held stream(call("!MFolderItem!AppendToTextFile", fresh.object));
    ASSERT_NE(stream.object, nullptr);
    call("!MTextOutputStream!Write", stream.object, Text("new").string);
  }
  EXPECT_EQ(fileText(dir + "\\fresh.txt"), "new");
}

TEST(FileStreams, FinalisingAnOpenStreamClosesItsFile) {
  std::string dir = temporaryFolder();
  std::string path = dir + "\\held.bin";
  Held file(folderItem(path));
  // The stream is held as a raw pointer so the moment of its last unlock is explicit; Windows
  // refuses the delete while the file is open and allows it once the object is unlocked, showing
  // that finalising closed the file.
  for (const char* opener : {"!MFolderItem!CreateTextFile", "!MFolderItem!CreateBinaryFile"}) {
    Object* stream = call(opener, file.object).pointer<Object>();
    ASSERT_NE(stream, nullptr) << opener;
    // While the file is open it cannot be deleted.
    EXPECT_FALSE(DeleteFileA(path.c_str())) << opener;
    objects::unlockObject(stream);
    EXPECT_TRUE(DeleteFileA(path.c_str())) << opener;
  }
}

TEST(BinaryStream, NumbersFollowTheByteOrderAndShortReadsGiveZero) {
  std::string dir = temporaryFolder();
  // Seven bytes: 00 00 01 00, then FF FE, then 80.
  kova::test::writeFile(dir + "\\n.bin", {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x80});
  Held file(folderItem(dir + "\\n.bin"));
  // Second argument 0 opens for reading only; the writable opens below pass 1.
  Held stream(call("!MFolderItem!OpenAsBinaryFile", file.object, 0));
  ASSERT_NE(stream.object, nullptr);
  // Big-endian by default: 00 00 01 00 is 256.
  EXPECT_EQ(int32_t(call("!MBinaryStream!ReadLong", stream.object).word()), 256);
  call("!SBinaryStream!Position", stream.object, 0);
  call("!SBinaryStream!LittleEndian", stream.object, 1);
  // Read little-endian, the same four bytes are 0x00010000, 65536.
  EXPECT_EQ(int32_t(call("!MBinaryStream!ReadLong", stream.object).word()), 65536);
  call("!SBinaryStream!LittleEndian", stream.object, 0);
  // Reads from offset 4, just after the long.
  EXPECT_EQ(int32_t(call("!MBinaryStream!ReadShort", stream.object).word()), -2);   // FF FE, sign-extended
  // Only one byte remains, so the long reads 0.
  EXPECT_EQ(int32_t(call("!MBinaryStream!ReadLong", stream.object).word()), 0);     // one byte left
  // Set again so the byte read does not depend on where the short read left the stream.
  call("!SBinaryStream!Position", stream.object, 6);
  // A byte is not sign-extended: 0x80 reads 128.
  EXPECT_EQ(int32_t(call("!MBinaryStream!ReadByte", stream.object).word()), 0x80);
  EXPECT_TRUE(flag(call("!MBinaryStream!EOF", stream.object)));
  // At the end the byte reads 0 and the double 0.0.
  EXPECT_EQ(int32_t(call("!MBinaryStream!ReadByte", stream.object).word()), 0);
  EXPECT_EQ(call("!MBinaryStream!ReadDouble", stream.object).real(), 0.0);
  // Writes on a stream opened read-only change nothing.
  call("!MBinaryStream!WriteLong", stream.object, 7);
  EXPECT_EQ(kova::test::readFile(dir + "\\n.bin").size(), 7u);
}

TEST(BinaryStream, WritesRoundTripInBothByteOrders) {
  std::string dir = temporaryFolder();
  Held file(folderItem(dir + "\\w.bin"));
  {
    Held stream(call("!MFolderItem!CreateBinaryFile", file.object));
    ASSERT_NE(stream.object, nullptr);
    // Big-endian: 01 02, then 03 04 05 06.
    call("!MBinaryStream!WriteShort", stream.object, 0x0102);
    call("!MBinaryStream!WriteLong", stream.object, 0x03040506);
    call("!SBinaryStream!LittleEndian", stream.object, 1);
    // Little-endian: 02 01.
    call("!MBinaryStream!WriteShort", stream.object, 0x0102);
    // Only the low byte is written: FF.
    call("!MBinaryStream!WriteByte", stream.object, 0x1FF);
    call("!SBinaryStream!LittleEndian", stream.object, 0);
    // Big-endian again: 1.5 as 3F F8 and six zeros, then -2.25 as a four-byte single, then the two
    // bytes of "xy": 17 + 4 + 2 bytes in all.
    callWithDouble("!MBinaryStream!WriteDouble", stream.object, 1.5);
    callWithDouble("!MBinaryStream!WriteSingle", stream.object, -2.25);
    call("!MBinaryStream!Write", stream.object, Text("xy").string);
  }
  Bytes bytes = kova::test::readFile(dir + "\\w.bin");
  const Bytes head = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x02, 0x01, 0xFF, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(bytes.size(), head.size() + 4 + 2);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + long(head.size())), head);
  // Opened writable this time; reads use the default big-endian order the numbers were written in.
  Held stream(call("!MFolderItem!OpenAsBinaryFile", file.object, 1));
  // Offset 9 skips 2 + 4 + 2 + 1 bytes to reach the double.
  call("!SBinaryStream!Position", stream.object, 9);
  EXPECT_EQ(call("!MBinaryStream!ReadDouble", stream.object).real(), 1.5);
  EXPECT_EQ(call("!MBinaryStream!ReadSingle", stream.object).real(), -2.25);
  // A count past the end returns what is left.
  EXPECT_EQ(text(call("!MBinaryStream!Read", stream.object, 100)), "xy");
}

TEST(BinaryStream, PascalStringsReadsAndBadCounts) {
  std::string dir = temporaryFolder();
  Held file(folderItem(dir + "\\p.bin"));
  Held stream(call("!MFolderItem!CreateBinaryFile", file.object));
  ASSERT_NE(stream.object, nullptr);
  // Each Pascal string is a length byte and its bytes: "hello" takes 6, nil takes 1 (length 0),
  // and 300 letters are cut to 255, taking 256, so 263 in all.
  call("!MBinaryStream!WritePString", stream.object, Text("hello").string);
  call("!MBinaryStream!WritePString", stream.object, nullptr);
  call("!MBinaryStream!WritePString", stream.object, Text(std::string(300, 'L')).string);
  EXPECT_EQ(int32_t(call("!GBinaryStream!Length", stream.object).word()), 6 + 1 + 256);
  call("!SBinaryStream!Position", stream.object, 0);
  EXPECT_EQ(text(call("!MBinaryStream!ReadPString", stream.object)), "hello");
  // A zero length reads back as nil.
  EXPECT_EQ(text(call("!MBinaryStream!ReadPString", stream.object)), "<nil>");
  EXPECT_EQ(text(call("!MBinaryStream!ReadPString", stream.object)), std::string(255, 'L'));
  // A length byte promising more than the file holds gives the empty string.
  call("!MBinaryStream!WriteByte", stream.object, 10);
  call("!MBinaryStream!Write", stream.object, Text("abc").string);
  call("!SBinaryStream!Position", stream.object, 263);
  EXPECT_EQ(text(call("!MBinaryStream!ReadPString", stream.object)), "<nil>");
  // Read: nil for no count, the rest for a huge one; negative positions and
  // lengths leave the stream as it was.
  call("!SBinaryStream!Position", stream.object, 264);
  // Counts of 0 and below, down to the most negative, give nil and read nothing.
  for (int32_t count : {0, -1, int32_t(0x80000000)})
    EXPECT_EQ(text(call("!MBinaryStream!Read", stream.object, count)), "<nil>") << count;
  // The largest count takes just the three remaining bytes.
  EXPECT_EQ(text(call("!MBinaryStream!Read", stream.object, 0x7FFFFFFF)), "abc");
  EXPECT_EQ(text(call("!MBinaryStream!Read", stream.object, 1)), "<nil>");
  // Refused, so the position stays at the end, 267.
  call("!SBinaryStream!Position", stream.object, -5);
  EXPECT_EQ(int32_t(call("!GBinaryStream!Position", stream.object).word()), 267);
  call("!SBinaryStream!Length", stream.object, -1);
  EXPECT_EQ(int32_t(call("!GBinaryStream!Length", stream.object).word()), 267);
  // A smaller length truncates the file to 6 bytes, which the last check reads from disk.
  call("!SBinaryStream!Length", stream.object, 6);
  EXPECT_EQ(int32_t(call("!GBinaryStream!Length", stream.object).word()), 6);
  // Closed: zero position and length, at its end, writes ignored.
  call("!MBinaryStream!Close", stream.object);
  call("!MBinaryStream!WriteLong", stream.object, 1);
  // After Close, position and length read 0 and the WriteLong changed nothing.
  EXPECT_EQ(call("!GBinaryStream!Position", stream.object).word(), 0u);
  EXPECT_EQ(call("!GBinaryStream!Length", stream.object).word(), 0u);
  EXPECT_TRUE(flag(call("!MBinaryStream!EOF", stream.object)));
  EXPECT_EQ(text(call("!MBinaryStream!Read", stream.object, 4)), "<nil>");
  EXPECT_EQ(kova::test::readFile(dir + "\\p.bin").size(), 6u);
}

TEST(FolderItemActions, AttributesAndTheFileSystemActions) {
  std::string dir = temporaryFolder();
  // Five bytes, so Length reads 5.
  writeText(dir + "\\a.txt", "12345");
  Held file(folderItem(dir + "\\a.txt"));
  EXPECT_TRUE(flag(call("!GFolderItem!Exists", file.object)));
  EXPECT_FALSE(flag(call("!GFolderItem!Directory", file.object)));
  EXPECT_EQ(call("!GFolderItem!Length", file.object).word(), 5u);

  // Locked maps to the read-only attribute and Visible, inverted, to the hidden one, as
  // GetFileAttributesA confirms.
  call("!SFolderItem!Locked", file.object, 1);
  EXPECT_TRUE(GetFileAttributesA((dir + "\\a.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(flag(call("!GFolderItem!Locked", file.object)));
  call("!SFolderItem!Locked", file.object, 0);
  EXPECT_FALSE(flag(call("!GFolderItem!Locked", file.object)));
  call("!SFolderItem!Visible", file.object, 0);
  EXPECT_TRUE(GetFileAttributesA((dir + "\\a.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(flag(call("!GFolderItem!Visible", file.object)));
  call("!SFolderItem!Visible", file.object, 1);
  EXPECT_TRUE(flag(call("!GFolderItem!Visible", file.object)));

  // Renaming keeps the folder and moves the item along.
  call("!SFolderItem!Name", file.object, Text("b.txt").string);
  EXPECT_EQ(absolutePath(file), dir + "\\b.txt");
  EXPECT_EQ(fileText(dir + "\\b.txt"), "12345");
  EXPECT_EQ(GetFileAttributesA((dir + "\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  // A name containing a path separator is refused, leaving both file and item as they were.
  call("!SFolderItem!Name", file.object, Text("..\\escaped.txt").string);   // not a name: refused
  EXPECT_EQ(absolutePath(file), dir + "\\b.txt");

  // Copy and move into a folder keep the name; to a file path they take it.
  Held sub(folderItem(dir + "\\sub"));
  call("!MFolderItem!CreateAsFolder", sub.object);
  EXPECT_TRUE(flag(call("!GFolderItem!Directory", sub.object)));
  // Into a folder the copy keeps its name b.txt.
  call("!MFolderItem!CopyFileTo", file.object, sub.object);
  EXPECT_EQ(fileText(dir + "\\sub\\b.txt"), "12345");
  Held copy(folderItem(dir + "\\c.txt"));
  // To an item that is not a folder, the copy takes that item's path.
  call("!MFolderItem!CopyFileTo", file.object, copy.object);
  EXPECT_EQ(fileText(dir + "\\c.txt"), "12345");
  Held other(folderItem(dir + "\\other"));
  call("!MFolderItem!CreateAsFolder", other.object);
  // The move keeps the name c.txt; the source item then stands for a path that no longer exists.
  call("!MFolderItem!MoveFileTo", copy.object, other.object);
  EXPECT_EQ(fileText(dir + "\\other\\c.txt"), "12345");
  EXPECT_FALSE(flag(call("!GFolderItem!Exists", copy.object)));

  // Delete removes files and empty folders.
  Held moved(folderItem(dir + "\\other\\c.txt"));
  // The file goes first so the folder is empty when its turn comes.
  call("!MFolderItem!Delete", moved.object);
  call("!MFolderItem!Delete", other.object);
  EXPECT_FALSE(flag(call("!GFolderItem!Exists", other.object)));
  EXPECT_EQ(GetFileAttributesA((dir + "\\other").c_str()), INVALID_FILE_ATTRIBUTES);
  // A deleted file's length reads 0.
  EXPECT_EQ(call("!GFolderItem!Length", moved.object).word(), 0u);
}

TEST(FolderItemActions, DatesRoundTripInLocalTime) {
  std::string dir = temporaryFolder();
  std::string path = dir + "\\dated.txt";
  writeText(path, "x");
  Held file(folderItem(path));
  // SystemTimeToFileTime applies no zone, so the ticks below are this local time in FILETIME
  // units, the form newDateAt takes.
  SYSTEMTIME wanted{2019, 7, 0, 14, 15, 26, 53, 0};   // local time
  FILETIME local, universal;
  SystemTimeToFileTime(&wanted, &local);
  int64_t ticks = int64_t(uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime);
  Held date(values::newDateAt(ticks));
  for (const char* which : {"ModificationDate", "CreationDate"}) {
    // Each setter is read back through its getter and must give the same local ticks.
    call((std::string("!SFolderItem!") + which).c_str(), file.object, date.object);
    Held read(call((std::string("!GFolderItem!") + which).c_str(), file.object));
    ASSERT_NE(read.object, nullptr) << which;
    EXPECT_EQ(values::dateLocalTicks(read), ticks) << which;
  }
  // What the file system holds is the same moment in universal time (the
  // second run of this test has a zone far from it).
  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  // Under TZ the zone must differ from universal time, or a mix-up of local and universal time
  // could pass unseen.
  if (std::getenv("TZ")) {
    EXPECT_NE(zone.Bias, 0) << "the zone is universal time: the check below shows nothing";
  }
  WIN32_FIND_DATAA entry;
  FindClose(FindFirstFileA(path.c_str(), &entry));
  // The write time on disk is universal; converted to local it must equal the ticks set, so the
  // setter converted local time to universal.
  FileTimeToLocalFileTime(&entry.ftLastWriteTime, &universal);
  EXPECT_EQ(int64_t(uint64_t(universal.dwHighDateTime) << 32 | universal.dwLowDateTime), ticks);
  Held missing(folderItem(dir + "\\missing.txt"));
  // A missing file has no dates, and setting one does not create the file.
  EXPECT_EQ(call("!GFolderItem!ModificationDate", missing.object).word(), 0u);
  call("!SFolderItem!ModificationDate", missing.object, date.object);
  EXPECT_FALSE(flag(call("!GFolderItem!Exists", missing.object)));
}

TEST(FileTypes, TypeIsTheBestMatchAndDialogFiltersListPatterns) {
  // Called first so the file types are declared before dialogFilter reads them, even when this
  // test runs alone.
  entries();
  std::string dir = temporaryFolder();
  struct Case { const char* name; const char* type; };
  // "Any" has no extensions and scores 1; an extension match scores 2; the
  // first best wins.
  for (const Case& c : {Case{"a.TXT", "Text"}, Case{"b.jpeg", "Image"}, Case{"c.log", "Text"}, Case{"d.bin", "Any"},
                        Case{"txt", "Any"}}) {
    // a.TXT matches .txt whatever the case; "txt" has no dot, so no extension and only Any's score
    // of 1.
    Held item(folderItem(dir + "\\" + c.name));
    EXPECT_EQ(text(call("!GFolderItem!Type", item.object)), c.type) << c.name;
  }
  using namespace std::string_literals;
  struct Filter { const char* names; std::string filter; const char* extension; };
  // A filter is pairs of name and patterns, each ended by a zero, plus one more zero; the s suffix
  // keeps the embedded zeros. Types of one name share an entry listing all their extensions, the
  // name is written as given ("image"), and a type with no extensions lists as *.* unless it has a
  // real type code, as Folder does. The extension out-parameter gets the first extension, without
  // its dot, of the first listed type that has one.
  const Filter filters[] = {
      {"Text;Image", "Text\0*.txt;*.text;*.log\0Image\0*.jpg;*.jpeg\0\0"s, "txt"},
      {"image", "image\0*.jpg;*.jpeg\0\0"s, "jpg"},
      {"Any;Text", "Any\0*.*\0Text\0*.txt;*.text;*.log\0\0"s, "txt"},
      {"Folder", ""s, ""},                           // no extensions and a real type code: nothing
      {"Nothing;Image", "Image\0*.jpg;*.jpeg\0\0"s, "jpg"},   // no entry ends the filter early
      {"", ""s, ""},
  };
  for (const Filter& f : filters) {
    std::string extension;
    EXPECT_EQ(kova::devices::dialogFilter(f.names, &extension), f.filter) << f.names;
    EXPECT_EQ(extension, f.extension) << f.names;
  }
}

TEST(FolderItemPlaces, TemporaryItemsSystemFoldersAndVolumes) {
  // A new file made for the call: it exists, is empty, its name starts "kvt", and it is deleted
  // after.
  Held temporary(call("getTemporaryFolderItem"));
  ASSERT_NE(temporary.object, nullptr);
  EXPECT_TRUE(flag(call("!GFolderItem!Exists", temporary.object)));
  EXPECT_EQ(call("!GFolderItem!Length", temporary.object).word(), 0u);
  EXPECT_EQ(text(call("!GFolderItem!Name", temporary.object)).substr(0, 3), "kvt");
  call("!MFolderItem!Delete", temporary.object);

  char system[MAX_PATH], windows[MAX_PATH], temp[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  GetWindowsDirectoryA(windows, MAX_PATH);
  GetTempPathA(MAX_PATH, temp);
  std::string tempFolder = temp;
  // GetTempPathA ends with a backslash, which the engine's paths do not.
  tempFolder.pop_back();
  struct Case { const char* entry; std::string path; };
  for (const Case& c : {Case{"getSystemFolder", system}, Case{"getPreferencesFolder", windows},
                        Case{"getTemporaryItemsFolder", tempFolder}}) {
    Held item(call(c.entry));
    ASSERT_NE(item.object, nullptr) << c.entry;
    EXPECT_EQ(absolutePath(item), c.path) << c.entry;
  }
  // The shutdown items folder is nil.
  EXPECT_EQ(call("getShutdownItemsFolder").word(), 0u);
  Held fonts(call("getFontsFolder"));
  ASSERT_NE(fonts.object, nullptr);
  EXPECT_TRUE(flag(call("!GFolderItem!Directory", fonts.object)));

  DWORD drives = GetLogicalDrives();
  std::vector<std::string> expected;
  for (int step = 0; step < 26; ++step) {
    // Volumes are listed from C onward, then A and B: with drives A, C and D present the order is
    // C:, D:, A:.
    int drive = (step + 2) % 26;
    if (drives & (1u << drive)) expected.push_back(std::string(1, char('A' + drive)) + ":");
  }
  ASSERT_EQ(int32_t(call("getVolumeCount").word()), int32_t(expected.size()));
  for (size_t index = 0; index < expected.size(); ++index) {
    // Volume indices are 0-based, unlike Item's.
    Held volume(call("getVolume", int32_t(index)));
    ASSERT_NE(volume.object, nullptr) << index;
    EXPECT_EQ(absolutePath(volume), expected[index]);
    EXPECT_TRUE(flag(call("!GFolderItem!Directory", volume.object)));
  }
  // One past the last and negative indices give nil.
  EXPECT_EQ(call("getVolume", int32_t(expected.size())).word(), 0u);
  EXPECT_EQ(call("getVolume", -1).word(), 0u);
}

TEST(FolderItemBadInput, NilItemsAndInertMembersGiveTheNeutralResult) {
  for (const char* entry : {"!GFolderItem!Name", "!GFolderItem!AbsolutePath", "!GFolderItem!Parent",
                            "!GFolderItem!Count", "!GFolderItem!Exists", "!GFolderItem!Directory",
                            "!GFolderItem!Length", "!GFolderItem!Locked", "!GFolderItem!CreationDate",
                            "!GFolderItem!Type", "!MFolderItem!CreateTextFile", "!MFolderItem!AppendToTextFile",
                            "!MFolderItem!OpenAsTextFile", "!MFolderItem!CreateBinaryFile",
                            "!MTextInputStream!ReadLine", "!MBinaryStream!ReadLong",
                            "!GBinaryStream!Length"}) {
    // Two null words cover both the one- and two-argument entries here; a nil receiver must answer
    // 0 without raising NilObjectException.
    GuardedOutcome outcome = call(entry, nullptr, nullptr);
    EXPECT_EQ(outcome.exception, nullptr) << entry;
    EXPECT_EQ(outcome.word(), 0u) << entry;
  }
  // Actions on nil do nothing (and answer nothing).
  for (const char* entry : {"!MFolderItem!Delete", "!MFolderItem!Launch", "!MFolderItem!CreateAsFolder",
                            "!SFolderItem!Locked", "!SFolderItem!Name", "!MTextOutputStream!WriteLine",
                            "!MBinaryStream!WriteLong", "!MBinaryStream!Close"})
    EXPECT_EQ(call(entry, nullptr, nullptr).exception, nullptr) << entry;
  // For nil, Visible and both EOFs answer true, so a read loop over a nil stream ends.
  EXPECT_TRUE(flag(call("!GFolderItem!Visible", nullptr)));
  EXPECT_TRUE(flag(call("!MBinaryStream!EOF", nullptr)));
  EXPECT_TRUE(flag(call("!MTextInputStream!EOF", nullptr)));
  std::string dir = temporaryFolder();
  Held file(folderItem(dir + "\\x.txt"));
  EXPECT_EQ(call("!MFolderItem!Child", nullptr, Text("a").string).word(), 0u);
  // Copying to nil and moving nil do nothing and raise nothing.
  call("!MFolderItem!CopyFileTo", file.object, nullptr);
  call("!MFolderItem!MoveFileTo", nullptr, file.object);
  // These members keep nothing: each reads 0, even after MacType is set.
  for (const char* entry : {"!GFolderItem!MacType", "!GFolderItem!ResourceForkLength", "!GFolderItem!Alias"})
    EXPECT_EQ(call(entry, file.object).word(), 0u) << entry;
  call("!SFolderItem!MacType", file.object, Text("TEXT").string);
  EXPECT_EQ(call("!GFolderItem!MacType", file.object).word(), 0u);
  // Wildcards never reach the find-file calls as patterns.
  writeText(dir + "\\real.txt", "r");
  // An item named by a wildcard path stands for no file: Exists is false and Delete removes
  // nothing it might match.
  Held pattern(folderItem(dir + "\\*.txt"));
  EXPECT_FALSE(flag(call("!GFolderItem!Exists", pattern.object)));
  call("!MFolderItem!Delete", pattern.object);
  EXPECT_EQ(fileText(dir + "\\real.txt"), "r");
}

namespace {

// A bitmap file: the file header, a 40-byte information header, the colour
// table and the image bytes as given.
Bytes bitmapFile(int32_t width, int32_t height, uint16_t bits, const Bytes& colours, const Bytes& image,
                 uint32_t usedColours = 0) {
  // A 14-byte file header (size, reserved, pixel offset) and the 40-byte information header put
  // the pixels at 54 plus the colour table. The bad cases below poke these offsets: header size at
  // 14, width at 18, height at 22, bit depth at 28, colours used at 46.
  Bytes file = {'B', 'M'};
  // Writes the value little-endian, low byte first, as the format requires.
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(uint8_t(value >> (8 * i)));
  };
  put(uint32_t(54 + colours.size() + image.size()), 4);
  put(0, 4);
  put(uint32_t(54 + colours.size()), 4);
  put(40, 4);
  put(uint32_t(width), 4);
  put(uint32_t(height), 4);
  put(1, 2);
  put(bits, 2);
  put(BI_RGB, 4);
  put(uint32_t(image.size()), 4);
  put(0, 4);
  put(0, 4);
  put(usedColours, 4);
  put(0, 4);
  file.insert(file.end(), colours.begin(), colours.end());
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

uint32_t pixelOf(Object* picture, int32_t x, int32_t y) {
  // The surface is released after the read; the top byte of the result is masked off, keeping red,
  // green and blue.
  Held surface(call("pictureRGBSurfaceGetter", picture));
  return call("rgbSurfaceGetPixel", surface.object, x, y).word() & 0xFFFFFF;
}

}  // namespace

TEST(FolderItemPictures, SavedBitmapsHoldThePixelsAndOpenAgain) {
  std::string dir = temporaryFolder();
  // 3 by 2 at 32 bits; pixels are given as 0xRRGGBB.
  Held picture(call("newPicture", 3, 2, 32));
  ASSERT_NE(picture.object, nullptr);
  {
    Held surface(call("pictureRGBSurfaceGetter", picture.object));
    // Red at (0, 0) and blue at (2, 1).
    call("rgbSurfaceSetPixel", surface.object, 0, 0, 0xFF0000);
    call("rgbSurfaceSetPixel", surface.object, 2, 1, 0x0000FF);
  }
  Held file(folderItem(dir + "\\shot"));
  // "shot" has no extension, so saving adds .bmp and changes the item's path.
  call("!MFolderItem!SaveAsPicture", file.object, picture.object);
  EXPECT_EQ(absolutePath(file), dir + "\\shot.bmp");   // the name got its extension
  Bytes bytes = kova::test::readFile(dir + "\\shot.bmp");
  // 54 header bytes and no colour table, then 3 by 2 pixels of 4 bytes each.
  ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 4);
  auto word = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "BM");
  EXPECT_EQ(word(2), bytes.size());
  EXPECT_EQ(word(6), 0u);
  EXPECT_EQ(word(10), 54u);
  // Byte 28 is the bit depth.
  EXPECT_EQ(bytes[28], 32);
  // Rows run bottom-up, pixels blue, green, red.
  EXPECT_EQ(Bytes(bytes.begin() + 54 + 8, bytes.begin() + 54 + 11), (Bytes{0xFF, 0x00, 0x00}));   // (2, 1)
  EXPECT_EQ(Bytes(bytes.begin() + 54 + 12, bytes.begin() + 54 + 15), (Bytes{0x00, 0x00, 0xFF}));  // (0, 0)

  Held opened(call("!MFolderItem!OpenAsPicture", file.object));
  ASSERT_NE(opened.object, nullptr);
  EXPECT_EQ(call("pictureWidthGetter", opened.object).word(), 3u);
  EXPECT_EQ(call("pictureHeightGetter", opened.object).word(), 2u);
  EXPECT_EQ(pixelOf(opened, 0, 0), 0xFF0000u);
  EXPECT_EQ(pixelOf(opened, 2, 1), 0x0000FFu);
  // Pixels never set read white.
  EXPECT_EQ(pixelOf(opened, 1, 0), 0xFFFFFFu);
  // Saving again replaces the file.
  call("!MFolderItem!SaveAsPicture", file.object, opened.object);
  EXPECT_EQ(kova::test::readFile(dir + "\\shot.bmp").size(), 54u + 3 * 2 * 4);
}

TEST(FolderItemPictures, BitmapFilesOpenOnlyWhenTheirSizesHold) {
  std::string dir = temporaryFolder();
  // Two palette colours: 0 red, 1 green (blue, green, red, reserved).
  const Bytes palette = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
  // 2 x 2 at 8 bits, bottom-up: the file's first row is the picture's last.
  const Bytes indexed = {1, 0, 0, 0, 0, 1, 0, 0};
  {
    // Each row of two 8-bit indices is padded to four bytes: the first, {1, 0}, is picture row 1,
    // green then red; the second, {0, 1}, is row 0, red then green.
    kova::test::writeFile(dir + "\\indexed.BMP", bitmapFile(2, 2, 8, palette, indexed, 2));
    Held item(folderItem(dir + "\\indexed.BMP"));
    Held picture(call("!MFolderItem!OpenAsPicture", item.object));
    ASSERT_NE(picture.object, nullptr);
    EXPECT_EQ(pixelOf(picture, 0, 1), 0x00FF00u);
    EXPECT_EQ(pixelOf(picture, 1, 1), 0xFF0000u);
    EXPECT_EQ(pixelOf(picture, 0, 0), 0xFF0000u);
    EXPECT_EQ(pixelOf(picture, 1, 0), 0x00FF00u);
  }
  // 24 bits, top-down (a negative height).
  {
    // Width 1 at 24 bits pads each 3-byte row to 4; height -2 makes the first row picture row 0:
    // FF 00 00 is blue and 00 00 FF red.
    kova::test::writeFile(dir + "\\top.bmp", bitmapFile(1, -2, 24, {}, {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}));
    Held item(folderItem(dir + "\\top.bmp"));
    Held picture(call("!MFolderItem!OpenAsPicture", item.object));
    ASSERT_NE(picture.object, nullptr);
    EXPECT_EQ(pixelOf(picture, 0, 0), 0x0000FFu);
    EXPECT_EQ(pixelOf(picture, 0, 1), 0xFF0000u);
  }
  Bytes good = bitmapFile(2, 2, 8, palette, indexed, 2);
  // Each copy is broken in one field: the signature, the last byte, a width of 0x7FFFFFFF, a bit
  // depth of 3, a header size of 0xFFFF, and 0xFFFF colours used.
  Bytes notBitmap = good, truncated = good, wide = good, oddDepth = good, longHeader = good, manyColours = good;
  notBitmap[0] = 'X';
  truncated.resize(truncated.size() - 1);
  wide[18] = 0xFF, wide[19] = 0xFF, wide[20] = 0xFF, wide[21] = 0x7F;
  oddDepth[28] = 3;
  longHeader[14] = 0xFF, longHeader[15] = 0xFF;
  manyColours[46] = 0xFF, manyColours[47] = 0xFF;
  struct Case { const char* name; Bytes bytes; };
  // An empty file and a sound bitmap named .png are refused too, the latter for its name alone.
  const Case cases[] = {{"notbitmap.bmp", notBitmap}, {"truncated.bmp", truncated}, {"wide.bmp", wide},
                        {"depth.bmp", oddDepth}, {"header.bmp", longHeader}, {"colours.bmp", manyColours},
                        {"empty.bmp", {}}, {"good.png", good}};
  for (const Case& c : cases) {
    kova::test::writeFile(dir + "\\" + c.name, c.bytes);
    Held item(folderItem(dir + "\\" + c.name));
    EXPECT_EQ(call("!MFolderItem!OpenAsPicture", item.object).word(), 0u) << c.name;
  }
  Held missing(folderItem(dir + "\\missing.bmp"));
  EXPECT_EQ(call("!MFolderItem!OpenAsPicture", missing.object).word(), 0u);
  EXPECT_EQ(call("!MFolderItem!OpenAsPicture", nullptr).word(), 0u);
  // Saving a nil picture creates nothing.
  call("!MFolderItem!SaveAsPicture", missing.object, nullptr);
  EXPECT_FALSE(flag(call("!GFolderItem!Exists", missing.object)));
}

TEST(FolderItemPictures, WithoutQuickTimeJpegAndExportingDoNothing) {
  std::string dir = temporaryFolder();
  Held file(folderItem(dir + "\\photo"));
  Held picture(call("newPicture", 2, 2, 32));
  // SaveAsJPEG answers false and writes nothing, though it first gives a name without extension
  // .jpg; a name already ending .JPEG keeps it.
  EXPECT_EQ(call("!MFolderItem!SaveAsJPEG", file.object, picture.object).word() & 0xFF, 0u);
  EXPECT_EQ(absolutePath(file), dir + "\\photo.jpg");   // the name got its extension first
  EXPECT_FALSE(flag(call("!GFolderItem!Exists", file.object)));
  Held named(folderItem(dir + "\\photo.JPEG"));
  call("!MFolderItem!SaveAsJPEG", named.object, picture.object);
  EXPECT_EQ(absolutePath(named), dir + "\\photo.JPEG");
  EXPECT_EQ(call("exportPicture", picture.object).word() & 0xFF, 0u);
  // exportPicture on nil raises NilObjectException, which the guarded call catches; the exception
  // comes back with a reference the test must unlock.
  GuardedOutcome refused = call("exportPicture", nullptr);
  ASSERT_NE(refused.exception, nullptr);
  EXPECT_EQ(values::stringCText(objects::nearestClassName(refused.exception->classRecord)),
            std::string("NilObjectException"));
  objects::unlockObject(refused.exception);
}

namespace {

// A sparse file of 2 GiB and a few bytes, removed again when the test ends
// (however it ends). Only the bytes written take room on the disk.
struct SparseFile {
  std::string path;
  bool made = false;
  // The file is marked sparse before the seek, so the skipped range takes no room; made is true
  // only when the seek and the whole write succeeded. The destructor deletes the path whether or
  // not it was made.
  SparseFile(const std::string& at, int64_t offset, const Bytes& bytes) : path(at) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD unused = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    DWORD written = 0;
    made = SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) &&
           WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
  }
  ~SparseFile() { DeleteFileA(path.c_str()); }
  // Reads the last count bytes; the result is cut to what ReadFile delivered.
  Bytes tail(size_t count) const {
    Bytes bytes(count);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER distance;
    distance.QuadPart = -int64_t(count);
    DWORD got = 0;
    SetFilePointerEx(file, distance, nullptr, FILE_END);
    ReadFile(file, bytes.data(), DWORD(count), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }
  // -1 when the attributes cannot be read, otherwise the 64-bit size.
  int64_t size() const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  }
};

// 2^31, one more than INT32_MAX, the first offset an Integer cannot hold.
constexpr int64_t twoGiB = int64_t(1) << 31;

}  // namespace

// Past 2 GiB the file is still read and written at the true place; Position
// and Length, which an Integer cannot hold there, read as the largest one.
TEST(BinaryStream, FilesPastTwoGiBKeepTheirPlaceAndCountUpToTheLargestInteger) {
  std::string dir = temporaryFolder();
  ULARGE_INTEGER freeBytes;
  ASSERT_TRUE(GetDiskFreeSpaceExA(dir.c_str(), &freeBytes, nullptr, nullptr));
  // Three times 2 GiB of room is asked for in case the file system does not keep the file sparse.
  if (freeBytes.QuadPart < uint64_t(3 * twoGiB)) GTEST_SKIP() << "too little room should the file not stay sparse";
  // Bytes 2^31 - 4 to 2^31 + 7: the longs 1 and 2, then "tail".
  SparseFile big(dir + "\\big.bin", twoGiB - 4, {0, 0, 0, 1, 0, 0, 0, 2, 't', 'a', 'i', 'l'});
  ASSERT_TRUE(big.made);
  // 2^31 - 4 plus 12 bytes ends at 2^31 + 8.
  ASSERT_EQ(big.size(), twoGiB + 8);
  Held file(folderItem(big.path));
  // The Length getter clamps to INT32_MAX.
  EXPECT_EQ(int32_t(call("!GFolderItem!Length", file.object).word()), INT32_MAX);
  {
    Held stream(call("!MFolderItem!OpenAsBinaryFile", file.object, 1));
    ASSERT_NE(stream.object, nullptr);
    EXPECT_EQ(int32_t(call("!GBinaryStream!Length", stream.object).word()), INT32_MAX);
    // 2^31 - 4 still fits in an Integer and reads back exactly.
    call("!SBinaryStream!Position", stream.object, int32_t(twoGiB - 4));
    EXPECT_EQ(int32_t(call("!GBinaryStream!Position", stream.object).word()), int32_t(twoGiB - 4));
    EXPECT_EQ(int32_t(call("!MBinaryStream!ReadLong", stream.object).word()), 1);
    // At 2^31 exactly: asking for the position or the length must not move the file.
    EXPECT_EQ(int32_t(call("!GBinaryStream!Position", stream.object).word()), INT32_MAX);
    EXPECT_EQ(int32_t(call("!GBinaryStream!Length", stream.object).word()), INT32_MAX);
    EXPECT_FALSE(flag(call("!MBinaryStream!EOF", stream.object)));
    // Reading position and length did not move the file, so the second long follows.
    EXPECT_EQ(int32_t(call("!MBinaryStream!ReadLong", stream.object).word()), 2);
    EXPECT_EQ(text(call("!MBinaryStream!Read", stream.object, 100)), "tail");
    EXPECT_TRUE(flag(call("!MBinaryStream!EOF", stream.object)));
    call("!SBinaryStream!Position", stream.object, -1);   // refused: the stream stays at the end
    EXPECT_EQ(text(call("!MBinaryStream!Read", stream.object, 1)), "<nil>");
    // The write lands at the true end, after "tail".
    call("!MBinaryStream!Write", stream.object, Text("!").string);
    call("!MBinaryStream!Close", stream.object);
  }
  // "tail!" shows the write went to the true end.
  EXPECT_EQ(big.tail(5), (Bytes{'t', 'a', 'i', 'l', '!'}));
  {
    // Appending lands at the true end, not at the largest Integer.
    Held stream(call("!MFolderItem!AppendToTextFile", file.object));
    ASSERT_NE(stream.object, nullptr);
    call("!MTextOutputStream!WriteLine", stream.object, Text("end").string);
  }
  // 2^31 + 8, plus 1 for "!", plus 5 for "end" and CR LF.
  EXPECT_EQ(big.size(), twoGiB + 9 + 5);
  EXPECT_EQ(big.tail(7), (Bytes{'l', '!', 'e', 'n', 'd', '\r', '\n'}));
}

// Names Windows cannot take: longer than a path may be, with characters a
// name may not hold, on a drive that is not there. Every entry answers nil,
// 0 or false and leaves the disk as it was.
TEST(FolderItemBadInput, BadPathsGiveNilOrFalseAndTouchNothing) {
  std::string dir = temporaryFolder();
  writeText(dir + "\\real.txt", "r");
  DWORD drives = GetLogicalDrives();
  char missingDrive = 0;
  // Searches from Z down to D for a letter with no drive, so paths on it cannot resolve.
  for (char letter = 'Z'; letter >= 'D' && !missingDrive; --letter)
    if (!(drives & (1u << (letter - 'A')))) missingDrive = letter;
  ASSERT_NE(missingDrive, 0);
  const std::string onMissingDrive = std::string(1, missingDrive) + ":\\folder\\file.txt";
  struct Case { std::string path; bool resolves; };   // resolves: its folder exists
  const Case cases[] = {
      {dir + "\\" + std::string(300, 'n'), true},                   // a name past MAX_PATH
      {dir + "\\" + std::string(1100, 'n'), true},                  // and past 1024
      {dir + "\\" + std::string(300, 'd') + "\\inner.txt", false},  // in a folder no path can reach
      {dir + "\\a<b>.txt", true}, {dir + "\\pipe|name", true}, {dir + "\\quote\"d", true},
      {onMissingDrive, false},
      {std::string(1, missingDrive) + ":", false},
  };
  for (const Case& c : cases) {
    // Only the path's folder decides whether it resolves: names too long or with forbidden
    // characters still resolve in an existing folder.
    Held resolved(call("RuntimeGetFolderItem", Text(c.path).string));
    EXPECT_EQ(resolved.object != nullptr, c.resolves) << c.path.substr(0, 80);
    // An item for the path however it was had (a drive may go away under an item).
    Held item(kova::devices::newFolderItemAt(c.path));
    const char* path = c.path.c_str();
    EXPECT_FALSE(flag(call("!GFolderItem!Exists", item.object))) << path;
    EXPECT_EQ(call("!GFolderItem!Length", item.object).word(), 0u) << path;
    EXPECT_FALSE(flag(call("!GFolderItem!Locked", item.object))) << path;
    EXPECT_TRUE(flag(call("!GFolderItem!Visible", item.object))) << path;
    EXPECT_EQ(call("!GFolderItem!Count", item.object).word(), 0u) << path;
    for (const char* entry : {"!GFolderItem!CreationDate", "!GFolderItem!ModificationDate",
                              "!MFolderItem!OpenAsTextFile", "!MFolderItem!OpenAsPicture"})
      EXPECT_EQ(call(entry, item.object).word(), 0u) << entry << " " << path;
    EXPECT_EQ(call("!MFolderItem!Item", item.object, 1).word(), 0u) << path;
    EXPECT_EQ(call("!MFolderItem!OpenAsBinaryFile", item.object, 1).word(), 0u) << path;
    // Creating fails, and so does every action: nothing appears anywhere.
    for (const char* entry : {"!MFolderItem!CreateTextFile", "!MFolderItem!CreateBinaryFile",
                              "!MFolderItem!AppendToTextFile"})
      EXPECT_EQ(call(entry, item.object).word(), 0u) << entry << " " << path;
    call("!MFolderItem!CreateAsFolder", item.object);
    call("!SFolderItem!Locked", item.object, 1);
    call("!SFolderItem!Name", item.object, Text("renamed.txt").string);
    // The real file is source and target of the copy and move, and must come through unchanged.
    Held real(folderItem(dir + "\\real.txt"));
    call("!MFolderItem!CopyFileTo", real.object, item.object);
    call("!MFolderItem!MoveFileTo", item.object, real.object);
    call("!MFolderItem!Delete", item.object);
    EXPECT_FALSE(flag(call("!GFolderItem!Exists", item.object))) << path;
    Held child(call("!MFolderItem!Child", item.object, Text("x").string));
    EXPECT_FALSE(flag(call("!GFolderItem!Exists", child.object))) << path;
  }
  Held folder(folderItem(dir));
  // Only real.txt is left in the folder after all the cases.
  EXPECT_EQ(call("!GFolderItem!Count", folder.object).word(), 1u);
  EXPECT_EQ(fileText(dir + "\\real.txt"), "r");
}
