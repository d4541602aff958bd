// Data block builder of the image kit: lays out the header words, constant
// Strings, class entries, items and the image descriptor, and keeps one fix
// (none, code, data) per 4-byte word for the relocation table. Words and
// pointers only go at word-aligned offsets; raw bytes may leave the block
// unaligned, and every structure below starts by aligning it again.
#include "tools/kit/kit.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace kit {
namespace {

constexpr uint32_t kWordBytes = 4;
// The header is two words at byte offsets 0 and 4; the constructor zero-fills both with Fix::none
// until setEntryPoint and setDescriptor overwrite them with relocatable pointers.
constexpr uint32_t kHeaderWords = 2;         // entry point, descriptor
// These two are byte offsets, not word indexes, because setFixedWord takes a byte offset and
// divides by kWordBytes itself.
constexpr uint32_t kEntryPointWord = 0;
constexpr uint32_t kDescriptorWord = 4;

// Constant String record: count, buffer pointer, two length words; the text
// buffer follows it. Its length byte saturates, the words hold the real length.
constexpr uint32_t kStringRecordBytes = 16;
// A 300-byte text stores 255 in its length byte but 300 in both length words.
constexpr size_t kMaxLengthByte = 255;

// Class entry kinds and flags; part of the image format.
constexpr uint32_t kClassReference = 1;
// When this flag word is written, a constructor code pointer and then a destructor code pointer
// follow it; otherwise a plain 0 word stands alone.
constexpr uint32_t kHasConstructor = 1;

// Item kinds; part of the image format.
constexpr uint32_t kPictureItem = 1, kMenuBarItem = 2, kMovieItem = 3,
                   kSettingsItem = 4, kAutomaticInstanceItem = 5, kSoundItem = 6,
                   kDatabaseItem = 10;

}  // namespace

DataBuilder::DataBuilder() : data_(kHeaderWords * kWordBytes, 0), fixes_(kHeaderWords, Fix::none) {}

void DataBuilder::appendBytes(const uint8_t* bytes, size_t count) {
  data_.insert(data_.end(), bytes, bytes + count);
  // fixes_ keeps one slot per started word, rounding up, so a partial trailing word still has one:
  // 9 bytes give 3 slots. New slots start as Fix::none.
  fixes_.resize((data_.size() + kWordBytes - 1) / kWordBytes, Fix::none);
}

void DataBuilder::align4() {
  static const uint8_t zeros[kWordBytes] = {};
  // The outer modulo makes an aligned size add nothing: size 10 pads (4-2)%4 = 2 bytes, size 12
  // pads (4-0)%4 = 0.
  appendBytes(zeros, (kWordBytes - data_.size() % kWordBytes) % kWordBytes);
}

uint32_t DataBuilder::fixedWord(uint32_t value, Fix fix) {
  // The alignment check keeps every word's fix in exactly one slot of fixes_.
  if (data_.size() % kWordBytes != 0)
    throw std::logic_error("DataBuilder: word at unaligned offset " +
                           std::to_string(data_.size()) + "; call align4() first");
  const uint32_t at = offset();
  const uint8_t le[kWordBytes] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
  appendBytes(le, kWordBytes);
  // appendBytes has already grown fixes_ to cover this word, so the index at/4 is always valid
  // here.
  fixes_[at / kWordBytes] = fix;
  return at;
}

void DataBuilder::setFixedWord(uint32_t at, uint32_t value, Fix fix) {
  // The sum is taken in 64 bits so that an offset near the top of uint32_t cannot wrap around and
  // pass the check.
  if (at % kWordBytes != 0 || uint64_t(at) + kWordBytes > data_.size())
    throw std::out_of_range("DataBuilder: no aligned word at offset " + std::to_string(at) +
                            " of " + std::to_string(data_.size()) + " bytes");
  for (uint32_t i = 0; i < kWordBytes; ++i) data_[at + i] = uint8_t(value >> (8 * i));
  // The fix is replaced along with the value, which is what turns a placeholder written by word(0)
  // or dataPointer(0) into a real relocated pointer.
  fixes_[at / kWordBytes] = fix;
}

uint32_t DataBuilder::word(uint32_t value) { return fixedWord(value, Fix::none); }
uint32_t DataBuilder::codePointer(uint32_t codeOffset) { return fixedWord(codeOffset, Fix::code); }
uint32_t DataBuilder::dataPointer(uint32_t dataOffset) { return fixedWord(dataOffset, Fix::data); }

// Nothing here aligns, so the block may end unaligned; the next word needs align4 first, which
// every structure below does.
uint32_t DataBuilder::bytes(const Bytes& bytes) {
  const uint32_t at = offset();
  appendBytes(bytes.data(), bytes.size());
  return at;
}

// Reserved words are zero with Fix::none; callers back-patch them with setWord, setCodePointer or
// setDataPointer.
uint32_t DataBuilder::reserve(uint32_t words) {
  if (offset() % kWordBytes != 0)
    throw std::logic_error("DataBuilder: reserve at unaligned offset " +
                           std::to_string(offset()) + "; call align4() first");
  const uint32_t at = offset();
  for (uint32_t i = 0; i < words; ++i) word(0);
  return at;
}

void DataBuilder::setWord(uint32_t at, uint32_t value) { setFixedWord(at, value, Fix::none); }
void DataBuilder::setCodePointer(uint32_t at, uint32_t codeOffset) { setFixedWord(at, codeOffset, Fix::code); }
void DataBuilder::setDataPointer(uint32_t at, uint32_t dataOffset) { setFixedWord(at, dataOffset, Fix::data); }

void DataBuilder::setEntryPoint(uint32_t codeOffset) { setCodePointer(kEntryPointWord, codeOffset); }
void DataBuilder::setDescriptor(uint32_t dataOffset) { setDataPointer(kDescriptorWord, dataOffset); }

// ------------------------------------------------------------ strings

uint32_t DataBuilder::constString(std::string_view text) {
  align4();
  const uint32_t record = offset();
  const uint32_t length = uint32_t(text.size());
  word(1);  // reference count
  // The buffer pointer targets the length byte right after the four words. For "abc" at 32, the
  // words fill 32..47, the pointer holds 48, byte 3 sits at 48, the text at 49..51, the terminator
  // at 52, and padding ends the record at 56.
  dataPointer(record + kStringRecordBytes);
  word(length);
  word(length);
  const uint8_t lengthByte = uint8_t(std::min(text.size(), kMaxLengthByte));
  appendBytes(&lengthByte, 1);
  appendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const uint8_t terminator = 0;
  appendBytes(&terminator, 1);
  align4();
  return record;
}

// ------------------------------------------------------------ classes

ClassEntry ClassEntry::reference(std::string name) {
  ClassEntry entry;
  entry.kind = kClassReference;
  entry.name = std::move(name);
  return entry;
}

uint32_t DataBuilder::classEntry(const ClassEntry& entry) {
  align4();
  // The entry's words come first and stay contiguous; the name Strings are appended only after the
  // last word, so every name pointer starts as a placeholder.
  const uint32_t start = offset();
  // Name pointers are filled in once the Strings are placed after the entry.
  std::vector<std::pair<uint32_t, std::string>> names;
  auto namePointer = [&](const std::string& name) {
    // dataPointer(0) writes a Fix::data placeholder and returns its offset, which is kept with the
    // name for patching.
    names.emplace_back(dataPointer(0), name);
  };

  word(entry.kind);
  if (entry.kind == kClassReference) {
    namePointer(entry.name);
  } else {
    // The check runs before any more words are written, but the kind word is already in the block
    // when it throws.
    if (entry.constructor.has_value() != entry.destructor.has_value())
      throw std::invalid_argument("class entry \"" + entry.name +
                                  "\": give both a constructor and a destructor, or neither");
    word(entry.instanceSize);
    namePointer(entry.name);
    word(uint32_t(entry.superIndex));
    if (entry.constructor) {
      word(kHasConstructor);
      codePointer(*entry.constructor);
      codePointer(*entry.destructor);
    } else {
      word(0);
    }
    word(entry.isInterface ? 1 : 0);  // a flag byte padded to a word
    word(uint32_t(entry.interfaces.size()));
    for (uint32_t index : entry.interfaces) word(index);
    word(uint32_t(entry.methods.size()));
    for (const MethodRecord& method : entry.methods) {
      // An interface's methods must have no code and every other method must have some, so a
      // method record is one word (name) in an interface and two words (name, code) elsewhere.
      if (method.code.has_value() == entry.isInterface)
        throw std::invalid_argument(
            "class entry \"" + entry.name + "\": method \"" + method.name +
            (entry.isInterface ? "\" of an interface has no code" : "\" needs its code"));
      namePointer(method.name);
      if (method.code) codePointer(*method.code);
    }
    word(uint32_t(entry.handlers.size()));
    for (const HandlerRecord& handler : entry.handlers) {
      namePointer(handler.name);
      codePointer(handler.code);
      word(handler.hook);
    }
    word(uint32_t(entry.constants.size()));
    for (const ConstantRecord& constant : entry.constants) {
      namePointer(constant.name);
      if (constant.isCode) codePointer(constant.value);
      else word(constant.value);
    }
    word(uint32_t(entry.vtable.size()));
    for (const std::optional<uint32_t>& slot : entry.vtable) {
      if (slot) codePointer(*slot);
      else word(0);  // an empty slot stays 0 after relocation
    }
  }

  // The Strings are placed in the order their pointers were written, and each placeholder is
  // overwritten with its String's record offset.
  for (const auto& [at, name] : names) setDataPointer(at, constString(name));
  return start;
}

// ------------------------------------------------------------ items

uint32_t DataBuilder::pictureItem(uint32_t value, const Bytes& data) {
  align4();
  const uint32_t at = word(kPictureItem);
  word(value);
  // No size word is written before these bytes, so the reader cannot find the data's length in the
  // item itself.
  bytes(data);
  return at;
}

uint32_t DataBuilder::menuBarItem(const Bytes& description) {
  align4();
  const uint32_t at = word(kMenuBarItem);
  // Unlike pictureItem, the byte count precedes the description.
  word(uint32_t(description.size()));
  bytes(description);
  return at;
}

uint32_t DataBuilder::movieItem(uint32_t value) {
  align4();
  const uint32_t at = word(kMovieItem);
  word(value);
  return at;
}

uint32_t DataBuilder::settingsItem(const Bytes& stream) {
  align4();
  const uint32_t at = word(kSettingsItem);
  word(0);  // list pointer, not read
  word(uint32_t(stream.size()));
  bytes(stream);
  return at;
}

uint32_t DataBuilder::automaticInstanceItem(uint32_t classIndex, uint32_t variableDataOffset) {
  align4();
  const uint32_t at = word(kAutomaticInstanceItem);
  word(classIndex);
  // Stored as Fix::data, so this offset gets relocated like any other data pointer.
  dataPointer(variableDataOffset);
  return at;
}

uint32_t DataBuilder::soundItem(uint32_t value, const Bytes& data) {
  align4();
  const uint32_t at = word(kSoundItem);
  word(value);
  bytes(data);
  return at;
}

uint32_t DataBuilder::valueItem(uint32_t kind, uint32_t value) {
  align4();
  // Any kind value is accepted here, including those with their own builders.
  const uint32_t at = word(kind);
  word(value);
  return at;
}

// The text bytes follow the item; word 2 points at them.
uint32_t DataBuilder::databaseItem(std::string_view text, uint32_t word3, uint32_t word4) {
  align4();
  const uint32_t at = word(kDatabaseItem);
  word(uint32_t(text.size()));
  const uint32_t textPointer = dataPointer(0);
  word(word3);
  word(word4);
  // The text is appended right after word 4 with no alignment, and then the placeholder is pointed
  // at it.
  setDataPointer(textPointer, bytes(Bytes(text.begin(), text.end())));
  return at;
}

// The engine name and then the block follow the item; words 2 and 3 point at them.
uint32_t DataBuilder::databaseItem(std::string_view engineName, const Bytes& connectionBlock) {
  align4();
  const uint32_t at = word(kDatabaseItem);
  word(uint32_t(engineName.size()));
  const uint32_t namePointer = dataPointer(0);
  // Both placeholders are written before any bytes; the block follows the name directly with no
  // alignment between them.
  const uint32_t blockPointer = dataPointer(0);
  word(uint32_t(connectionBlock.size()));
  setDataPointer(namePointer, bytes(Bytes(engineName.begin(), engineName.end())));
  setDataPointer(blockPointer, bytes(connectionBlock));
  return at;
}

uint32_t DataBuilder::pluginList(const std::vector<PluginFile>& files) {
  // An offset of 0 means no record yet, because the header always occupies offset 0. An empty list
  // therefore returns 0.
  uint32_t first = 0, previousNext = 0;
  for (const PluginFile& file : files) {
    // The name's length is stored in a single byte of rest.
    if (file.name.size() > 255) throw std::runtime_error("a plug-in file name is longer than 255 bytes");
    align4();
    const uint32_t at = offset();
    if (first == 0) first = at; else setDataPointer(previousNext, at);
    // Each next word starts as a plain 0 and is turned into a data pointer only when a later
    // record exists, so the last record's next stays 0 with no relocation.
    previousNext = word(0);
    // With no countedLength given, a file named "ab" with 10 bytes records 5 + 2 + 10 = 17.
    word(file.countedLength.value_or(uint32_t(5 + file.name.size() + file.bytes.size())));
    word(0);
    Bytes rest{uint8_t(file.name.size())};
    rest.insert(rest.end(), file.name.begin(), file.name.end());
    rest.insert(rest.end(), file.bytes.begin(), file.bytes.end());
    bytes(rest);
  }
  align4();
  return first;
}

uint32_t DataBuilder::imageDescriptor(const std::vector<uint32_t>& classEntries,
                                      const std::vector<std::optional<uint32_t>>& items) {
  align4();
  // The layout is a class count and one data pointer per entry, then an item count and one slot
  // per item.
  const uint32_t at = word(uint32_t(classEntries.size()));
  for (uint32_t entry : classEntries) dataPointer(entry);
  word(uint32_t(items.size()));
  for (const std::optional<uint32_t>& item : items) {
    if (item) dataPointer(*item);
    else word(0);  // a gap: no item, no relocation
  }
  return at;
}

}  // namespace kit
