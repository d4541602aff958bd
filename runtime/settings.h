// The application's settings, read once from the image's settings item: an
// option byte, a reserved word, the region code, the file types, the message
// table, the multiple-document flag and the title. Integers in the stream
// are big-endian 32-bit; strings are serialised strings.
#pragma once
#include <cstdint>
#include <vector>

#include "values/string.h"

namespace kova::runtime {

struct FileType {
  values::String* name;
  values::String* creator;
  values::String* type;
  values::String* extensions;
};

// Reads the settings stream; false (and nothing kept) when it is truncated.
bool readSettings(const uint8_t* bytes, int32_t length);

bool settingsOption();
int32_t settingsReserved();
int32_t regionCode();
const std::vector<FileType>& fileTypes();
bool multipleDocumentMode();
const values::String* applicationTitle();

// Message `index` of the table (0-based), borrowed; null (empty) past its end.
const values::String* applicationMessage(int32_t index);
// Replaces the table; the strings are locked and the old ones released.
void setApplicationMessages(values::String* const* messages, int32_t count);

// The Windows character set for the region code.
int32_t win32Charset(int32_t region);

}  // namespace kova::runtime

extern "C" int32_t KOVAGetWin32Charset();
