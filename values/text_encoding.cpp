// TextEncoding and TextConverter: the table from encoding bases to Windows
// code pages, the choice of converter, and conversion. A converter holds the
// two code pages it was made for; converting takes EUC-JP and ISO-2022-JP to
// Shift_JIS first, goes between the three Japanese encodings with the
// engine's own converters, and otherwise through UTF-16 with the system's
// tables (MultiByteToWideChar, WideCharToMultiByte).
#include "values/text_encoding.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <iterator>

#include "objects/builtin_classes.h"
#include "objects/raise.h"
#include "runtime/allocator.h"
#include "values/japanese_encodings.h"

namespace kova::values {
namespace {

using objects::Object;

// Encoding bases (part of the language's published numbering).
constexpr int32_t unicodeBases[] = {256, 257, 259};
// makeEncoding reuses these three bases when guessJapaneseEncoding names a guess, and the table
// below maps them to the engine's own Japanese code page constants.
constexpr int32_t iso2022JpBase = 2080, eucJpBase = 2336, shiftJisBase = 2561;

// One row of the lookup: encodingCodePage returns the code page of the first row whose base
// matches, so only the first of two rows with the same base would ever be used.
struct BaseCodePage {
  int32_t base;
  int32_t codePage;
};
// Several bases share a code page, as 1280 and 1536 both give 1252; getTextConverter then sees
// equal code pages and treats the two encodings as one family.
constexpr BaseCodePage codePages[] = {
    {0, 10000},    {1, 10001},    {6, 10006},    {7, 10007},    {35, 10081},   {37, 10079},
    {518, 708},    {1024, 437},   {1029, 737},   {1030, 775},   {1040, 850},   {1041, 851},
    {1042, 852},   {1043, 855},   {1044, 857},   {1045, 860},   {1046, 861},   {1047, 862},
    {1048, 863},   {1049, 864},   {1050, 865},   {1051, 866},   {1052, 869},   {1053, 874},
    {1056, 932},   {1057, 936},   {1058, 949},   {1059, 950},   {1280, 1252},  {1281, 1250},
    {1282, 1251},  {1283, 1253},  {1284, 1254},  {1285, 1255},  {1286, 1256},  {1287, 1257},
    {1288, 1258},  {1296, 1361},  {1536, 1252},  {1585, 936},   {iso2022JpBase, iso2022JpCodePage},
    {eucJpBase, eucJpCodePage},   {shiftJisBase, shiftJisCodePage},           {3073, 37},
    {3074, 37},
};
// The Unicode bases' formats 0, 1 and 2.
constexpr int32_t unicodeFormats[] = {utf16CodePage, utf7CodePage, utf8CodePage};

// Type descriptors passed to addProperty: the three number getters return Integer and internetName
// returns String.
const objects::ValueType integerType{"Integer"};
const objects::ValueType stringType{"String"};

// Returns a reference, so assigning through it stores the number into the object at that offset.
int32_t& field(Object* object, int32_t offset) { return objects::field<int32_t>(object, offset); }

// Stores base, variant and format exactly as given; whether a base maps to a code page is decided
// only later, by encodingCodePage.
Object* makeEncoding(int32_t base, int32_t variant, int32_t format) {
  Object* encoding = objects::createObject(objects::findBuiltinClass("TextEncoding"));
  field(encoding, textEncodingBaseField) = base;
  field(encoding, textEncodingVariantField) = variant;
  field(encoding, textEncodingFormatField) = format;
  return encoding;
}

// These three are the code pages that conversion routes through Shift_JIS.
bool isJapanese(int32_t codePage) {
  return codePage == shiftJisCodePage || codePage == eucJpCodePage || codePage == iso2022JpCodePage;
}

// The Unicode code pages and the engine's own are usable without asking the system.
bool usable(int32_t codePage) {
  // Shift_JIS is not among the listed cases, so it counts as usable only when IsValidCodePage
  // accepts it.
  switch (codePage) {
    case noCodePage: return false;
    case utf16CodePage: case utf7CodePage: case utf8CodePage: case eucJpCodePage: case iso2022JpCodePage:
      return true;
    default: return IsValidCodePage(UINT(codePage)) != 0;
  }
}

// UTF-16 code units, from the engine allocator; the holder releases them.
struct WideText {
  // Nothing releases the units automatically: each holder calls release once after a successful
  // allocateUnits.
  WCHAR* units = nullptr;
  int32_t count = 0;
  int32_t bytes() const { return count * int32_t(sizeof(WCHAR)); }
  void release() { runtime::release(units, bytes()); }
};

// A count of zero or less fails, so empty text or a failed size query ends the conversion with a
// null result. The upper bound keeps bytes() within 32 bits: 1073741824 units would need 2^31
// bytes and is refused.
bool allocateUnits(WideText& wide, int32_t count) {
  if (count <= 0 || count > INT32_MAX / int32_t(sizeof(WCHAR))) return false;
  wide.units = static_cast<WCHAR*>(runtime::allocate(count * int32_t(sizeof(WCHAR)), runtime::AllocMode::mayFail));
  wide.count = wide.units ? count : 0;
  return wide.units != nullptr;
}

// Text in code page `source` as UTF-16; UTF-16 text is taken as it is (an odd
// last byte is dropped).
bool toUtf16(int32_t source, const String* text, WideText& wide) {
  const char* bytes = reinterpret_cast<const char*>(stringBytes(text));
  int32_t length = stringLength(text);
  if (source == utf16CodePage) {
    if (!allocateUnits(wide, length / int32_t(sizeof(WCHAR)))) return false;
    std::memcpy(wide.units, bytes, size_t(wide.bytes()));
    return true;
  }
  // The first call, with no buffer, only measures the UTF-16 length; the second fills the buffer
  // and must produce exactly that count, or the units are released and the conversion fails.
  int32_t count = MultiByteToWideChar(UINT(source), 0, bytes, length, nullptr, 0);
  if (!allocateUnits(wide, count)) return false;
  if (MultiByteToWideChar(UINT(source), 0, bytes, length, wide.units, count) == count) return true;
  wide.release();
  return false;
}

String* fromUtf16(int32_t destination, const WideText& wide) {
  // For UTF-16 output the units' bytes become the string unchanged, two bytes per unit.
  if (destination == utf16CodePage) return makeString(wide.units, wide.bytes());
  // Measured the same way as toUtf16; a length of 0 makes makeString give null, which the next
  // line passes on.
  int32_t length = WideCharToMultiByte(UINT(destination), 0, wide.units, wide.count, nullptr, 0, nullptr, nullptr);
  String* converted = makeString(nullptr, length);
  if (!converted) return nullptr;
  if (WideCharToMultiByte(UINT(destination), 0, wide.units, wide.count, reinterpret_cast<char*>(converted->text + 1),
                          length, nullptr, nullptr) != length) {
    // A short conversion drops the only reference to the new string before failing.
    unlockString(converted);
    return nullptr;
  }
  return converted;
}

// Text of code page `source` (never EUC-JP or ISO-2022-JP) in `destination`.
String* convertFrom(int32_t source, int32_t destination, String* text) {
  if (!text) return nullptr;
  // Equal code pages copy nothing: the argument comes back with one more reference.
  if (source == destination) {
    lockString(text);
    return text;
  }
  // From Shift_JIS the engine's converters reach EUC-JP and ISO-2022-JP directly, without UTF-16.
  if (source == shiftJisCodePage && destination == eucJpCodePage) return shiftJisToEucJp(text);
  if (source == shiftJisCodePage && destination == iso2022JpCodePage) return shiftJisToIso2022Jp(text);
  WideText wide;
  if (!toUtf16(source, text, wide)) return nullptr;
  // A Japanese destination is reached in two steps: for UTF-8 to EUC-JP the text goes UTF-8,
  // UTF-16, Shift_JIS, then the recursive call takes Shift_JIS to EUC-JP. A null intermediate
  // makes that call return null.
  String* converted = fromUtf16(isJapanese(destination) ? shiftJisCodePage : destination, wide);
  wide.release();
  if (destination == shiftJisCodePage || !isJapanese(destination)) return converted;
  String* japanese = convertFrom(shiftJisCodePage, destination, converted);
  unlockString(converted);
  return japanese;
}

}  // namespace

// Only the Unicode bases look at the format: base 256 with format 2 gives utf8CodePage, with
// format 3 noCodePage. Every other base ignores the format.
int32_t encodingCodePage(int32_t base, int32_t format) {
  for (int32_t unicode : unicodeBases)
    if (base == unicode)
      return format >= 0 && format < int32_t(std::size(unicodeFormats)) ? unicodeFormats[format] : noCodePage;
  for (const BaseCodePage& entry : codePages)
    if (entry.base == base) return entry.codePage;
  return noCodePage;
}

// Registers once: when the encoding class already has a property, or either class is missing,
// nothing is added.
void registerTextEncodingClasses() {
  objects::ClassRecord* encoding = objects::findBuiltinClass("TextEncoding");
  objects::ClassRecord* converter = objects::findBuiltinClass("TextConverter");
  if (!encoding || !converter || encoding->properties.head) return;
  objects::addProperty(encoding, "base", &integerType, false, reinterpret_cast<const void*>(&textEncodingBaseGetter),
                       nullptr, -1);
  objects::addProperty(encoding, "variant", &integerType, false,
                       reinterpret_cast<const void*>(&textEncodingVariantGetter), nullptr, -1);
  objects::addProperty(encoding, "format", &integerType, false,
                       reinterpret_cast<const void*>(&textEncodingFormatGetter), nullptr, -1);
  objects::addProperty(encoding, "internetName", &stringType, false,
                       reinterpret_cast<const void*>(&textEncodingInternetName), nullptr, -1);
  objects::addMethod(converter, "convert", reinterpret_cast<const void*>(&textConverterConvert), nullptr);
  objects::addMethod(converter, "clear", reinterpret_cast<const void*>(&textConverterClear), nullptr);
}

}  // namespace kova::values

using kova::objects::Object;
using kova::values::String;
using namespace kova::values;

extern "C" {

Object* getTextEncoding(int32_t base, int32_t variant, int32_t format) { return makeEncoding(base, variant, format); }

// A null encoding reads as 0 rather than being dereferenced.
int32_t textEncodingBaseGetter(Object* encoding) { return encoding ? field(encoding, textEncodingBaseField) : 0; }
int32_t textEncodingVariantGetter(Object* encoding) {
  return encoding ? field(encoding, textEncodingVariantField) : 0;
}
int32_t textEncodingFormatGetter(Object* encoding) { return encoding ? field(encoding, textEncodingFormatField) : 0; }

String* textEncodingInternetName(Object*) { return nullptr; }
Object* getInternetTextEncoding() { return nullptr; }
Object* getFontTextEncoding() { return nullptr; }

// Two encodings of one family (the same code page, or two of the Japanese
// three) always make a converter; otherwise both must be usable.
Object* getTextConverter(Object* source, Object* destination) {
  // Unknown bases give noCodePage. Two encodings whose code pages compare equal skip the usability
  // check entirely.
  if (!source || !destination) return nullptr;
  int32_t from = encodingCodePage(field(source, textEncodingBaseField), field(source, textEncodingFormatField));
  int32_t to = encodingCodePage(field(destination, textEncodingBaseField), field(destination, textEncodingFormatField));
  bool sameFamily = from == to || (isJapanese(from) && isJapanese(to));
  if (!sameFamily && !(usable(from) && usable(to))) return nullptr;
  Object* converter = kova::objects::createObject(kova::objects::findBuiltinClass("TextConverter"));
  field(converter, textConverterSourceField) = from;
  field(converter, textConverterDestinationField) = to;
  return converter;
}

// EUC-JP and ISO-2022-JP sources are first turned into Shift_JIS here, because convertFrom never
// takes them as a source. For ISO-2022-JP to UTF-8 this gives iso2022JpToShiftJis, then Shift_JIS
// through UTF-16 to UTF-8; the Shift_JIS intermediate's reference is dropped afterwards.
String* textConverterConvert(Object* converter, String* text) {
  if (!converter) kova::objects::raiseNew("NilObjectException");
  int32_t source = field(converter, textConverterSourceField);
  int32_t destination = field(converter, textConverterDestinationField);
  if (!text) return nullptr;
  if (source != eucJpCodePage && source != iso2022JpCodePage) return convertFrom(source, destination, text);
  if (destination == source) {
    lockString(text);
    return text;
  }
  String* shiftJis = source == eucJpCodePage ? eucJpToShiftJis(text) : iso2022JpToShiftJis(text);
  String* converted = convertFrom(shiftJisCodePage, destination, shiftJis);
  unlockString(shiftJis);
  return converted;
}

// A converter keeps no state between calls beyond its two code pages, so clearing changes nothing.
void textConverterClear(Object*) {}

// Each guessed encoding has variant and format 0, and encodingCodePage maps its base to the
// matching Japanese code page.
Object* guessJapaneseEncoding(String* text) {
  switch (guessJapanese(text)) {
    case JapaneseEncoding::jis: return makeEncoding(iso2022JpBase, 0, 0);
    case JapaneseEncoding::eucJp: return makeEncoding(eucJpBase, 0, 0);
    case JapaneseEncoding::shiftJis: return makeEncoding(shiftJisBase, 0, 0);
    default: return nullptr;
  }
}

}  // extern "C"
