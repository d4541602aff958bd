// TextEncoding (base, variant, format) and TextConverter (source and
// destination code pages). Every encoding maps to a Windows code page, and
// text converts through UTF-16 with the system's tables, except EUC-JP and
// ISO-2022-JP: the engine converts those itself, by way of Shift_JIS, under
// pseudo code pages that no system call ever sees.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::values {

// Instance fields after the object header.
constexpr int32_t textEncodingBaseField = 24;
constexpr int32_t textEncodingVariantField = 28;
constexpr int32_t textEncodingFormatField = 32;
constexpr int32_t textConverterSourceField = 24;        // code page
constexpr int32_t textConverterDestinationField = 28;   // code page

// Code pages with a meaning of their own. 0 stands for an encoding that maps
// to none.
constexpr int32_t noCodePage = 0;
constexpr int32_t shiftJisCodePage = 932;
constexpr int32_t utf16CodePage = 1200;     // two bytes per code unit, low byte first
constexpr int32_t utf7CodePage = 65000;
constexpr int32_t utf8CodePage = 65001;
constexpr int32_t eucJpCodePage = 900000;   // the engine's own converter
constexpr int32_t iso2022JpCodePage = 900001;

// The code page of an encoding's base (and, for the Unicode bases, format).
int32_t encodingCodePage(int32_t base, int32_t format);

// Declares the members of TextEncoding and TextConverter on their built-in records.
void registerTextEncodingClasses();

}  // namespace kova::values

extern "C" {
kova::objects::Object* getTextEncoding(int32_t base, int32_t variant, int32_t format);
int32_t textEncodingBaseGetter(kova::objects::Object* encoding);
int32_t textEncodingVariantGetter(kova::objects::Object* encoding);
int32_t textEncodingFormatGetter(kova::objects::Object* encoding);
kova::values::String* textEncodingInternetName(kova::objects::Object* encoding);
// Neither kind of encoding is known on this platform: always nil, whatever
// the caller passes (the caller removes its arguments).
kova::objects::Object* getInternetTextEncoding();
kova::objects::Object* getFontTextEncoding();
kova::objects::Object* getTextConverter(kova::objects::Object* source, kova::objects::Object* destination);
kova::values::String* textConverterConvert(kova::objects::Object* converter, kova::values::String* text);
void textConverterClear(kova::objects::Object* converter);
kova::objects::Object* guessJapaneseEncoding(kova::values::String* text);
}
