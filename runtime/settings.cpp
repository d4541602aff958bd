// Storage of the application's settings, and the reading of its stream.
#include "runtime/settings.h"

#include "runtime/serial_values.h"
#include "runtime/stream.h"

namespace kova::runtime {
namespace {

bool option = false;
int32_t reserved = 0;
int32_t region = 0;
std::vector<FileType> types;
// Each entry holds a lock taken by setApplicationMessages and dropped when the table is next
// replaced.
std::vector<values::String*> messageTable;
bool multipleDocument = false;
// An owned reference: readSettings releases the previous title only after a new stream has been
// read in full.
values::String* title = nullptr;

int32_t fromBigEndian(int32_t raw) {
  auto value = uint32_t(raw);
  // Reverses the byte order of the word that readLong built little-endian, so the bytes 00 00 00
  // 0D give 13.
  return int32_t((value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24));
}

struct RegionCharset { int32_t region, charset; };
// Regions not in this list map to defaultCharset.
constexpr RegionCharset regionCharsets[] = {
    {13, 128}, {21, 136}, {12, 177}, {14, 178}, {16, 161}, {19, 162}, {24, 222}, {34, 204},
};
constexpr int32_t defaultCharset = 1;

}  // namespace

bool readSettings(const uint8_t* bytes, int32_t length) {
  Stream* stream = newMemoryReader(bytes, length);
  SerialReader in(stream);
  uint8_t optionByte = 0, multipleByte = 0;
  int32_t reservedWord = 0, regionWord = 0, typeCount = 0, messageCount = 0;
  // Everything is read into locals first, so a truncated stream changes none of the stored
  // settings.
  std::vector<FileType> readTypes;
  std::vector<values::String*> readMessages;
  values::String* readTitle = nullptr;
  bool ok = in.readByte(optionByte) && in.readLong(reservedWord) && in.readLong(regionWord) &&
            in.readInteger(typeCount);
  for (int32_t i = 0; ok && i < typeCount; ++i) {
    FileType type{};
    ok = in.readString(type.name) && in.readString(type.creator) && in.readString(type.type) &&
         in.readString(type.extensions);
    // A type is pushed even when one of its strings failed, so the strings it did read are
    // released with the rest.
    readTypes.push_back(type);
  }
  ok = ok && in.readInteger(messageCount);
  for (int32_t i = 0; ok && i < messageCount; ++i) {
    values::String* message = nullptr;
    ok = in.readString(message);
    readMessages.push_back(message);
  }
  ok = ok && in.readByte(multipleByte) && in.readString(readTitle);
  // The stream is destroyed before the outcome is checked, on both the success and the failure
  // path.
  stream->destroy(destroyFreesMemory);
  if (!ok) {
    for (FileType& type : readTypes)
      for (values::String* s : {type.name, type.creator, type.type, type.extensions}) values::unlockString(s);
    for (values::String* s : readMessages) values::unlockString(s);
    values::unlockString(readTitle);
    return false;
  }
  option = optionByte != 0;
  reserved = fromBigEndian(reservedWord);
  region = fromBigEndian(regionWord);
  types.swap(readTypes);
  // setApplicationMessages takes its own lock on each message, so the references from reading are
  // dropped right after.
  setApplicationMessages(readMessages.data(), int32_t(readMessages.size()));
  for (values::String* s : readMessages) values::unlockString(s);
  multipleDocument = multipleByte != 0;
  values::unlockString(title);
  title = readTitle;
  return true;
}

bool settingsOption() { return option; }
int32_t settingsReserved() { return reserved; }
int32_t regionCode() { return region; }
const std::vector<FileType>& fileTypes() { return types; }
bool multipleDocumentMode() { return multipleDocument; }
const values::String* applicationTitle() { return title; }

const values::String* applicationMessage(int32_t index) {
  // Any index out of range, negatives included, gives null.
  return index >= 0 && index < int32_t(messageTable.size()) ? messageTable[size_t(index)] : nullptr;
}

void setApplicationMessages(values::String* const* messages, int32_t count) {
  std::vector<values::String*> old;
  old.swap(messageTable);
  // The new strings are locked before the old ones are released, so passing the table's current
  // strings keeps them alive.
  for (int32_t i = 0; i < count; ++i) {
    values::lockString(messages[i]);
    messageTable.push_back(messages[i]);
  }
  for (values::String* s : old) values::unlockString(s);
}

int32_t win32Charset(int32_t code) {
  for (const RegionCharset& entry : regionCharsets)
    if (entry.region == code) return entry.charset;
  return defaultCharset;
}

}  // namespace kova::runtime

// Until settings are read, region is 0, which is not listed and so gives defaultCharset.
extern "C" int32_t KOVAGetWin32Charset() { return kova::runtime::win32Charset(kova::runtime::regionCode()); }
