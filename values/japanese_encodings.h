// The engine's own Japanese converters: Shift_JIS to and from EUC-JP and
// ISO-2022-JP, byte-wise through the arithmetic mapping between JIS X 0208
// pairs and Shift_JIS, and the guess of which of the three a text uses.
// Malformed input is never refused: a lead byte whose follower is out of
// range goes through with its follower unchanged, a lead byte that ends the
// text goes through alone. Results follow the string ownership rules (null
// for empty text, and for text whose result cannot be allocated).
#pragma once
#include <cstdint>

#include "values/string.h"

namespace kova::values {

String* eucJpToShiftJis(const String* text);
String* shiftJisToEucJp(const String* text);
String* iso2022JpToShiftJis(const String* text);
String* shiftJisToIso2022Jp(const String* text);

enum class JapaneseEncoding { undecided, ambiguous, jis, eucJp, shiftJis };
// Reads until the verdict is one of the three encodings or the text ends.
JapaneseEncoding guessJapanese(const String* text);

}  // namespace kova::values
