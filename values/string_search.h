// Searching strings: exact byte search (a simple scan, or Boyer-Moore above
// fixed thresholds) and the case-insensitive search of the language, which
// maps bytes through the upper map in single-byte mode and compares upper-case
// copies character by character in DBCS mode. Offsets here are 0-based.
// All scratch belongs to the call (stack tables, heap tables for long patterns,
// per-call copies): the searches are reentrant and safe on any thread.
#pragma once
#include <cstdint>

#include "values/string.h"

namespace kova::values {

constexpr int32_t notFound = -1;

// Boyer-Moore pays for its tables only on patterns longer than this ...
constexpr int32_t boyerMooreMinPattern = 5;
// ... with more candidate offsets than this left in the text.
constexpr int32_t boyerMooreMinCandidates = 81;

// Leftmost exact occurrence at or after `from`, by a left-to-right scan.
int32_t scanBytes(const uint8_t* text, int32_t textLength, const uint8_t* pattern, int32_t patternLength,
                  int32_t from);
// Leftmost exact occurrence in the whole text, by Boyer-Moore. Any pattern
// length is accepted; the result is always that of scanBytes from 0.
int32_t boyerMooreFind(const uint8_t* text, int32_t textLength, const uint8_t* pattern, int32_t patternLength);
// Leftmost exact occurrence at or after `from`: Boyer-Moore above the
// thresholds, the scan otherwise.
int32_t findBytes(const uint8_t* text, int32_t textLength, const uint8_t* pattern, int32_t patternLength,
                  int32_t from);

// The case-insensitive search over one source and one find string, prepared
// once for repeated use (replace-all and fields resume after each match).
// Borrows both strings: the caller's references keep them alive.
class FoldedSearch {
 public:
  FoldedSearch(String* source, String* find);
  ~FoldedSearch();
  FoldedSearch(const FoldedSearch&) = delete;
  FoldedSearch& operator=(const FoldedSearch&) = delete;
  // Leftmost occurrence at or after `from`; in DBCS mode the candidates step
  // a character at a time from `from`.
  int32_t next(int32_t from) const;

 private:
  String* source_;
  String* find_;
  String* upperSource_ = nullptr;   // DBCS mode: CharUpperBuffA copies
  String* upperFind_ = nullptr;
};

}  // namespace kova::values
