// String: the immutable, reference-counted byte string of the ANSI code page.
// The record (refCount, text, capacity, length) and its text buffer (length
// byte clamped to 255, the bytes, a zero byte) are shared with compiled code
// and the image's constants: the layout cannot change. Null is the only empty
// string; a record never has length 0; a record with refCount > 1 is never
// modified. Arguments are borrowed; results carry one reference for the caller.
#pragma once
#include <cstdint>

namespace kova::values {

struct String {
  int32_t refCount;
  uint8_t* text;       // length byte, `length` bytes, zero byte
  int32_t capacity;    // buffer size: length + 2 for engine-made records
  int32_t length;      // 1 or more
};
static_assert(sizeof(String) == 16, "String records are shared with compiled code");

constexpr int32_t stringLengthByteMax = 255;

// ---- views (borrowed pointers, no reference)
inline int32_t stringLength(const String* s) { return s ? s->length : 0; }
// The first text byte; for null a static empty C string.
const uint8_t* stringBytes(const String* s);
const char* stringCText(const String* s);        // text + 1, or ""
const uint8_t* stringPText(const String* s);     // text (length byte first), or a zero byte

// ---- making and releasing
// Copies `length` bytes (bytes == nullptr: room only, the caller fills it in).
// A length of 0 or less, or a buffer that cannot be had, gives null.
String* makeString(const void* bytes, int32_t length);
String* makeCString(const char* text);            // strlen; null pointer: failed assertion
void lockString(String* s);                       // null ignored
void unlockString(String* s);                     // null ignored; frees at 0
// Locks the new value, then releases the old one.
void assignString(String*& variable, String* value);
// Sets the length byte and terminator after the caller wrote bytes into room
// made by makeString(nullptr, n) or shortened the record in place.
void sealString(String* s);

// ---- parts (0-based; same record when the part is the whole text)
String* concatStrings(String* a, String* b);
String* leftBytes(String* s, int32_t count);
String* rightBytes(String* s, int32_t count);
String* tailFrom(String* s, int32_t offset);
String* middleBytes(String* s, int32_t offset, int32_t count);

// ---- in place (the variable's own record; copies first when shared)
// A record only the variable holds grows in place (its buffer at least
// doubling, so its capacity may exceed length + 2); a shared one or a
// constant is replaced by a new record. Out of memory: unchanged.
void appendByte(String*& variable, uint8_t byte);
void appendString(String*& variable, String* tail);
// Appends `count` bytes (not inside the record's own text) in place when
// the record is held only by its variable, has a buffer of its own and room
// for them; false (nothing changed) otherwise.
bool appendInPlace(String* s, const uint8_t* bytes, int32_t count);
uint8_t* writableByte(String*& variable, int32_t index);

// ---- spaces and tabs only
enum class TrimSide { leading, trailing, both };
String* trimBlanks(String* s, TrimSide side);

// ---- text of numbers and comparisons
String* integerText(int32_t value);               // "%d"
// Locale comparison (CompareStringA, LOCALE_USER_DEFAULT) over the counted
// lengths: -1, 0 or 1; 0 when the system call fails.
int32_t compareLocale(const String* a, const String* b, bool ignoreCase);
// Unsigned bytes over the common length, then the shorter is less.
int32_t compareBinary(const String* a, const String* b);
int32_t compareCBytes(const char* a, const char* b);   // plain unsigned strcmp, -1/0/1

}  // namespace kova::values

// ---- runtime entries
extern "C" {
void RuntimeLockString(kova::values::String* s);
void RuntimeUnlockString(kova::values::String* s);
kova::values::String* RuntimeAddString(kova::values::String* a, kova::values::String* b);
// `*variable = *variable & piece` for compiled `s &= piece`: the variable's
// own record grows in place when nothing else holds it (an extension entry,
// kept in the last slot of the export table).
void RuntimeStringAppend(kova::values::String** variable, kova::values::String* piece);
int32_t RuntimeStringCompare(kova::values::String* a, kova::values::String* b);
int32_t StringStrCompare(kova::values::String* a, kova::values::String* b, int32_t mode);
const char* StringToCString(kova::values::String* s);
const uint8_t* StringToPString(kova::values::String* s);
uint32_t StringToOSType(kova::values::String* s);
kova::values::String* stringGetter(void* object, int32_t fieldOffset);
void stringSetter(void* object, int32_t fieldOffset, kova::values::String* value);
// Plug-in interface
kova::values::String* KOVABuildString(const void* bytes, int32_t length);
void KOVALockString(kova::values::String* s);
kova::values::String* KOVAUnlockString(kova::values::String* s);
const char* StringGetCString(kova::values::String* s);
const uint8_t* StringGetPString(kova::values::String* s);
}
