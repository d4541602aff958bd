// Lexer: one pass over the bytes of a file, keeping line and column.
#include "compiler/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "compiler/messages.h"

namespace kova::compiler {
namespace {

// Bytes at or above 0x80 count as letters, so every byte of a multibyte UTF-8 name stays inside
// one name token. Digits may continue a name but never start one. The cast to unsigned char keeps
// high bytes from reaching the <cctype> functions as negative values.
bool nameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool namePart(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Lowercases byte by byte with std::tolower, so only letters the current C locale knows change
// case. Names and keywords are compared through this folded form.
std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scanner holds a reference to the file's text, so it must not outlive the SourceFile it was
// built from. It appends tokens to tokens_ while pos_ walks the bytes once.
class Scanner {
 public:
  Scanner(const SourceFile& file, int32_t fileIndex, Diagnostics& diagnostics)
      : text_(file.text), file_(fileIndex), diagnostics_(diagnostics) {}

  // Each step consumes at least one byte, so the loop ends. The two pushes guarantee that a
  // non-empty token list ends in newline then end; the parser's endOfStatement and peek rely on
  // this. An empty or comment-only file yields just the end token. Moving tokens_ out means run is
  // for one use.
  std::vector<Token> run() {
    while (pos_ < text_.size()) step();
    if (!tokens_.empty() && tokens_.back().kind != TokenKind::newline) push(TokenKind::newline, here(), "");
    push(TokenKind::end, here(), "");
    return std::move(tokens_);
  }

 private:
  // Columns are 1-based byte offsets from the line start: with pos_ 7 and lineStart_ 4 the column
  // is 4. A tab and each byte of a UTF-8 character count as one column.
  Position here() const { return Position{file_, line_, int32_t(pos_ - lineStart_) + 1}; }
  // Past the end this returns 0, which matches no digit, name byte or symbol, so the lookahead
  // tests need no bounds checks.
  unsigned char peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : 0;
  }
  // This runs after pos_ has moved past the line break, so lineStart_ becomes the first byte of
  // the next line.
  void newLine() {
    ++line_;
    lineStart_ = pos_;
  }
  // The returned reference lets callers fill in integer or real. It is valid only until the next
  // push grows the vector.
  Token& push(TokenKind kind, Position at, std::string spelling) {
    Token t;
    t.kind = kind;
    t.at = at;
    t.lower = fold(spelling);
    t.spelling = std::move(spelling);
    tokens_.push_back(std::move(t));
    return tokens_.back();
  }
  void skipToLineEnd() {
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
  }
  // Nothing is pushed while tokens_ is still empty, so blank lines and comments at the top of a
  // file produce no token.
  void endLine(Position at) {
    // Consecutive line ends collapse into one token.
    if (!tokens_.empty() && tokens_.back().kind != TokenKind::newline) push(TokenKind::newline, at, "");
  }

  void step() {
    const unsigned char c = peek();
    const Position at = here();
    // CR LF counts as one line end and a lone CR as another; either way the line number rises
    // once.
    if (c == '\r' || c == '\n') {
      ++pos_;
      if (c == '\r' && peek() == '\n') ++pos_;
      endLine(at);
      newLine();
      return;
    }
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      ++pos_;
      return;
    }
    // The comment is skipped up to, but not over, the line break, so the next step still ends the
    // line.
    if (c == '\'' || (c == '/' && peek(1) == '/')) {
      skipToLineEnd();
      return;
    }
    if (c == '"') return text(at);
    // A leading dot followed by a digit, as in .5, starts a number rather than a member access.
    if (std::isdigit(c) || (c == '.' && std::isdigit(peek(1)))) return number(at);
    // Because of this test, `a&hello` is read as a radix number (and reported as malformed). A
    // space after the & is needed before a name that starts with h, o, b or c followed by a hex
    // digit.
    if (c == '&' && std::string_view("hobc").find(char(std::tolower(peek(1)))) != std::string_view::npos &&
        std::isxdigit(peek(2)))
      return radixNumber(at);
    if (nameStart(c)) return name(at);
    // Comparisons, and the operators of compound assignment (x += 1).
    static const char* const pairs[] = {"<>", "<=", ">=", "+=", "-=", "*=", "/=", "\\=", "&="};
    for (const char* p : pairs) {
      if (c == p[0] && peek(1) == static_cast<unsigned char>(p[1])) {
        pos_ += 2;
        push(TokenKind::symbol, at, p);
        return;
      }
    }
    if (std::string_view("+-*/\\^=<>(),.&:").find(char(c)) != std::string_view::npos && c != 0) {
      ++pos_;
      push(TokenKind::symbol, at, std::string(1, char(c)));
      return;
    }
    // The bad byte is reported and skipped, so scanning goes on and can report later errors in the
    // same pass.
    ++pos_;
    diagnostics_.error(at, msg::badCharacter(c));
  }

  void name(Position at) {
    const size_t start = pos_;
    while (namePart(peek())) ++pos_;
    std::string word = text_.substr(start, pos_ - start);
    const std::string lower = fold(word);
    // The whole folded word must be "rem", so any case of Rem starts a comment while a name like
    // Remark stays a name.
    if (lower == "rem") {
      skipToLineEnd();
      return;
    }
    // A lone "_" at the end of a line continues the statement on the next.
    if (word == "_") {
      // Only spaces and tabs may follow the "_". The line break is consumed without a newline
      // token, which joins the two lines. At end of file the "_" simply disappears. An "_" with
      // other text after it on the line is pushed as a name.
      size_t p = pos_;
      while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
      if (p >= text_.size() || text_[p] == '\r' || text_[p] == '\n') {
        pos_ = p;
        if (pos_ < text_.size()) {
          if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
          ++pos_;
          newLine();
        }
        return;
      }
    }
    push(TokenKind::name, at, std::move(word));
  }

  // A doubled quote stands for one quote: "say ""hi""" gives say "hi". An unterminated literal
  // pushes no token and leaves pos_ at the line break, so the line still ends.
  void text(Position at) {
    ++pos_;
    std::string value;
    for (;;) {
      if (pos_ >= text_.size() || peek() == '\r' || peek() == '\n') {
        diagnostics_.error(at, msg::unterminatedText());
        return;
      }
      if (peek() == '"') {
        if (peek(1) == '"') {
          value += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      value += text_[pos_++];
    }
    // The token is pushed with an empty spelling, so its lower stays empty, and the unescaped
    // value is then stored as its spelling.
    push(TokenKind::text, at, "").spelling = std::move(value);
  }

  void number(Position at) {
    const size_t start = pos_;
    bool isReal = false;
    while (std::isdigit(peek())) ++pos_;
    if (peek() == '.' && std::isdigit(peek(1))) {
      isReal = true;
      ++pos_;
      while (std::isdigit(peek())) ++pos_;
    } else if (peek() == '.' && !nameStart(peek(1))) {
      isReal = true;
      ++pos_;
    }
    // An e counts as an exponent only when a digit, or a sign and then a digit, follows it.
    // Otherwise, as in "1e", the e is picked up below as trailing name bytes.
    if (std::tolower(peek()) == 'e' &&
        (std::isdigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && std::isdigit(peek(2))))) {
      isReal = true;
      pos_ += 2;
      while (std::isdigit(peek())) ++pos_;
    }
    // Letters or digits glued to the number, as in 12abc, are consumed with it so that only one
    // error is reported.
    if (namePart(peek())) {
      while (namePart(peek())) ++pos_;
      diagnostics_.error(at, msg::badNumber());
      return;
    }
    const std::string spelling = text_.substr(start, pos_ - start);
    const double value = std::strtod(spelling.c_str(), nullptr);
    // A decimal value beyond the range of double comes back from strtod as infinity and is
    // rejected here.
    if (!std::isfinite(value)) {
      diagnostics_.error(at, msg::numberTooLarge());
      return;
    }
    // Integer literals go up to 2147483647. A larger one without a fraction, such as 3000000000,
    // becomes a real token. A minus sign is its own token, so -2147483648 is minus applied to a
    // real.
    if (!isReal && value <= 2147483647.0) {
      Token& t = push(TokenKind::integer, at, spelling);
      t.integer = std::strtoll(spelling.c_str(), nullptr, 10);
      return;
    }
    push(TokenKind::real, at, spelling).real = value;
  }

  // Base 16 is used for &h and &c, 8 for &o and 2 for &b. All name bytes are consumed, so in &b102
  // the digit 2 marks the whole run as malformed. Letters above f map to 99, which is never a
  // valid digit.
  void radixNumber(Position at) {
    const char radix = char(std::tolower(peek(1)));
    const int base = radix == 'h' || radix == 'c' ? 16 : radix == 'o' ? 8 : 2;
    const size_t start = pos_;
    pos_ += 2;
    uint64_t value = 0;
    bool bad = false, tooLarge = false;
    while (namePart(peek())) {
      const unsigned char c = peek();
      int digit = std::isdigit(c) ? c - '0' : std::isxdigit(c) ? std::tolower(c) - 'a' + 10 : 99;
      if (digit >= base) bad = true;
      value = value * base + (digit < base ? digit : 0);
      // Once set, tooLarge stays set, so later digits that grow value further cannot hide the
      // overflow. For example, &o17 gives 15.
      if (value > 0xFFFFFFFFull) tooLarge = true;
      ++pos_;
    }
    if (bad || tooLarge) {
      diagnostics_.error(at, bad ? msg::badNumber() : msg::numberTooLarge());
      return;
    }
    // &HFFFFFFFF is -1: radix forms give the 32-bit pattern. &cRRGGBB is a Color.
    push(radix == 'c' ? TokenKind::color : TokenKind::integer, at, text_.substr(start, pos_ - start)).integer =
        int32_t(uint32_t(value));
  }

  const std::string& text_;
  int32_t file_;
  Diagnostics& diagnostics_;
  // pos_ is the byte index of the next byte to read. lineStart_ is the index of the first byte of
  // the current line.
  size_t pos_ = 0, lineStart_ = 0;
  int32_t line_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

// Every Position built by this scanner carries fileIndex, so messages can name the file.
std::vector<Token> tokenize(const SourceFile& file, int32_t fileIndex, Diagnostics& diagnostics) {
  return Scanner(file, fileIndex, diagnostics).run();
}

std::string describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::end: return "end of file";
    case TokenKind::newline: return "end of line";
    // Spellings are cut to 40 bytes so that a long literal or name does not swamp the message.
    // Text literals show their unescaped value in double quotes; every other kind shows its
    // spelling in single quotes.
    case TokenKind::text: return "text \"" + token.spelling.substr(0, 40) + "\"";
    default: return "'" + token.spelling.substr(0, 40) + "'";
  }
}

}  // namespace kova::compiler
