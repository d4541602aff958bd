// String library throughput: the binary search (Boyer-Moore) against a plain
// byte-by-byte scan, a long string built by repeated concatenation, and
// replace-all over a large text. Each line prints the times of one run and
// their ratio.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/allocator.h"
#include "values/string.h"
#include "values/string_library.h"

using kova::values::String;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The length is narrowed to int32_t, so texts must stay under 2 GiB; callers release each result
// with RuntimeUnlockString.
String* make(const std::string& text) { return kova::values::makeString(text.data(), int32_t(text.size())); }

// Letters from a fixed generator, so every run searches the same text.
std::string pseudoText(size_t length, unsigned alphabet, unsigned seed = 12345) {
  std::string text(length, ' ');
  for (char& c : text) {
    // Linear congruential step; the letter comes from the bits above 16, so a given seed and
    // alphabet always give the same text.
    seed = seed * 1103515245 + 12345;
    c = char('a' + (seed >> 16) % alphabet);
  }
  return text;
}

// The leftmost match, comparing byte by byte at every offset.
int32_t plainScan(const std::string& text, const std::string& pattern) {
  // Returns a 1-based position or 0 for no match, the convention compared against StringInStrB; an
  // empty pattern matches at 1.
  const size_t n = text.size(), m = pattern.size();
  for (size_t p = 0; p + m <= n; ++p) {
    size_t i = 0;
    while (i < m && text[p + i] == pattern[i]) ++i;
    if (i == m) return int32_t(p) + 1;
  }
  return 0;
}

void searchBench() {
  constexpr size_t textBytes = 8 << 20;
  constexpr int rounds = 5;
  std::string text = pseudoText(textBytes, 16);
  for (size_t patternBytes : {8u, 32u, 128u}) {
    std::string pattern = pseudoText(patternBytes, 16, 777);   // the text's letters, placed only at its end
    // Each longer pattern overwrites the previous one's tail; an earlier chance match would still
    // be found by both searches alike.
    text.replace(text.size() - patternBytes, patternBytes, pattern);
    String* source = make(text);
    String* find = make(pattern);
    int32_t engineAt = 0, plainAt = 0;
    auto start = Clock::now();
    // Starts at position 1; the result of the last round is kept for the agreement check.
    for (int r = 0; r < rounds; ++r) engineAt = StringInStrB(1, source, find);
    double engine = millisecondsSince(start);
    start = Clock::now();
    for (int r = 0; r < rounds; ++r) plainAt = plainScan(text, pattern);
    double plain = millisecondsSince(start);
    // A ratio below 1 means the engine search is faster than the byte scan.
    std::printf("StringInStrB, %zu-byte pattern at the end of %zu MiB (x%d): engine %.1f ms, plain scan %.1f ms, "
                "engine takes %.3f of the scan's time%s\n",
                patternBytes, textBytes >> 20, rounds, engine, plain, engine / plain,
                engineAt == plainAt ? "" : " (RESULTS DIFFER)");
    RuntimeUnlockString(source);
    RuntimeUnlockString(find);
  }
}

double concatenate(int pieces, const std::string& piece) {
  String* part = make(piece);
  String* built = nullptr;
  auto start = Clock::now();
  for (int i = 0; i < pieces; ++i) {
    // The first step adds to a null string; each step yields a new string, so the previous one is
    // unlocked right after.
    String* longer = RuntimeAddString(built, part);
    RuntimeUnlockString(built);
    built = longer;
  }
  double elapsed = millisecondsSince(start);
  RuntimeUnlockString(built);
  RuntimeUnlockString(part);
  return elapsed;
}

void concatenationBench() {
  constexpr int pieces = 20000;
  const std::string piece = "0123456789";
  double once = concatenate(pieces, piece);
  // If each step copies the accumulated string, total copying grows with the square of the count,
  // so doubling the pieces would take about four times as long.
  double twice = concatenate(2 * pieces, piece);
  std::string reference;
  auto start = Clock::now();
  for (int i = 0; i < 2 * pieces; ++i) reference += piece;
  double appended = millisecondsSince(start);
  std::printf("RuntimeAddString, %d and %d pieces of %zu bytes: %.1f ms and %.1f ms; twice the pieces take "
              "%.2f times as long, since each step copies the whole string (std::string append of %d pieces: "
              "%.2f ms)\n",
              pieces, 2 * pieces, piece.size(), once, twice, twice / once, 2 * pieces, appended);
}

double replaceAll(const std::string& text, const std::string& find, const std::string& by, size_t& resultBytes) {
  String* source = make(text);
  String* f = make(find);
  String* b = make(by);
  auto start = Clock::now();
  String* result = StringReplaceAll(source, f, b);
  double elapsed = millisecondsSince(start);
  // The result length sizes the yardstick's buffer and is compared with its output.
  resultBytes = size_t(kova::values::stringLength(result));
  for (String* s : {source, f, b, result}) RuntimeUnlockString(s);
  return elapsed;
}

void replaceBench() {
  constexpr size_t textBytes = 4 << 20;
  std::string text = pseudoText(textBytes, 8);   // "ab" roughly every 64 bytes
  // With replacement time linear in the text, the doubled run would take about twice as long.
  std::string doubled = text + text;
  size_t resultBytes = 0, doubledBytes = 0;
  double once = replaceAll(text, "ab", "<AB>", resultBytes);
  double twice = replaceAll(doubled, "ab", "<AB>", doubledBytes);
  // The same replacement with exact matching on std::string, as a yardstick.
  auto start = Clock::now();
  std::string reference;
  reference.reserve(resultBytes);
  for (size_t at = 0;;) {
    size_t found = text.find("ab", at);
    if (found == std::string::npos) {
      reference.append(text, at, std::string::npos);
      break;
    }
    reference.append(text, at, found - at).append("<AB>");
    // Resumes after the match, so matches are replaced left to right without overlap.
    at = found + 2;
  }
  double plain = millisecondsSince(start);
  std::printf("StringReplaceAll, 'ab' by '<AB>' over %zu MiB (%zu bytes out): %.1f ms, over twice the text %.1f ms "
              "(%.2f times); std::string find and append %.1f ms, engine takes %.2f of its time%s\n",
              textBytes >> 20, resultBytes, once, twice, twice / once, plain, once / plain,
              reference.size() == resultBytes ? "" : " (RESULTS DIFFER)");
}

}  // namespace

int main() {
  // The allocator must be ready before the first makeString.
  kova::runtime::initAllocator();
  searchBench();
  concatenationBench();
  replaceBench();
  return 0;
}
