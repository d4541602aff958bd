// The exact, Boyer-Moore and case-insensitive searches, and the language's
// search entries. Boyer-Moore keeps its tables on the stack up to a fixed
// pattern length and on the heap beyond it; whichever path runs, the answer is
// the leftmost occurrence, and no table is ever indexed past its size.
#include "values/string_search.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>

#include "runtime/allocator.h"
#include "values/char_tables.h"
#include "values/string_library.h"

namespace kova::values {
namespace {

// Patterns up to this length keep their suffix-length and good-suffix tables
// on the stack; longer ones take them from the allocator.
constexpr int32_t boyerMooreWorkEntries = 1024;
// Beyond this the two heap tables could not be sized in 32 bits: scan instead.
constexpr int32_t boyerMooreHeapPatternMax = INT32_MAX / (2 * int32_t(sizeof(int32_t)));

// suffixLength[j]: the longest common suffix of pattern[0..j] and the pattern.
void computeSuffixLengths(const uint8_t* pattern, int32_t m, int32_t* suffixLength) {
  suffixLength[m - 1] = m;
  int32_t g = m - 1, f = m - 1;   // pattern[g+1..f] is the rightmost known suffix match
  for (int32_t i = m - 2; i >= 0; --i) {
    if (i > g && suffixLength[i + m - 1 - f] < i - g) {
      suffixLength[i] = suffixLength[i + m - 1 - f];
    } else {
      if (i < g) g = i;
      f = i;
      while (g >= 0 && pattern[g] == pattern[g + m - 1 - f]) --g;
      suffixLength[i] = f - g;
    }
  }
}

// goodSuffix[i]: the shift after i bytes matched and a mismatch. The smallest
// shift s whose suffix run is exactly i bytes; failing that, the smallest s
// whose border (prefix = suffix of m - s bytes) fits inside the matched bytes;
// failing that, m. goodSuffix[0] is 1: the bad-character rule does the rest.
void computeGoodSuffixes(const uint8_t* pattern, int32_t m, int32_t* suffixLength, int32_t* goodSuffix) {
  computeSuffixLengths(pattern, m, suffixLength);
  for (int32_t i = 0; i < m; ++i) goodSuffix[i] = m;
  int32_t unset = m;   // goodSuffix[unset..m-1] already hold a border shift
  for (int32_t s = 1; s < m; ++s) {
    int32_t border = m - s;
    if (suffixLength[border - 1] != border) continue;
    for (int32_t i = border; i < unset; ++i) goodSuffix[i] = s;
    unset = border;
  }
  for (int32_t s = m - 1; s >= 1; --s) goodSuffix[suffixLength[m - 1 - s]] = s;   // smaller s last
  goodSuffix[0] = 1;
}

bool isEmpty(const String* s) { return stringLength(s) == 0; }

}  // namespace

int32_t scanBytes(const uint8_t* text, int32_t textLength, const uint8_t* pattern, int32_t patternLength,
                  int32_t from) {
  if (from < 0) from = 0;
  if (patternLength <= 0) return from <= textLength ? from : notFound;
  if (from > textLength || patternLength > textLength - from) return notFound;
  const uint8_t* candidate = text + from;
  const uint8_t* last = text + (textLength - patternLength);
  while (candidate <= last) {
    candidate = static_cast<const uint8_t*>(std::memchr(candidate, pattern[0], size_t(last - candidate) + 1));
    if (!candidate) return notFound;
    if (std::memcmp(candidate + 1, pattern + 1, size_t(patternLength - 1)) == 0) return int32_t(candidate - text);
    ++candidate;
  }
  return notFound;
}

int32_t boyerMooreFind(const uint8_t* text, int32_t textLength, const uint8_t* pattern, int32_t patternLength) {
  const int32_t m = patternLength, n = textLength;
  if (m <= 0) return 0;
  if (m > n) return notFound;

  int32_t stackSuffixLength[boyerMooreWorkEntries];
  int32_t stackGoodSuffix[boyerMooreWorkEntries];
  int32_t* suffixLength = stackSuffixLength;
  int32_t* goodSuffix = stackGoodSuffix;
  void* heapTables = nullptr;
  int32_t heapBytes = 0;
  if (m > boyerMooreWorkEntries) {
    if (m > boyerMooreHeapPatternMax) return scanBytes(text, n, pattern, m, 0);
    heapBytes = 2 * m * int32_t(sizeof(int32_t));
    heapTables = runtime::allocate(heapBytes, runtime::AllocMode::mayFail);
    if (!heapTables) return scanBytes(text, n, pattern, m, 0);
    suffixLength = static_cast<int32_t*>(heapTables);
    goodSuffix = suffixLength + m;
  }

  int32_t badChar[byteValues];
  for (int32_t& shift : badChar) shift = m;
  for (int32_t i = 0; i < m; ++i) badChar[pattern[i]] = m - 1 - i;   // the last occurrence wins
  computeGoodSuffixes(pattern, m, suffixLength, goodSuffix);

  int32_t found = notFound;
  for (int64_t k = m - 1; k < n;) {   // k: the text byte under the pattern's last byte
    int32_t i = 0;
    while (i < m && text[k - i] == pattern[m - 1 - i]) ++i;
    if (i == m) {
      found = int32_t(k - m + 1);
      break;
    }
    int32_t byChar = badChar[text[k - i]] - i;
    k += goodSuffix[i] > byChar ? goodSuffix[i] : byChar;
  }
  runtime::release(heapTables, heapBytes);
  return found;
}

int32_t findBytes(const uint8_t* text, int32_t textLength, const uint8_t* pattern, int32_t patternLength,
                  int32_t from) {
  if (from < 0) from = 0;
  if (from > textLength) return notFound;
  int32_t rest = textLength - from;
  if (patternLength >= boyerMooreMinPattern && rest - patternLength >= boyerMooreMinCandidates) {
    int32_t at = boyerMooreFind(text + from, rest, pattern, patternLength);
    return at == notFound ? notFound : from + at;
  }
  return scanBytes(text, textLength, pattern, patternLength, from);
}

FoldedSearch::FoldedSearch(String* source, String* find) : source_(source), find_(find) {
  if (!charTables().dbcsMode || isEmpty(source) || isEmpty(find)) return;
  upperSource_ = makeString(stringBytes(source), stringLength(source));
  upperFind_ = makeString(stringBytes(find), stringLength(find));
  for (String* copy : {upperSource_, upperFind_})
    if (copy) CharUpperBuffA(reinterpret_cast<char*>(copy->text + 1), DWORD(copy->length));
}

FoldedSearch::~FoldedSearch() {
  unlockString(upperSource_);
  unlockString(upperFind_);
}

int32_t FoldedSearch::next(int32_t from) const {
  const int32_t n = stringLength(source_), m = stringLength(find_);
  if (from < 0) from = 0;
  if (m == 0 || from > n || m > n - from) return notFound;
  const CharTables& tables = charTables();
  const uint8_t* source = stringBytes(source_);
  const int32_t last = n - m;

  if (tables.dbcsMode) {
    if (!upperSource_ || !upperFind_) return notFound;   // no memory for the upper-case copies
    const uint8_t* upperSource = stringBytes(upperSource_);
    const uint8_t* upperFind = stringBytes(upperFind_);
    for (int32_t p = from; p <= last; p += tables.leadByte[source[p]] ? 2 : 1)
      if (std::memcmp(upperSource + p, upperFind, size_t(m)) == 0) return p;
    return notFound;
  }

  const uint8_t* upper = tables.upper;
  const uint8_t* find = stringBytes(find_);
  const uint8_t first = upper[find[0]];
  for (int32_t p = from; p <= last; ++p) {
    if (upper[source[p]] != first) continue;
    int32_t j = 1;
    while (j < m && upper[source[p + j]] == upper[find[j]]) ++j;
    if (j == m) return p;
  }
  return notFound;
}

}  // namespace kova::values

using kova::values::String;
namespace values = kova::values;

namespace {

// The rules every search entry applies before looking: true when they already
// decide the result; otherwise `offset` is the 0-based place to start.
bool decidedBeforeSearch(int32_t start, String* source, String* find, int32_t& result, int32_t& offset) {
  int32_t n = values::stringLength(source), m = values::stringLength(find);
  result = 0;
  offset = 0;
  if (n == 0) return true;
  if (m == 0) {
    result = start;   // even 0, or a start beyond the text
    return true;
  }
  offset = start > 1 ? start - 1 : 0;
  return offset >= n || m > n - offset;
}

int32_t languagePosition(int32_t offset) { return offset == values::notFound ? 0 : offset + 1; }

}  // namespace

extern "C" {

int32_t StringInStr(int32_t start, String* source, String* find) {
  int32_t result, offset;
  if (decidedBeforeSearch(start, source, find, result, offset)) return result;
  values::FoldedSearch search(source, find);
  return languagePosition(search.next(offset));
}

int32_t StringInStrB(int32_t start, String* source, String* find) {
  int32_t result, offset;
  if (decidedBeforeSearch(start, source, find, result, offset)) return result;
  return languagePosition(values::findBytes(values::stringBytes(source), values::stringLength(source),
                                            values::stringBytes(find), values::stringLength(find), offset));
}

int32_t StringDBCSInStr(int32_t start, String* source, String* find) {
  if (!values::charTables().dbcsMode) return StringInStr(start, source, find);
  if (values::stringLength(source) == 0) return 0;
  int32_t result, offset;
  int32_t startByte = values::charStart(source, start);
  if (decidedBeforeSearch(startByte, source, find, result, offset))
    return result == 0 ? 0 : values::charNumberAt(source, result);   // an empty find answers the start
  values::FoldedSearch search(source, find);
  int32_t at = search.next(offset);
  return at == values::notFound ? 0 : values::charNumberAt(source, at + 1);
}

}  // extern "C"
