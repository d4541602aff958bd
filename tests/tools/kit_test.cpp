// Tests of the image kit: every encoder is read back by a small decoder written
// here from the image format (serialised integers, Strings, class entries,
// relocation entries, link records, resource table), and the packager is
// checked against fixture executables and, when built, the engine itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/kit/kit.h"

namespace {

using namespace kit;
namespace fs = std::filesystem;

// The little-endian word at a byte offset; at() throws std::out_of_range when any of the four
// bytes lies past the end.
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
         uint32_t(b.at(at + 3)) << 24;
}
// The big-endian counterpart, used for the fixed words at the head of the settings stream.
uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 |
         uint32_t(b.at(at + 3));
}
// Copies count bytes from at, throwing instead of reading past the end, so a short block fails the
// test rather than reading stray memory.
Bytes slice(const Bytes& b, size_t at, size_t count) {
  if (at + count > b.size()) throw std::out_of_range("slice beyond the bytes");
  return Bytes(b.begin() + at, b.begin() + at + count);
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The folder of the running test executable, where the fixture executables and the engine are
// looked for.
fs::path programDirectory() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// Reads the whole file as bytes; the extra parentheses keep the first iterator from being parsed
// as a function declaration.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folder is per tag and per process under the system temp directory, and it is emptied first
// so that files from an earlier run cannot make a test pass.
fs::path freshDirectory(const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kit_test_" + tag + "_" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// ---------------------------------------------------------------- serialisation

// Reads one serialised integer the way the engine's reader does.
int32_t readSerialInteger(const Bytes& in, size_t& pos) {
  // In the first byte, bit 7 says more bytes follow, bit 6 is the sign and bits 0 to 5 are the low
  // value bits; each further byte adds 7 bits. For -100, 0xE4 gives the sign, the continuation and
  // 36; 0x01 adds 1 << 6 = 64, giving 100, which is then negated.
  uint8_t byte = in.at(pos++);
  const bool negative = byte & 0x40;
  uint32_t value = byte & 0x3F;
  for (int shift = 6; byte & 0x80; shift += 7) {
    byte = in.at(pos++);
    value |= uint32_t(byte & 0x7F) << shift;
  }
  // A magnitude of 2^31 fits only as INT32_MIN, and negating it as int32_t would overflow. It is
  // returned with the sign bit clear, as the encoder writes it.
  if (value == 0x80000000u) return INT32_MIN;
  return negative ? -int32_t(value) : int32_t(value);
}

// A length-prefixed text; a zero or negative length yields an empty string and consumes nothing
// past the length.
std::string readSerialString(const Bytes& in, size_t& pos) {
  const int32_t length = readSerialInteger(in, pos);
  if (length <= 0) return "";
  std::string s(in.begin() + pos, in.begin() + pos + length);
  pos += length;
  return s;
}

TEST(Serialisation, IntegersEncodeAndReadBack) {
  // The cases sit at the byte-count boundaries: 63 is the largest one-byte magnitude, 8191 (6 + 7
  // bits) the largest two-byte one and 8192 the first three-byte one; both signs are covered.
  const struct { int32_t value; Bytes bytes; } cases[] = {
      {0, {0x00}},
      {5, {0x05}},
      {-5, {0x45}},
      {63, {0x3F}},
      {-63, {0x7F}},
      {64, {0x80, 0x01}},
      {-64, {0xC0, 0x01}},
      {100, {0xA4, 0x01}},
      {-100, {0xE4, 0x01}},
      {8191, {0xBF, 0x7F}},
      {8192, {0x80, 0x80, 0x01}},
      {134217728, {0x80, 0x80, 0x80, 0x80, 0x01}},
      {INT32_MAX, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {-INT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x10}},
  };
  for (const auto& c : cases) {
    Bytes out;
    putSerialInteger(out, c.value);
    EXPECT_EQ(out, c.bytes) << "value " << c.value;
    size_t pos = 0;
    EXPECT_EQ(readSerialInteger(out, pos), c.value);
    // The reader must consume exactly the encoder's bytes, with none left over.
    EXPECT_EQ(pos, out.size()) << "value " << c.value;
  }
}

TEST(Serialisation, SettingsStreamInOrder) {
  Settings settings;
  settings.option = true;
  settings.reserved = 0x01020304;
  settings.regionCode = 13;
  settings.fileTypes = {{"Text", "ttxt", "TEXT", ".txt"}, {"Any", "", "????", ""}};
  settings.messages = {"", "", "", "", "An exception of class %1 was not handled."};
  settings.multipleDocument = true;
  settings.title = "My Application";
  const Bytes stream = settingsStream(settings);

  // The fixed head is one option byte, then the reserved word and the region code, each big-endian
  // at offsets 1 and 5; the serialised part starts at 9.
  ASSERT_GE(stream.size(), 9u);
  EXPECT_EQ(stream[0], 1);
  EXPECT_EQ(be32(stream, 1), 0x01020304u);
  EXPECT_EQ(be32(stream, 5), 13u);
  size_t pos = 9;
  // The file types come as a count, then four Strings per type in name, creator, type, extensions
  // order; empty fields are still written.
  ASSERT_EQ(readSerialInteger(stream, pos), 2);
  for (const FileType& type : settings.fileTypes)
    for (const std::string* field : {&type.name, &type.creator, &type.type, &type.extensions})
      EXPECT_EQ(readSerialString(stream, pos), *field);
  ASSERT_EQ(readSerialInteger(stream, pos), 5);
  for (const std::string& message : settings.messages) EXPECT_EQ(readSerialString(stream, pos), message);
  // The multiple-document flag is one byte, then comes the title, which must end the stream
  // exactly.
  EXPECT_EQ(stream.at(pos++), 1);
  EXPECT_EQ(readSerialString(stream, pos), "My Application");
  EXPECT_EQ(pos, stream.size());
}

// ---------------------------------------------------------------- data block

// Reads words of a built data block together with their fixes.
struct WordReader {
  const DataBuilder& data;
  uint32_t at;
  Fix lastFix = Fix::none;
  // Reads from at onward; lastFix keeps the relocation kind of the word just read, taken from
  // fixes(), which holds one entry per 4-byte word.
  uint32_t next() {
    lastFix = data.fixes().at(at / 4);
    const uint32_t v = le32(data.data(), at);
    at += 4;
    return v;
  }
  // plain, code and dataPointer each read one word and also fail the test unless its relocation
  // kind is the expected one, so every layout is checked for both value and relocation.
  uint32_t plain() {
    const uint32_t v = next();
    EXPECT_EQ(lastFix, Fix::none) << "word at " << at - 4 << " should not be relocated";
    return v;
  }
  uint32_t code() {
    const uint32_t v = next();
    EXPECT_EQ(lastFix, Fix::code) << "word at " << at - 4 << " should be a code pointer";
    return v;
  }
  uint32_t dataPointer() {
    const uint32_t v = next();
    EXPECT_EQ(lastFix, Fix::data) << "word at " << at - 4 << " should be a data pointer";
    return v;
  }
};

// Checks the constant String at `record` and returns its text.
std::string stringAt(const DataBuilder& data, uint32_t record) {
  // A constant String record is four words: reference count 1, the buffer pointer, then two equal
  // length words; the buffer follows the 16-byte record directly.
  WordReader r{data, record};
  EXPECT_EQ(r.plain(), 1u) << "reference count of the String at " << record;
  const uint32_t buffer = r.dataPointer();
  const uint32_t length = r.plain();
  EXPECT_EQ(r.plain(), length);
  EXPECT_EQ(buffer, record + 16);
  const Bytes& d = data.data();
  // The buffer begins with a length byte that saturates at 255 and has a zero after the text; the
  // text itself is taken by the length word, so 300 characters still read back whole.
  EXPECT_EQ(d.at(buffer), std::min<uint32_t>(length, 255));
  EXPECT_EQ(d.at(buffer + 1 + length), 0) << "terminator of the String at " << record;
  return std::string(d.begin() + buffer + 1, d.begin() + buffer + 1 + length);
}

TEST(DataBuilder, HeaderWordsAreEntryPointAndDescriptor) {
  DataBuilder data;
  // The entry point is a code offset; the descriptor built right after the two header words lands
  // at 8.
  data.setEntryPoint(0x30);
  data.setDescriptor(data.imageDescriptor({}, {}));
  WordReader r{data, 0};
  EXPECT_EQ(r.code(), 0x30u);
  EXPECT_EQ(r.dataPointer(), 8u);
  // An empty descriptor is two zero words, the class count and the item count, with nothing after
  // them.
  EXPECT_EQ(r.plain(), 0u);  // no classes
  EXPECT_EQ(r.plain(), 0u);  // no items
}

TEST(DataBuilder, ConstantStringLayout) {
  // The buffer size is the length byte, the text and the terminator, rounded up to 4: "abc" needs
  // 5 and gets 8, 300 characters need 302 and get 304.
  const struct { std::string text; uint32_t bufferBytes; } cases[] = {
      {"", 4},                    // length byte, terminator, padding
      {"ab", 4},                  // exactly one word
      {"abc", 8},
      {std::string(300, 'x'), 304},  // length byte saturates at 255
  };
  for (const auto& c : cases) {
    DataBuilder data;
    // The header words fill bytes 0 to 7, this byte sits at 8, and alignment to 12 puts the record
    // there.
    data.bytes({0xEE});  // leaves the block unaligned: the String aligns it
    const uint32_t record = data.constString(c.text);
    EXPECT_EQ(record, 12u);
    EXPECT_EQ(stringAt(data, record), c.text);
    EXPECT_EQ(data.offset(), record + 16 + c.bufferBytes) << "text of " << c.text.size();
    // From word 3, the padded word, onward, only word 4, the record's buffer pointer, is
    // relocated.
    for (uint32_t word = 3; word < data.fixes().size(); ++word)
      EXPECT_EQ(data.fixes()[word], word == 4 ? Fix::data : Fix::none) << "word " << word;
  }
}

// Reads a class entry back in the image format's order; returns the offset
// just past it (strings follow it).
uint32_t readClassEntry(const DataBuilder& data, uint32_t at, ClassEntry& out) {
  WordReader r{data, at};
  out.kind = r.plain();
  // Kind 1 is a reference entry: only the kind and a name pointer.
  if (out.kind == 1) {
    out.name = stringAt(data, r.dataPointer());
    return r.at;
  }
  // A full entry: instance size, name, super index (-1 comes back through the cast), then a word
  // that, when non-zero, is followed by constructor and destructor code pointers.
  out.instanceSize = r.plain();
  out.name = stringAt(data, r.dataPointer());
  out.superIndex = int32_t(r.plain());
  if (r.plain() != 0) {
    out.constructor = r.code();
    out.destructor = r.code();
  }
  const uint32_t flagWord = r.plain();
  // Only the low byte flags an interface; the other three bytes must be zero.
  out.isInterface = (flagWord & 0xFF) != 0;
  EXPECT_EQ(flagWord & ~0xFFu, 0u) << "interface flag padding";
  for (uint32_t n = r.plain(); n > 0; --n) out.interfaces.push_back(r.plain());
  for (uint32_t n = r.plain(); n > 0; --n) {
    MethodRecord m{stringAt(data, r.dataPointer()), std::nullopt};
    // Interface methods carry only a name; class methods add a code pointer.
    if (!out.isInterface) m.code = r.code();
    out.methods.push_back(m);
  }
  for (uint32_t n = r.plain(); n > 0; --n) {
    HandlerRecord h;
    h.name = stringAt(data, r.dataPointer());
    h.code = r.code();
    h.hook = r.plain();
    out.handlers.push_back(h);
  }
  for (uint32_t n = r.plain(); n > 0; --n) {
    ConstantRecord k;
    k.name = stringAt(data, r.dataPointer());
    k.value = r.plain();
    out.constants.push_back(k);
  }
  // A vtable slot is either a relocated code pointer or a zero, unrelocated word for an empty
  // slot.
  for (uint32_t n = r.plain(); n > 0; --n) {
    const uint32_t slot = r.next();
    if (r.lastFix == Fix::code) {
      out.vtable.push_back(slot);
    } else {
      EXPECT_EQ(slot, 0u) << "an unrelocated slot must be empty";
      EXPECT_EQ(r.lastFix, Fix::none);
      out.vtable.push_back(std::nullopt);
    }
  }
  return r.at;
}

void expectSameClass(const ClassEntry& a, const ClassEntry& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.name, b.name);
  // Reference entries carry nothing beyond kind and name; the lists below are compared field by
  // field after asserting their sizes, so indexing stays in range.
  if (a.kind == 1) return;
  EXPECT_EQ(a.instanceSize, b.instanceSize);
  EXPECT_EQ(a.superIndex, b.superIndex);
  EXPECT_EQ(a.constructor, b.constructor);
  EXPECT_EQ(a.destructor, b.destructor);
  EXPECT_EQ(a.isInterface, b.isInterface);
  EXPECT_EQ(a.interfaces, b.interfaces);
  ASSERT_EQ(a.methods.size(), b.methods.size());
  for (size_t i = 0; i < a.methods.size(); ++i) {
    EXPECT_EQ(a.methods[i].name, b.methods[i].name);
    EXPECT_EQ(a.methods[i].code, b.methods[i].code);
  }
  ASSERT_EQ(a.handlers.size(), b.handlers.size());
  for (size_t i = 0; i < a.handlers.size(); ++i) {
    EXPECT_EQ(a.handlers[i].name, b.handlers[i].name);
    EXPECT_EQ(a.handlers[i].code, b.handlers[i].code);
    EXPECT_EQ(a.handlers[i].hook, b.handlers[i].hook);
  }
  ASSERT_EQ(a.constants.size(), b.constants.size());
  for (size_t i = 0; i < a.constants.size(); ++i) {
    EXPECT_EQ(a.constants[i].name, b.constants[i].name);
    EXPECT_EQ(a.constants[i].value, b.constants[i].value);
  }
  EXPECT_EQ(a.vtable, b.vtable);
}

// Uses every optional part, among them an empty vtable slot and a constant of 0xFFFFFFFF that must
// come back as a plain, unrelocated word.
ClassEntry fullClass() {
  ClassEntry c;
  c.name = "Class1";
  c.instanceSize = 28;
  c.superIndex = 0;
  c.constructor = 0x100;
  c.destructor = 0x180;
  c.interfaces = {2, 3};
  c.methods = {{"Run", 0x200}, {"Stop", 0x240}};
  c.handlers = {{"OpenDocument", 0x300, 7}};
  c.constants = {{"Limit", 99}, {"Other", 0xFFFFFFFF}};
  c.vtable = {0x200, std::nullopt, 0x240};
  return c;
}

TEST(DataBuilder, ClassEntriesReadBackInFormatOrder) {
  ClassEntry runner;  // an interface
  runner.name = "Runner";
  runner.isInterface = true;
  runner.methods = {{"Run", std::nullopt}, {"Stop", std::nullopt}};
  ClassEntry noSuper = fullClass();
  noSuper.superIndex = -1;
  // A reference entry, a full class, an interface and a class with no superclass (super index -1).
  const ClassEntry cases[] = {ClassEntry::reference("Application"), fullClass(), runner, noSuper};
  for (const ClassEntry& entry : cases) {
    DataBuilder data;
    const uint32_t at = data.classEntry(entry);
    ClassEntry back;
    // end is the offset just past the fixed words, where the entry's Strings begin; the check
    // below finds the name pointer holding that offset.
    const uint32_t end = readClassEntry(data, at, back);
    expectSameClass(back, entry);
    // The entry's Strings come right after it.
    EXPECT_EQ(le32(data.data(), at + 4 * (entry.kind == 1 ? 1 : 2)), end) << entry.name;
  }
}

TEST(DataBuilder, ClassEntryWithoutConstructorIsTwoWordsShorter) {
  ClassEntry without = fullClass();
  without.constructor.reset();
  without.destructor.reset();
  DataBuilder a, b;
  ClassEntry backA, backB;
  // Each builder holds only the header words before the entry, so 8 from the end is the entry's
  // length; dropping constructor and destructor removes their two code pointers, while the word
  // before them stays, at zero.
  const uint32_t lengthWith = readClassEntry(a, a.classEntry(fullClass()), backA) - 8;
  const uint32_t lengthWithout = readClassEntry(b, b.classEntry(without), backB) - 8;
  EXPECT_EQ(lengthWith - lengthWithout, 8u);
  expectSameClass(backB, without);
}

TEST(DataBuilder, InconsistentClassEntriesAreRefused) {
  ClassEntry constructorOnly = fullClass();
  constructorOnly.destructor.reset();
  ClassEntry interfaceWithCode = fullClass();
  interfaceWithCode.isInterface = true;
  ClassEntry methodWithoutCode = fullClass();
  methodWithoutCode.methods[1].code.reset();
  // A constructor without a destructor, an interface with method code, and a class method without
  // code are each refused with std::invalid_argument.
  for (const ClassEntry* entry : {&constructorOnly, &interfaceWithCode, &methodWithoutCode}) {
    DataBuilder data;
    EXPECT_THROW(data.classEntry(*entry), std::invalid_argument);
  }
}

TEST(DataBuilder, ItemsAndDescriptor) {
  DataBuilder data;
  const uint32_t variable = data.reserve(1);
  const uint32_t settings = data.settingsItem({1, 2, 3, 4, 5});
  const uint32_t instance = data.automaticInstanceItem(3, variable);
  const uint32_t database = data.databaseItem("db.sqlite", 11, 12);
  const uint32_t cursor = data.valueItem(9, 4);
  // The missing second item is a gap in the descriptor's list.
  const uint32_t descriptor = data.imageDescriptor({}, {settings, std::nullopt, instance, database, cursor});

  WordReader r{data, settings};
  // The settings item: words 4 and 0, the byte count 5, then the bytes themselves.
  EXPECT_EQ(r.plain(), 4u);
  EXPECT_EQ(r.plain(), 0u);
  EXPECT_EQ(r.plain(), 5u);
  EXPECT_EQ(slice(data.data(), r.at, 5), (Bytes{1, 2, 3, 4, 5}));
  // The five raw bytes leave the block unaligned; the next item must still start on a word.
  EXPECT_EQ(instance % 4, 0u) << "items start aligned after raw bytes";

  r.at = instance;
  EXPECT_EQ(r.plain(), 5u);
  EXPECT_EQ(r.plain(), 3u);
  EXPECT_EQ(r.dataPointer(), variable);

  r.at = database;
  // The database item: a leading 10, the name's length 9, a pointer to the name bytes, then the
  // two numbers as given.
  EXPECT_EQ(r.plain(), 10u);
  EXPECT_EQ(r.plain(), 9u);
  const uint32_t textAt = r.dataPointer();
  EXPECT_EQ(r.plain(), 11u);
  EXPECT_EQ(r.plain(), 12u);
  EXPECT_EQ(slice(data.data(), textAt, 9), text("db.sqlite"));

  r.at = cursor;
  // The value item holds just its two arguments, unrelocated.
  EXPECT_EQ(r.plain(), 9u);
  EXPECT_EQ(r.plain(), 4u);

  r.at = descriptor;
  // The descriptor: no classes, five item slots in the order given.
  EXPECT_EQ(r.plain(), 0u);
  EXPECT_EQ(r.plain(), 5u);
  EXPECT_EQ(r.dataPointer(), settings);
  EXPECT_EQ(r.plain(), 0u) << "a gap is a null word, not relocated";
  EXPECT_EQ(r.dataPointer(), instance);
  EXPECT_EQ(r.dataPointer(), database);
  EXPECT_EQ(r.dataPointer(), cursor);
}

TEST(DataBuilder, DatabaseItemWithConnectionBlock) {
  DataBuilder data;
  data.bytes({7});   // the item aligns itself
  const uint32_t item = data.databaseItem("kovadb", Bytes{'Z', ':', 'a', 1, 'b'});
  WordReader r{data, item};
  // The block form keeps the leading 10 and the name length, then points at both the name and the
  // connection block and gives the block's length in word 4.
  EXPECT_EQ(r.plain(), 10u);
  EXPECT_EQ(r.plain(), 6u);
  const uint32_t nameAt = r.dataPointer();
  const uint32_t blockAt = r.dataPointer();
  EXPECT_EQ(r.plain(), 5u) << "word 4: the block's length";
  EXPECT_EQ(slice(data.data(), nameAt, 6), text("kovadb"));
  EXPECT_EQ(slice(data.data(), blockAt, 5), (Bytes{'Z', ':', 'a', 1, 'b'}));
  // The name comes after the item's five words, so the item itself stays contiguous.
  EXPECT_GE(nameAt, r.at) << "both follow the item";
}

TEST(DataBuilder, WordsOnlyAtAlignedOffsets) {
  DataBuilder data;
  data.bytes({1, 2});
  // The header and two raw bytes leave the offset at 10; word and dataPointer append there and are
  // refused until the block is aligned again.
  EXPECT_THROW(data.word(0), std::logic_error);
  EXPECT_THROW(data.dataPointer(0), std::logic_error);
  // Offset 9 is not a word boundary, and the word at 8 would need bytes 8 to 11 while only 10
  // exist.
  EXPECT_THROW(data.setWord(9, 0), std::out_of_range);
  EXPECT_THROW(data.setCodePointer(8, 0), std::out_of_range) << "the word at 8 is incomplete";
  data.align4();
  // align4 pads 10 to 12, so the appended code pointer lands there as the block's fourth word.
  EXPECT_EQ(data.codePointer(0x44), 12u);
  EXPECT_EQ(data.fixes().size(), 4u);
}

// ---------------------------------------------------------------- relocation table

// Applies a relocation table the way the engine does and reports, per data
// word, what was added to it.
std::vector<Fix> decodeRelocations(const Bytes& table, uint32_t dataLength) {
  // One entry per started word, so a trailing partial word is reported as none.
  std::vector<Fix> fixes((dataLength + 3) / 4, Fix::none);
  uint32_t cursor = 0;
  for (size_t i = 0; i + 1 < table.size(); i += 2) {
    // Entries are 16-bit little-endian. 0x8xxx skips (low 12 bits + 1) bytes; 0x40xx/0x41xx and
    // 0x46xx/0x47xx fix runs of code pointers and 0x42xx/0x43xx runs of data pointers, each (low 9
    // bits + 1) words, moving the cursor 4 bytes per word. Other entries are passed over.
    const uint16_t w = uint16_t(table[i] | table[i + 1] << 8);
    if ((w & 0xF000) == 0x8000) {
      cursor += (w & 0x0FFF) + 1;
    } else if ((w & 0xFE00) == 0x4000 || (w & 0xFE00) == 0x4200 || (w & 0xFE00) == 0x4600) {
      const Fix kind = (w & 0xFE00) == 0x4200 ? Fix::data : Fix::code;
      for (uint32_t n = (w & 0x1FF) + 1; n > 0; --n, cursor += 4) {
        EXPECT_EQ(cursor % 4, 0u) << "run at an unaligned cursor";
        EXPECT_LE(cursor + 4, dataLength) << "run beyond the data block";
        // Stops at the first word past the block so that fixes is never indexed out of range; the
        // expectation above has already failed the test.
        if (cursor + 4 > dataLength) return fixes;
        EXPECT_EQ(fixes[cursor / 4], Fix::none) << "word " << cursor / 4 << " fixed twice";
        fixes[cursor / 4] = kind;
      }
    }
  }
  return fixes;
}

TEST(RelocationTable, EntriesForSmallBlock) {
  const std::vector<Fix> fixes = {Fix::code, Fix::data, Fix::none, Fix::none,
                                  Fix::data, Fix::data, Fix::none};
  // Word 0 is a code run of one, word 1 a data run of one, the two empty words an 8-byte skip
  // (0x8007 = 7 + 1), words 4 and 5 a data run of two (0x4201); the last empty word writes
  // nothing.
  EXPECT_EQ(buildRelocationTable(fixes, 28), relocEntries({0x4000, 0x4200, 0x8007, 0x4201}));
  // relocEntries writes each entry low byte first.
  EXPECT_EQ(relocEntries({0x8FFF, 0x4000}), (Bytes{0xFF, 0x8F, 0x00, 0x40}));
}

TEST(RelocationTable, DecodesBackToTheFixes) {
  auto words = [](std::initializer_list<std::pair<Fix, int>> runs) {
    std::vector<Fix> out;
    for (auto [fix, count] : runs) out.insert(out.end(), count, fix);
    return out;
  };
  // A skip covers at most 4096 bytes and a run at most 512 words, so the longer gaps and runs have
  // to be split over several entries; some lengths exceed 4 bytes per listed word, leaving unfixed
  // or partial words at the end.
  const struct { const char* what; std::vector<Fix> fixes; uint32_t dataLength; } cases[] = {
      {"header only", words({{Fix::code, 1}, {Fix::data, 1}}), 8},
      {"gap of exactly 4096 bytes", words({{Fix::code, 1}, {Fix::none, 1024}, {Fix::data, 1}}), 4104},
      {"gaps longer than one skip",
       words({{Fix::none, 3000}, {Fix::data, 1}, {Fix::none, 2049}, {Fix::code, 1}}), 20208},
      {"runs longer than 512 words",
       words({{Fix::code, 1200}, {Fix::data, 512}, {Fix::data, 513}, {Fix::none, 1}, {Fix::code, 1}}),
       8908},
      {"alternating kinds", words({{Fix::code, 1}, {Fix::data, 1}, {Fix::code, 2}, {Fix::data, 1},
                                   {Fix::none, 1}, {Fix::code, 1}, {Fix::data, 3}}),
       40},
      {"trailing words and bytes unfixed", words({{Fix::data, 2}, {Fix::none, 5}}), 30},
      {"last whole word of an unaligned block", words({{Fix::none, 2}, {Fix::code, 1}}), 13},
  };
  for (const auto& c : cases) {
    const Bytes table = buildRelocationTable(c.fixes, c.dataLength);
    std::vector<Fix> expected = c.fixes;
    // The decoder reports one entry per started word, so the expected list is padded with none up
    // to that count.
    expected.resize((c.dataLength + 3) / 4, Fix::none);
    EXPECT_EQ(decodeRelocations(table, c.dataLength), expected) << c.what;
    // Nothing is written for the unfixed words at the end.
    ASSERT_GE(table.size(), 2u) << c.what;
    // The last byte of the table is the high byte of its last entry; a high nibble of 0x8 there
    // would mean the table ends with a skip.
    EXPECT_NE(table[table.size() - 1] & 0xF0, 0x80) << c.what << ": table ends with a skip";
  }
}

TEST(RelocationTable, RangesAreChecked) {
  // A skip stores bytes - 1 in 12 bits (1 to 4096), a run stores words - 1 in 9 bits (1 to 512);
  // zero or anything above the range throws.
  EXPECT_EQ(relocSkip(1), 0x8000);
  EXPECT_EQ(relocSkip(4096), 0x8FFF);
  EXPECT_EQ(relocCodeRun(512), 0x41FF);
  EXPECT_EQ(relocDataRun(1), 0x4200);
  EXPECT_THROW(relocSkip(0), std::out_of_range);
  EXPECT_THROW(relocSkip(4097), std::out_of_range);
  EXPECT_THROW(relocCodeRun(0), std::out_of_range);
  EXPECT_THROW(relocDataRun(513), std::out_of_range);
  // A fixed word must lie wholly inside the block.
  EXPECT_THROW(buildRelocationTable({Fix::none, Fix::code}, 7), std::out_of_range);
}

// ---------------------------------------------------------------- code and link table

TEST(CodeEmitter, CallSiteRecordAndExceptionTable) {
  CodeEmitter e;
  Label handler = e.newLabel();
  e.callSite({{2, 0}});
  // A call-site record holding one datum, compared byte for byte with the emitter's encoding.
  EXPECT_EQ(e.code(), (Bytes{0xEB, 0x07, 0x90, 0xEB, 0x02, 0xEB, 0x00, 0xEB, 0x00}));

  const uint32_t tableStart = e.offset();
  e.bind(handler);
  // endFunction ends the function and appends its exception table; the entry with handler stores a
  // 32-bit displacement, high byte first in the expected bytes.
  e.endFunction({{6, -96}, {4, 0x0102, handler}, {5, 300}});
  // The catch displacement is relative to its own field: 3 + 1 + 2 bytes in.
  const uint32_t field = tableStart + 3 + 3 + 3;
  // handler is bound at tableStart, before the field, so the displacement is negative: -9 here,
  // stored in two's complement.
  const uint32_t back = uint32_t(int32_t(tableStart) - int32_t(field));
  EXPECT_EQ(slice(e.code(), tableStart, e.offset() - tableStart),
            (Bytes{0xC9, 0xC3, 0x2F, 6, 0xFF, 0xA0, 4, 0x01, 0x02, uint8_t(back >> 24),
                   uint8_t(back >> 16), uint8_t(back >> 8), uint8_t(back), 5, 0x01, 0x2C, 0}));
}

TEST(CodeEmitter, MisuseIsRefused) {
  CodeEmitter e;
  Label never = e.newLabel();
  e.jmp(never);
  // code() refuses to return bytes while a jump still targets an unbound label.
  EXPECT_THROW(e.code(), std::logic_error) << "unbound label";
  Label twice = e.newLabel();
  e.bind(twice);
  EXPECT_THROW(e.bind(twice), std::logic_error);
  // Names are limited to 255 bytes, the most the one-byte length of a link record holds.
  EXPECT_THROW(e.callNamed(std::string(256, 'n')), std::logic_error);
  EXPECT_THROW(e.callSite(std::vector<SiteDatum>(32, SiteDatum{1, 0})), std::logic_error)
      << "record longer than its short jump";
}

// Kind 1 carries a name and the head of its call-site chain; kind 2 carries the code offset of a
// data-reference operand.
struct LinkRecord {
  uint8_t kind;
  uint32_t value;  // chain head or code offset
  std::string name;
};

// Walks a link table the way the engine does: 1 and 2 are records, any other
// byte is passed one at a time.
std::vector<LinkRecord> walkLinkTable(const Bytes& table, size_t* fillerBytes = nullptr) {
  std::vector<LinkRecord> records;
  size_t pos = 0, filler = 0;
  while (pos < table.size()) {
    const uint8_t kind = table[pos];
    if (kind == 2) {
      // Kind 2 is five bytes: the kind and a little-endian code offset.
      records.push_back({2, le32(table, pos + 1), ""});
      pos += 5;
    } else if (kind == 1) {
      // Kind 1 is the kind, the chain head, a length byte at pos + 5, then that many name bytes.
      const uint8_t length = table.at(pos + 5);
      records.push_back({1, le32(table, pos + 1), std::string(table.begin() + pos + 6,
                                                              table.begin() + pos + 6 + length)});
      pos += 6 + length;
    } else {
      ++pos;
      ++filler;
    }
  }
  // A last record cut short leaves pos past the table's end.
  EXPECT_EQ(pos, table.size()) << "last record runs past the table";
  if (fillerBytes) *fillerBytes = filler;
  return records;
}

std::vector<uint32_t> followChain(const Bytes& code, uint32_t head) {
  std::vector<uint32_t> sites;
  // Each site's operand holds the offset of the next site, and 0 ends the chain; the size cap
  // stops a looping chain after more steps than the code has bytes.
  for (uint32_t site = head; site != 0 && sites.size() <= code.size(); site = le32(code, site))
    sites.push_back(site);
  return sites;
}

// Three names called from interleaved places, two data references.
CodeEmitter linkedCode() {
  // alpha is called three times and RuntimeRun twice, interleaved with another call and two data
  // references at 0x40 and 0x44, so each chain must step over other names' sites.
  CodeEmitter e;
  e.prologue(0);
  e.callNamed("alpha");
  e.callNamed("RuntimeRun");
  e.pushDataAddress(0x40);
  e.callNamed("alpha");
  e.callNamed("!Xkernel32.dll!ExitProcess");
  e.callNamed("alpha");
  e.movRegDataWord(Reg::eax, 0x44);
  e.callNamed("RuntimeRun");
  e.leaveRet();
  return e;
}

TEST(LinkTable, ChainsPerNameInNameOrderThenDataReferences) {
  const CodeEmitter e = linkedCode();
  const Image image = assemble(e, DataBuilder());
  const std::vector<LinkRecord> records = walkLinkTable(image.linkTable);
  ASSERT_EQ(records.size(), 5u);
  // The records come sorted by name in byte order, which puts '!' before upper case and upper case
  // before lower case.
  const char* names[] = {"!Xkernel32.dll!ExitProcess", "RuntimeRun", "alpha"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].kind, 1);
    EXPECT_EQ(records[i].name, names[i]);
    const std::vector<uint32_t>& sites = e.callSites().at(names[i]);
    // Following the record's chain from its head must visit exactly the sites the emitter recorded
    // for that name, in the same order.
    EXPECT_EQ(followChain(image.code, records[i].value), sites) << names[i];
    for (uint32_t site : sites) EXPECT_EQ(image.code.at(site - 1), 0xE8) << "site " << site;
  }
  EXPECT_EQ(e.callSites().at("alpha").size(), 3u);
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(records[i].kind, 2);
    // The data-reference records follow in the emitter's order, each pointing at an operand that
    // still holds the plain data offset.
    EXPECT_EQ(records[i].value, e.dataReferences()[i - 3]);
    EXPECT_EQ(le32(image.code, records[i].value), i == 3 ? 0x40u : 0x44u)
        << "the operand holds the data offset the loader adds the data base to";
  }
}

TEST(LinkTable, FillerBetweenRecords) {
  const CodeEmitter e = linkedCode();
  const Bytes filler = {0x00, 0x90, 0xFF};
  const Image plain = assemble(e, DataBuilder());
  const Image padded = assemble(e, DataBuilder(), filler);
  size_t fillerBytes = 0;
  const std::vector<LinkRecord> records = walkLinkTable(padded.linkTable, &fillerBytes);
  EXPECT_EQ(records.size(), 5u);
  // Five records leave four gaps, each holding the whole filler, and the filler never changes the
  // code.
  EXPECT_EQ(fillerBytes, 4 * filler.size());
  EXPECT_EQ(padded.linkTable.size(), plain.linkTable.size() + 4 * filler.size());
  EXPECT_EQ(padded.code, plain.code);

  // Filler bytes 1 and 2 would be read as record kinds, so filler containing either is refused.
  for (uint8_t bad : {1, 2}) {
    Bytes code = plain.code;
    EXPECT_THROW(buildLinkTable(code, {}, {}, {0x90, bad}), std::invalid_argument);
  }
}

TEST(LinkTable, RecordsAndChainErrors) {
  // A call record is kind 1, the chain head low byte first, a name length byte, then the name.
  EXPECT_EQ(callLinkRecord(0x01020304, "Ab"), (Bytes{1, 4, 3, 2, 1, 2, 'A', 'b'}));
  EXPECT_EQ(callLinkRecord(0, ""), (Bytes{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dataReferenceRecord(0x10), (Bytes{2, 0x10, 0, 0, 0}));
  // A 256-byte name does not fit the one-byte length.
  EXPECT_THROW(callLinkRecord(0, std::string(256, 'n')), std::length_error);

  Bytes code(16, 0x90);
  // A name with no sites gets chain head 0; sites chain in the order given.
  const Bytes table = buildLinkTable(code, {{"none", {}}, {"down", {9, 1}}}, {});
  const std::vector<LinkRecord> records = walkLinkTable(table);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].value, 0u);
  // The head is 9; the operand at 9 holds 1, and the operand at 1 holds 0.
  EXPECT_EQ(followChain(code, records[1].value), (std::vector<uint32_t>{9, 1}));

  // Offset 0 would read as the end of a chain, a shared site can hold only one next link, and a
  // 4-byte operand at 13 or 14 runs past the 16 code bytes.
  const struct { const char* what; std::vector<CallLink> links; std::vector<uint32_t> refs; } bad[] = {
      {"site at offset 0", {{"a", {0}}}, {}},
      {"site in two chains", {{"a", {4}}, {"b", {4}}}, {}},
      {"operand past the end", {{"a", {13}}}, {}},
      {"data reference past the end", {}, {14}},
  };
  for (const auto& c : bad) {
    Bytes copy(16, 0x90);
    EXPECT_ANY_THROW(buildLinkTable(copy, c.links, c.refs)) << c.what;
  }
}

// ---------------------------------------------------------------- image and packaging

TEST(Image, ResourceTableLayout) {
  // A big-endian count, then each resource's big-endian start offset within the bytes that follow,
  // then those bytes; the empty middle resource shares offset 3 with the next.
  const Bytes table = resourceTable({{0xA1, 0xA2, 0xA3}, {}, {0xB1, 0xB2}});
  EXPECT_EQ(table, (Bytes{0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 3,  // count, starts
                          0xA1, 0xA2, 0xA3, 0xB1, 0xB2}));
  // With no resources only the zero count is written.
  EXPECT_EQ(resourceTable({}), (Bytes{0, 0, 0, 0}));
}

Image smallImage(bool withResources) {
  Image image;
  // The blocks have distinct small sizes, so a block written in the wrong place or with the wrong
  // length shows.
  image.code = {0xC3};
  image.linkTable = {0x90, 0x90};
  image.data = {1, 2, 3};
  image.relocations = {0x00, 0x40, 0xFF};
  if (withResources) image.resourceTable = resourceTable({{7, 7}});
  return image;
}

TEST(Image, OverlayBlocksInLoadOrder) {
  // Each of the four blocks is prefixed by its little-endian length, in the order code, link
  // table, data, relocations.
  EXPECT_EQ(overlay(smallImage(false)),
            (Bytes{1, 0, 0, 0, 0xC3, 2, 0, 0, 0, 0x90, 0x90, 3, 0, 0, 0, 1, 2, 3,
                   3, 0, 0, 0, 0x00, 0x40, 0xFF}));
}

TEST(Image, SideFilesByBlock) {
  const fs::path dir = freshDirectory("side");
  const Image image = smallImage(true);
  writeSideFiles(image, dir.string());
  // The side-file names do not follow the blocks: the link table goes to data1.dat and the data
  // block to code2.dat.
  EXPECT_EQ(readFile(dir / "code1.dat"), image.code);
  EXPECT_EQ(readFile(dir / "data1.dat"), image.linkTable);
  EXPECT_EQ(readFile(dir / "code2.dat"), image.data);
  EXPECT_EQ(readFile(dir / "data2.dat"), image.relocations);
  EXPECT_EQ(readFile(dir / "data3.dat"), *image.resourceTable);
  // Writing again without resources must not leave the earlier data3.dat behind.
  writeSideFiles(smallImage(false), dir.string());
  EXPECT_FALSE(fs::exists(dir / "data3.dat")) << "an image without resources leaves no data3.dat";
  fs::remove_all(dir);
}

TEST(Packaging, FindsPickle101ByTypeNameAndId) {
  const Bytes fixture = readFile(programDirectory() / "pickle_fixture.exe");
  const std::optional<uint32_t> at = findPickleResource(fixture);
  ASSERT_TRUE(at.has_value());
  // The offset is the start of the resource's 8 bytes, as the fixture defines them.
  EXPECT_EQ(slice(fixture, *at, 8), (Bytes{'K', 'O', 'V', 'A', 0xB3, 0xB2, 0xB1, 0xB0}));

  // The bad-size fixture and bytes that are not a PE image both throw; only a well-formed file
  // without the resource yields no value.
  EXPECT_THROW(findPickleResource(readFile(programDirectory() / "pickle_bad_size.exe")),
               std::runtime_error);
  EXPECT_THROW(findPickleResource(text("MZ not really")), std::runtime_error);
  // A PE file without the resource: this test program.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_FALSE(findPickleResource(readFile(self)).has_value());
}

// Packages `image` onto `engine` and checks the copy: the engine's bytes
// unchanged but for the 8 PICKLE bytes, then the overlay, then the resources.
void expectPackaged(const fs::path& engine, const Image& image) {
  const fs::path dir = freshDirectory("package");
  const fs::path output = dir / "app.exe";
  packageExecutable(image, engine.string(), output.string());
  const Bytes original = readFile(engine);
  const Bytes packaged = readFile(output);
  const std::optional<uint32_t> pickle = findPickleResource(packaged);
  ASSERT_TRUE(pickle.has_value());
  // Packaging must leave the resource at the same offset as in the engine.
  EXPECT_EQ(findPickleResource(original), pickle);

  // The 8 bytes now hold two little-endian words: the overlay's file offset, then the resource
  // table's, or 0xFFFFFFFF when there are no resources.
  const uint32_t imageOffset = le32(packaged, *pickle);
  const uint32_t resourceOffset = le32(packaged, *pickle + 4);
  // The overlay is appended right after the engine's bytes, with the resources, when present,
  // right after it, ending the file.
  EXPECT_EQ(imageOffset, original.size());
  const Bytes blocks = overlay(image);
  EXPECT_EQ(slice(packaged, imageOffset, blocks.size()), blocks);
  if (image.resourceTable) {
    EXPECT_EQ(resourceOffset, imageOffset + blocks.size());
    EXPECT_EQ(slice(packaged, resourceOffset, image.resourceTable->size()), *image.resourceTable);
    EXPECT_EQ(packaged.size(), resourceOffset + image.resourceTable->size());
  } else {
    EXPECT_EQ(resourceOffset, 0xFFFFFFFFu);
    EXPECT_EQ(packaged.size(), imageOffset + blocks.size());
  }
  Bytes head = slice(packaged, 0, original.size());
  // Copying the original 8 bytes back must restore the engine exactly, proving nothing else was
  // touched.
  std::copy(original.begin() + *pickle, original.begin() + *pickle + 8, head.begin() + *pickle);
  EXPECT_TRUE(head == original) << "engine bytes changed outside the PICKLE resource";
  fs::remove_all(dir);
}

TEST(Packaging, OverlayAndResourcesAfterTheEngineCopy) {
  const fs::path fixture = programDirectory() / "pickle_fixture.exe";
  // Packaged both without and with resources, covering both branches of expectPackaged.
  expectPackaged(fixture, smallImage(false));
  expectPackaged(fixture, smallImage(true));
}

TEST(Packaging, RealEngine) {
  const fs::path engine = programDirectory() / "kova.exe";
  // The engine is not always built, so its absence skips the test instead of failing it.
  if (!fs::exists(engine)) GTEST_SKIP() << "no engine at " << engine.string();
  DataBuilder data;
  // A minimal image: an empty descriptor and code that only returns, plus a one-resource table.
  data.setDescriptor(data.imageDescriptor({}, {}));
  CodeEmitter code;
  code.ret();
  Image image = assemble(code, data);
  image.resourceTable = resourceTable({{1, 2, 3}});
  expectPackaged(engine, image);
}

}  // namespace
