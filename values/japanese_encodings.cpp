// Shift_JIS, EUC-JP and ISO-2022-JP converted into each other byte by byte.
// A JIS X 0208 character is a pair of bytes in 0x21-0x7E; EUC-JP sets the
// high bit of both, Shift_JIS folds two JIS rows into one lead byte, and
// ISO-2022-JP switches between single-byte, katakana and double-byte modes
// with escape sequences. Each conversion writes into room for its worst case
// (Output), so no write can pass the end whatever the input holds.
#include "values/japanese_encodings.h"

#include <climits>

#include "runtime/allocator.h"

namespace kova::values {
namespace {

constexpr uint8_t escape = 0x1B, carriageReturn = 0x0D, lineFeed = 0x0A;
constexpr uint8_t eucKatakanaShift = 0x8E;   // EUC-JP: a half-width katakana byte follows
constexpr uint8_t eucHighBit = 0x80;         // EUC-JP pair = JIS pair + 0x80 each
constexpr uint8_t katakanaHighBit = 0x80;    // ISO-2022-JP katakana = Shift_JIS byte - 0x80
// ISO-2022-JP designations (after ESC); the engine writes JIS-Roman for single bytes.
constexpr char toSingleByte[] = "(J", toKatakana[] = "(I", toDoubleByte[] = "$B";
constexpr int64_t escapeBytes = 3;

bool inRange(uint8_t b, uint8_t low, uint8_t high) { return b >= low && b <= high; }
bool isShiftJisLead(uint8_t b) { return inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xEF); }
bool isShiftJisTrail(uint8_t b) { return inRange(b, 0x40, 0xFC); }
bool isHalfWidthKatakana(uint8_t b) { return inRange(b, 0xA1, 0xDF); }
bool isEucPairByte(uint8_t b) { return inRange(b, 0xA1, 0xFE); }
bool isJisPairByte(uint8_t b) { return inRange(b, 0x21, 0x7E); }
bool isIso2022KatakanaByte(uint8_t b) { return inRange(b, 0x21, 0x5F); }
bool endsLine(uint8_t b) { return b == carriageReturn || b == lineFeed; }

struct Pair {
  uint8_t first, second;
};

// Odd JIS rows take the low half of a Shift_JIS lead's trail bytes (skipping
// 0x7F), even rows the high half.
Pair jisToShiftJis(Pair jis) {
  bool oddRow = jis.first & 1;
  uint8_t lead = uint8_t((jis.first + 1) / 2 + (jis.first < 0x5F ? 0x70 : 0xB0));
  uint8_t trail = uint8_t(jis.second + (oddRow ? (jis.second < 0x60 ? 0x1F : 0x20) : 0x7E));
  return {lead, trail};
}

Pair shiftJisToJis(Pair sjis) {
  bool oddRow = sjis.second < 0x9F;
  uint8_t row = uint8_t(2 * (sjis.first - (sjis.first < 0xA0 ? 0x70 : 0xB0)) - (oddRow ? 1 : 0));
  uint8_t cell = uint8_t(oddRow ? sjis.second - (sjis.second < 0x7F ? 0x1F : 0x20) : sjis.second - 0x7E);
  return {row, cell};
}

// The bytes of one conversion. No engine exception is raised while one is
// alive, so its destructor always runs.
class Output {
 public:
  explicit Output(int64_t worstCase) {
    if (worstCase <= 0 || worstCase > INT32_MAX) return;
    capacity_ = int32_t(worstCase);
    bytes_ = static_cast<uint8_t*>(runtime::allocate(capacity_, runtime::AllocMode::mayFail));
  }
  ~Output() { runtime::release(bytes_, capacity_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool ready() const { return bytes_ != nullptr; }
  void put(uint8_t b) {
    if (used_ < capacity_) bytes_[used_++] = b;
  }
  void put(Pair pair) {
    put(pair.first);
    put(pair.second);
  }
  void putEscape(const char* designation) {
    put(escape);
    put(uint8_t(designation[0]));
    put(uint8_t(designation[1]));
  }
  String* result() const { return makeString(bytes_, used_); }

 private:
  uint8_t* bytes_ = nullptr;
  int32_t capacity_ = 0;
  int32_t used_ = 0;
};

enum class Mode { singleByte, katakana, doubleByte };

}  // namespace

String* eucJpToShiftJis(const String* text) {
  const uint8_t* in = stringBytes(text);
  int32_t length = stringLength(text);
  Output out(length);
  if (!out.ready()) return nullptr;
  for (int32_t i = 0; i < length;) {
    uint8_t b = in[i];
    bool pairLead = isEucPairByte(b), katakanaLead = b == eucKatakanaShift;
    if (!(pairLead || katakanaLead) || i + 1 == length) {
      out.put(b);
      ++i;
      continue;
    }
    uint8_t next = in[i + 1];
    if (pairLead && isEucPairByte(next))
      out.put(jisToShiftJis({uint8_t(b - eucHighBit), uint8_t(next - eucHighBit)}));
    else if (katakanaLead && isHalfWidthKatakana(next))
      out.put(next);
    else
      out.put({b, next});
    i += 2;
  }
  return out.result();
}

String* shiftJisToEucJp(const String* text) {
  const uint8_t* in = stringBytes(text);
  int32_t length = stringLength(text);
  Output out(2 * int64_t(length));   // a katakana byte doubles
  if (!out.ready()) return nullptr;
  for (int32_t i = 0; i < length;) {
    uint8_t b = in[i];
    if (isHalfWidthKatakana(b)) {
      out.put({eucKatakanaShift, b});
      ++i;
    } else if (isShiftJisLead(b) && i + 1 < length) {
      uint8_t next = in[i + 1];
      if (isShiftJisTrail(next)) {
        Pair jis = shiftJisToJis({b, next});
        out.put({uint8_t(jis.first + eucHighBit), uint8_t(jis.second + eucHighBit)});
      } else {
        out.put({b, next});
      }
      i += 2;
    } else {
      out.put(b);
      ++i;
    }
  }
  return out.result();
}

// An escape is ESC and one byte, or ESC, "(" or "$", and one byte. In
// double-byte mode a lead byte followed by ESC, CR or LF goes through alone,
// so that the follower keeps its meaning; outside 0x21-0x7E (0x21-0x5F for
// katakana) a byte is copied as it is.
String* iso2022JpToShiftJis(const String* text) {
  const uint8_t* in = stringBytes(text);
  int32_t length = stringLength(text);
  Output out(length);
  if (!out.ready()) return nullptr;
  Mode mode = Mode::singleByte;
  for (int32_t i = 0; i < length;) {
    uint8_t b = in[i++];
    if (b == escape) {
      uint8_t kind = i < length ? in[i++] : 0;
      uint8_t final = (kind == '(' || kind == '$') && i < length ? in[i++] : 0;
      if (kind == '$' || kind == 'K')
        mode = Mode::doubleByte;
      else
        mode = kind == '(' && final == 'I' ? Mode::katakana : Mode::singleByte;
      continue;
    }
    if (endsLine(b)) {
      mode = Mode::singleByte;
      out.put(b);
      continue;
    }
    if (mode == Mode::doubleByte && isJisPairByte(b) && i < length) {
      uint8_t next = in[i];
      if (isJisPairByte(next)) {
        out.put(jisToShiftJis({b, next}));
        ++i;
      } else if (next == escape || endsLine(next)) {
        out.put(b);
      } else {
        out.put({b, next});
        ++i;
      }
    } else if (mode == Mode::katakana && isIso2022KatakanaByte(b)) {
      out.put(uint8_t(b + katakanaHighBit));
    } else {
      out.put(b);
    }
  }
  return out.result();
}

String* shiftJisToIso2022Jp(const String* text) {
  const uint8_t* in = stringBytes(text);
  int32_t length = stringLength(text);
  // At worst every byte opens a new mode; the text closes in single-byte mode.
  Output out((1 + escapeBytes) * int64_t(length) + escapeBytes);
  if (!out.ready()) return nullptr;
  Mode mode = Mode::singleByte;
  auto enter = [&](Mode wanted, const char* designation) {
    if (mode == wanted) return;
    out.putEscape(designation);
    mode = wanted;
  };
  for (int32_t i = 0; i < length;) {
    uint8_t b = in[i];
    bool leadWithFollower = isShiftJisLead(b) && i + 1 < length;
    if (leadWithFollower && isShiftJisTrail(in[i + 1])) {
      enter(Mode::doubleByte, toDoubleByte);
      out.put(shiftJisToJis({b, in[i + 1]}));
      i += 2;
    } else if (isHalfWidthKatakana(b)) {
      enter(Mode::katakana, toKatakana);
      out.put(uint8_t(b - katakanaHighBit));
      ++i;
    } else if (leadWithFollower) {
      enter(Mode::singleByte, toSingleByte);
      out.put({b, in[i + 1]});
      i += 2;
    } else {
      enter(Mode::singleByte, toSingleByte);
      out.put(b);
      ++i;
    }
  }
  enter(Mode::singleByte, toSingleByte);
  return out.result();
}

// Each lead byte is read together with its follower.
JapaneseEncoding guessJapanese(const String* text) {
  const uint8_t* in = stringBytes(text);
  int32_t length = stringLength(text);
  using enum JapaneseEncoding;
  JapaneseEncoding verdict = undecided;
  auto decided = [&] { return verdict != undecided && verdict != ambiguous; };
  for (int32_t i = 0; i < length && !decided();) {
    uint8_t b = in[i++];
    if (b == escape) {
      bool jisDesignation = i + 1 < length && in[i] == '$' && (in[i + 1] == 'B' || in[i + 1] == '@');
      if (jisDesignation || (i < length && in[i] == 'K')) verdict = jis;
      continue;
    }
    if (inRange(b, 0x81, 0x8D) || inRange(b, 0x8F, 0x9F)) {
      verdict = shiftJis;
      continue;
    }
    if (inRange(b, 0xF0, 0xFE)) {
      verdict = eucJp;
      continue;
    }
    bool leads = b == eucKatakanaShift || inRange(b, 0xA1, 0xEF);
    if (!leads || i == length) continue;
    uint8_t next = in[i++];
    if (b == eucKatakanaShift) {
      if (inRange(next, 0x40, 0x7E) || inRange(next, 0x80, 0xA0) || inRange(next, 0xE0, 0xFC))
        verdict = shiftJis;
      else if (isHalfWidthKatakana(next))
        verdict = ambiguous;
    } else if (inRange(b, 0xE0, 0xEF)) {
      if (inRange(next, 0x40, 0x7E) || inRange(next, 0x80, 0xA0))
        verdict = shiftJis;
      else if (inRange(next, 0xFD, 0xFE))
        verdict = eucJp;
      else if (inRange(next, 0xA1, 0xFC))
        verdict = ambiguous;
    } else if (inRange(next, 0xF0, 0xFE)) {
      verdict = eucJp;
    } else if (isHalfWidthKatakana(next)) {
      verdict = ambiguous;
    } else if (inRange(next, 0xE0, 0xEF)) {
      verdict = ambiguous;
      for (; i < length && in[i] >= 0x40 && verdict == ambiguous; ++i) {
        if (inRange(in[i], 0x81, 0x8D) || inRange(in[i], 0x8F, 0x9F))
          verdict = shiftJis;
        else if (inRange(in[i], 0xFD, 0xFE))
          verdict = eucJp;
      }
    } else if (next < 0xA0) {
      verdict = shiftJis;
    }
  }
  return verdict;
}

}  // namespace kova::values
