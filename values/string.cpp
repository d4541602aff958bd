// String records: making, sharing and releasing them, parts, in-place edits
// and the comparisons. Records and buffers come from the engine allocator; a
// buffer is `capacity` bytes. A new record holds its text right after itself
// in one block, freed as one; a record an append made has a buffer of its
// own, which may grow, freed just before the record. Constants of the
// application image never reach a count of 0, so are never freed.
#include "values/string.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "runtime/allocator.h"
#include "runtime/assertion.h"

namespace kova::values {
namespace {

using runtime::AllocMode;

constexpr int32_t bufferOverhead = 2;   // length byte and terminating zero

// Failed-assertion lines, by check.
constexpr int32_t assertCode = 4;
constexpr int32_t lineLock = 25, lineRelease = 35, lineIndex = 200, lineIndexNull = 210;
constexpr int32_t lineCStringNull = 322;

const char emptyCText[1] = "";
const uint8_t emptyPText[1] = {0};
uint8_t scratchByte;

bool isEmpty(const String* s) { return s == nullptr || s->length <= 0; }

constexpr int32_t recordBytes = int32_t(sizeof(String));
bool textInline(const String* s) { return s->text == reinterpret_cast<const uint8_t*>(s + 1); }

// A buffer of `size` bytes for record `s` that is never the block right
// after the record: there a text of the record's own block would sit, and
// the record could not be told from one when it is freed (the allocator
// carves blocks of every size one after another). Null when the memory runs
// out.
uint8_t* ownBuffer(const String* s, int32_t size) {
  auto* buffer = static_cast<uint8_t*>(runtime::allocate(size, AllocMode::mayFail));
  if (buffer && buffer == reinterpret_cast<const uint8_t*>(s + 1)) {
    auto* other = static_cast<uint8_t*>(runtime::allocate(size, AllocMode::mayFail));
    runtime::release(buffer, size);
    buffer = other;
  }
  return buffer;
}

// Fills a new record held once, its text in `buffer`: the bytes copied, or
// zeros (room the caller fills in) when `bytes` is null.
String* setUpRecord(String* s, uint8_t* buffer, const void* bytes, int32_t length) {
  s->refCount = 1;
  s->text = buffer;
  s->capacity = length + bufferOverhead;
  s->length = length;
  if (bytes)
    std::memcpy(buffer + 1, bytes, size_t(length));
  else
    std::memset(buffer + 1, 0, size_t(length));
  sealString(s);
  return s;
}

// A record of `length` bytes (copied from `bytes`, or zero when null) with
// a buffer of its own; null when the memory runs out.
String* makeGrowableString(const void* bytes, int32_t length) {
  if (length <= 0 || length > INT32_MAX - bufferOverhead) return nullptr;
  auto* s = static_cast<String*>(runtime::allocate(recordBytes, AllocMode::mustSucceed));
  uint8_t* buffer = ownBuffer(s, length + bufferOverhead);
  if (!buffer) {
    runtime::release(s, recordBytes);
    return nullptr;
  }
  return setUpRecord(s, buffer, bytes, length);
}

String* shared(String* s) {
  lockString(s);
  return s;
}

int32_t sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

}  // namespace

const uint8_t* stringBytes(const String* s) {
  return s ? s->text + 1 : reinterpret_cast<const uint8_t*>(emptyCText);
}
const char* stringCText(const String* s) { return reinterpret_cast<const char*>(stringBytes(s)); }
const uint8_t* stringPText(const String* s) { return s ? s->text : emptyPText; }

String* makeString(const void* bytes, int32_t length) {
  if (length <= 0 || length > INT32_MAX - bufferOverhead - recordBytes) return nullptr;
  auto* s = static_cast<String*>(runtime::allocate(recordBytes + length + bufferOverhead, AllocMode::mayFail));
  if (!s) return nullptr;
  auto* buffer = reinterpret_cast<uint8_t*>(s + 1);
  return setUpRecord(s, buffer, bytes, length);
}

String* makeCString(const char* text) {
  if (!text) {
    runtime::failedAssertion(runtime::assertInternal, assertCode, "utility", lineCStringNull);
    return nullptr;
  }
  size_t length = std::strlen(text);
  return length > size_t(INT32_MAX) ? nullptr : makeString(text, int32_t(length));
}

void sealString(String* s) {
  if (!s) return;
  s->text[0] = uint8_t(s->length > stringLengthByteMax ? stringLengthByteMax : s->length);
  s->text[1 + s->length] = 0;
}

void lockString(String* s) {
  if (!s) return;
  if (s->refCount <= 0) {
    runtime::failedAssertion(runtime::assertInternal, assertCode, "string", lineLock);
    return;
  }
  ++s->refCount;
}

void unlockString(String* s) {
  if (!s) return;
  if (s->refCount <= 0) {
    runtime::failedAssertion(runtime::assertInternal, assertCode, "string", lineRelease);
    return;   // already released: freeing again would corrupt the allocator
  }
  if (--s->refCount > 0) return;
  if (textInline(s)) return runtime::release(s, recordBytes + s->capacity);
  runtime::release(s->text, s->capacity);
  runtime::release(s, recordBytes);
}

void assignString(String*& variable, String* value) {
  if (variable == value) return;
  lockString(value);
  String* old = variable;
  variable = value;
  unlockString(old);
}

String* concatStrings(String* a, String* b) {
  if (isEmpty(b)) return shared(a);
  if (isEmpty(a)) return shared(b);
  if (a->length > INT32_MAX - bufferOverhead - b->length) return nullptr;
  String* joined = makeString(nullptr, a->length + b->length);
  if (!joined) return nullptr;
  std::memcpy(joined->text + 1, stringBytes(a), size_t(a->length));
  std::memcpy(joined->text + 1 + a->length, stringBytes(b), size_t(b->length));
  return joined;
}

String* leftBytes(String* s, int32_t count) {
  if (count >= stringLength(s)) return shared(s);
  if (count <= 0) return nullptr;
  return makeString(stringBytes(s), count);
}

String* rightBytes(String* s, int32_t count) {
  int32_t length = stringLength(s);
  if (count >= length) return shared(s);
  if (count <= 0) return nullptr;
  return makeString(stringBytes(s) + (length - count), count);
}

String* tailFrom(String* s, int32_t offset) {
  int32_t length = stringLength(s);
  if (offset <= 0) return shared(s);
  if (offset >= length) return nullptr;
  return makeString(stringBytes(s) + offset, length - offset);
}

String* middleBytes(String* s, int32_t offset, int32_t count) {
  int32_t length = stringLength(s);
  int64_t wanted = count;
  if (offset < 0) {
    wanted += offset;   // a start before the text takes that many bytes fewer
    offset = 0;
  }
  if (offset >= length || wanted <= 0) return nullptr;
  if (offset == 0 && wanted >= length) return shared(s);
  int32_t available = length - offset;
  return makeString(stringBytes(s) + offset, wanted < available ? int32_t(wanted) : available);
}

namespace {
// Pieces are mostly short: a loop of words beats a call into the C
// library's copy for them.
void copyPiece(uint8_t* to, const uint8_t* from, int32_t count) {
  if (count > 32) {
    std::memcpy(to, from, size_t(count));
    return;
  }
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t word;
    std::memcpy(&word, from + i, 4);
    std::memcpy(to + i, &word, 4);
  }
  for (; i < count; ++i) to[i] = from[i];
}
}  // namespace

bool appendInPlace(String* s, const uint8_t* bytes, int32_t count) {
  if (!s || count <= 0 || s->refCount != 1 || textInline(s) || s->capacity - s->length - count < bufferOverhead)
    return false;
  copyPiece(s->text + 1 + s->length, bytes, count);
  s->length += count;
  sealString(s);
  return true;
}

namespace {
// Appends `count` bytes (not inside the variable's own text) to the
// variable's record. A record held only by this variable whose buffer is
// its own and made by the engine (a constant's buffer has no room: capacity
// == length) grows in place, its buffer at least doubling, so a run of
// appends costs time in proportion to the final length; any other gets a
// new record with a buffer of its own. False when
// the memory or the length runs out; the variable is then unchanged.
bool appendBytes(String*& variable, const uint8_t* bytes, int32_t count) {
  if (count <= 0) return true;
  int32_t length = stringLength(variable);
  if (length > INT32_MAX - bufferOverhead - count) return false;
  int32_t needed = length + count + bufferOverhead;
  String* s = variable;
  if (s && s->refCount == 1 && s->capacity >= s->length + bufferOverhead && !textInline(s)) {
    if (s->capacity < needed) {
      int32_t grown = s->capacity > INT32_MAX / 2 ? INT32_MAX : s->capacity * 2;
      if (grown < needed) grown = needed;
      uint8_t* buffer = ownBuffer(s, grown);
      if (!buffer && grown > needed) buffer = ownBuffer(s, grown = needed);
      if (!buffer) return false;
      std::memcpy(buffer, s->text, size_t(length) + 1);
      runtime::release(s->text, s->capacity);
      s->text = buffer;
      s->capacity = grown;
    }
    copyPiece(s->text + 1 + length, bytes, count);
    s->length = length + count;
    sealString(s);
    return true;
  }
  String* longer = makeGrowableString(nullptr, length + count);
  if (!longer) return false;
  if (length) std::memcpy(longer->text + 1, stringBytes(variable), size_t(length));
  std::memcpy(longer->text + 1 + length, bytes, size_t(count));
  unlockString(variable);
  variable = longer;
  return true;
}
}  // namespace

void appendByte(String*& variable, uint8_t byte) { appendBytes(variable, &byte, 1); }

void appendString(String*& variable, String* tail) {
  if (isEmpty(tail)) return;
  if (isEmpty(variable)) {
    lockString(tail);
    variable = tail;
    return;
  }
  if (tail == variable) {
    // Its own text doubled: the bytes would move while they are copied.
    String* joined = makeGrowableString(stringBytes(variable), variable->length);
    if (!joined) return;
    if (!appendBytes(joined, stringBytes(variable), variable->length)) {
      unlockString(joined);
      return;
    }
    unlockString(variable);
    variable = joined;
    return;
  }
  appendBytes(variable, stringBytes(tail), tail->length);
}

uint8_t* writableByte(String*& variable, int32_t index) {
  if (!variable) {
    if (index != 0) runtime::failedAssertion(runtime::assertInternal, assertCode, "string", lineIndexNull);
    return &scratchByte;
  }
  if (index < 0 || index >= variable->length) {
    runtime::failedAssertion(runtime::assertInternal, assertCode, "string", lineIndex);
    return &scratchByte;
  }
  if (variable->refCount > 1) {
    String* copy = makeString(stringBytes(variable), variable->length);
    if (!copy) return &scratchByte;   // no memory for the copy: the shared text stays untouched
    unlockString(variable);
    variable = copy;
  }
  return variable->text + 1 + index;
}

String* trimBlanks(String* s, TrimSide side) {
  const uint8_t* bytes = stringBytes(s);
  int32_t start = 0, end = stringLength(s);
  auto blank = [](uint8_t c) { return c == ' ' || c == '\t'; };
  if (side != TrimSide::trailing)
    while (start < end && blank(bytes[start])) ++start;
  if (side != TrimSide::leading)
    while (end > start && blank(bytes[end - 1])) --end;
  return middleBytes(s, start, end - start);
}

String* integerText(int32_t value) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "%d", int(value));
  return makeString(text, length);
}

int32_t compareLocale(const String* a, const String* b, bool ignoreCase) {
  int result = CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, stringCText(a),
                              stringLength(a), stringCText(b), stringLength(b));
  switch (result) {
    case CSTR_LESS_THAN: return -1;
    case CSTR_GREATER_THAN: return 1;
    default: return 0;   // equal, or the call failed
  }
}

int32_t compareBinary(const String* a, const String* b) {
  int32_t aLength = stringLength(a), bLength = stringLength(b);
  int32_t common = aLength < bLength ? aLength : bLength;
  int order = common > 0 ? std::memcmp(stringBytes(a), stringBytes(b), size_t(common)) : 0;
  if (order != 0) return sign(order);
  return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

int32_t compareCBytes(const char* a, const char* b) { return sign(std::strcmp(a, b)); }

}  // namespace kova::values

using kova::values::String;
namespace values = kova::values;

namespace {
constexpr uint32_t emptyOSType = 0x3F3F3F3F;   // "????"
constexpr int32_t osTypeBytes = 4;
}  // namespace

extern "C" {

void RuntimeLockString(String* s) { values::lockString(s); }
void RuntimeUnlockString(String* s) { values::unlockString(s); }
String* RuntimeAddString(String* a, String* b) { return values::concatStrings(a, b); }

void RuntimeStringAppend(String** variable, String* piece) {
  if (!variable) return;
  // The common step of a loop of appends goes straight in place.
  String* s = *variable;
  if (piece && s != piece && values::appendInPlace(s, values::stringBytes(piece), values::stringLength(piece))) return;
  values::appendString(*variable, piece);
}
int32_t RuntimeStringCompare(String* a, String* b) { return values::compareLocale(a, b, true); }

int32_t StringStrCompare(String* a, String* b, int32_t mode) {
  // Mode 0 is binary: the empty string sorts before any other, as the
  // shorter of two texts does.
  if (mode != 0) return values::compareLocale(a, b, false);
  return values::compareBinary(a, b);
}

const char* StringToCString(String* s) { return values::stringCText(s); }
const uint8_t* StringToPString(String* s) { return values::stringPText(s); }

uint32_t StringToOSType(String* s) {
  int32_t length = values::stringLength(s);
  if (length == 0) return emptyOSType;
  uint8_t code[osTypeBytes] = {0, 0, 0, 0};
  std::memcpy(code, values::stringBytes(s), size_t(length < osTypeBytes ? length : osTypeBytes));
  uint32_t value;
  std::memcpy(&value, code, 4);
  return value;
}

String* stringGetter(void* object, int32_t fieldOffset) {
  if (!object) return nullptr;
  String* value;
  std::memcpy(&value, static_cast<uint8_t*>(object) + fieldOffset, sizeof value);
  values::lockString(value);
  return value;
}

void stringSetter(void* object, int32_t fieldOffset, String* value) {
  if (!object) return;
  auto* field = reinterpret_cast<String**>(static_cast<uint8_t*>(object) + fieldOffset);
  values::assignString(*field, value);
}

String* KOVABuildString(const void* bytes, int32_t length) { return values::makeString(bytes, length); }
void KOVALockString(String* s) { values::lockString(s); }
String* KOVAUnlockString(String* s) {
  values::unlockString(s);
  return s;
}
const char* StringGetCString(String* s) { return values::stringCText(s); }
const uint8_t* StringGetPString(String* s) { return values::stringPText(s); }

}  // extern "C"
