// The SQL tokenizer: punctuation, comparison operators, quoted texts
// (a doubled quote stands for one), bracketed names, numbers and words, and
// the two character-class tests the parser uses on tokens. Every byte below
// 33, the zero byte included, separates tokens; texts carry their lengths,
// so nothing here stops at a zero byte.
#include "database/sql_tokenizer.h"

#include <cstring>

#include "database/sql_statement.h"

namespace kova::database {

namespace {

// The comparisons below treat bytes as unsigned. Blank, tab, newline and the zero byte all fall
// below 33.
constexpr int firstVisible = 33;    // bytes below this are blanks
// Bytes from 129 up are allowed in identifiers; byte 128 is not.
constexpr int firstHighName = 129;  // high bytes from here on count as letters

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Bytes that are single-character tokens or blanks end a word. Quotes and brackets do not, so ab'c
// is one word.
bool endsWord(int c) {
  switch (c) {
    case '(': case ')': case ',': case '.': case '<': case '=': case '>':
      return true;
    default:
      return c < firstVisible;
  }
}

}  // namespace

int SqlScanner::peek() const {
  // Taken-back segments are read before the text, the most recent first. The unsigned cast keeps
  // high bytes apart from blanks.
  if (!pushed_.empty()) return static_cast<unsigned char>(pushed_.back().text[pushed_.back().position]);
  return position_ < text_.size() ? static_cast<unsigned char>(text_[position_]) : endOfText;
}

void SqlScanner::advance() {
  if (pushed_.empty()) {
    ++position_;
    return;
  }
  Segment& top = pushed_.back();
  // A segment is removed once its last byte is read, so peek never reads past its end. Each
  // segment ends in a blank, so it is never empty.
  if (++top.position == top.text.size()) pushed_.pop_back();
}

std::string SqlScanner::next() {
  while (peek() != endOfText && peek() < firstVisible) advance();
  int first = peek();
  std::string token;
  if (first == endOfText) {
    // At the end the empty token takes the number the next token would have, without advancing the
    // count.
    last_ = read_;
    return token;
  }
  if (pushed_.empty()) last_ = read_++;
  else last_ = pushed_.back().index;
  token += char(first);
  advance();
  switch (first) {
    case '(': case ')': case ',': case '.': case '=':
      return token;
    case '<':
      if (peek() == '=' || peek() == '>') {
        token += char(peek());
        advance();
      }
      return token;
    case '>':
      if (peek() == '=') {
        token += '=';
        advance();
      }
      return token;
    // Quoted tokens keep their quotes. Example: 'it''s' becomes 'it's', and an unclosed 'ab
    // becomes 'ab'.
    case '\'': case '"':
      // Runs to the matching quote or the end; the token always closes.
      if (pushed_.empty()) {
        // Straight from the text: each stretch up to a quote at once.
        for (;;) {
          // Whole runs of text up to each quote are copied at once. This path is taken only when
          // nothing was taken back.
          size_t quote = text_.find(char(first), position_);
          size_t end = quote == std::string_view::npos ? text_.size() : quote;
          token.append(text_.data() + position_, end - position_);
          position_ = end;
          if (quote == std::string_view::npos) break;
          ++position_;
          if (position_ >= text_.size() || text_[position_] != char(first)) break;
          ++position_;   // a doubled quote stands for one
          token += char(first);
        }
        token += char(first);
        return token;
      }
      // Inside taken-back segments, bytes are read one at a time through peek and advance.
      for (int c; (c = peek()) != endOfText;) {
        advance();
        if (c == first) {
          if (peek() != first) break;
          advance();
        }
        token += char(c);
      }
      token += char(first);
      return token;
    case '[':
      // The brackets are dropped, and everything up to "]" or the end is kept, blanks included.
      // Example: [my col] gives "my col".
      token.clear();
      for (int c; (c = peek()) != endOfText;) {
        advance();
        if (c == ']') break;
        token += char(c);
      }
      return token;
    default:
      break;
  }
  bool number = first == '-' || isDigit(first);
  // A number runs over digits and dots, so "-1.5" is one token and "12abc" gives "12" then "abc".
  // A word runs to the next byte that ends words, so "t.a" gives "t", "." and "a".
  auto belongs = [number](int c) { return number ? isDigit(c) || c == '.' : !endsWord(c); };
  if (pushed_.empty()) {
    size_t end = position_;
    while (end < text_.size() && belongs(static_cast<unsigned char>(text_[end]))) ++end;
    token.append(text_.data() + position_, end - position_);
    position_ = end;
    return token;
  }
  for (int c; (c = peek()) != endOfText && belongs(c); advance()) token += char(c);
  return token;
}

bool SqlScanner::nextAsWritten(std::string_view& token, bool& end) {
  // Returns false without consuming anything whenever the token would differ from its text: after
  // a takeback, or for an unclosed or doubled quote. The caller can then use next().
  if (!pushed_.empty()) return false;
  size_t size = text_.size();
  size_t at = position_;
  while (at < size && static_cast<unsigned char>(text_[at]) < firstVisible) ++at;
  end = at == size;
  if (end) {
    position_ = at;
    last_ = read_;
    token = std::string_view();
    return true;
  }
  int first = static_cast<unsigned char>(text_[at]);
  size_t start = at, stop = at + 1, resume;
  switch (first) {
    case '(': case ')': case ',': case '.': case '=':
      break;
    case '<':
      if (stop < size && (text_[stop] == '=' || text_[stop] == '>')) ++stop;
      break;
    case '>':
      if (stop < size && text_[stop] == '=') ++stop;
      break;
    case '\'': case '"': {
      size_t quote = text_.find(char(first), at + 1);
      if (quote == std::string_view::npos) return false;                // closed by the scanner
      if (quote + 1 < size && text_[quote + 1] == char(first)) return false;   // a doubled quote
      stop = quote + 1;
      break;
    }
    case '[': {
      size_t close = text_.find(']', at + 1);
      start = at + 1;
      stop = close == std::string_view::npos ? size : close;
      // The view leaves out the brackets, and reading resumes after "]", or at the end if none is
      // found.
      resume = close == std::string_view::npos ? size : close + 1;
      last_ = read_++;
      position_ = resume;
      token = text_.substr(start, stop - start);
      return true;
    }
    default: {
      bool number = first == '-' || isDigit(first);
      while (stop < size) {
        int c = static_cast<unsigned char>(text_[stop]);
        if (number ? !(isDigit(c) || c == '.') : endsWord(c)) break;
        ++stop;
      }
      break;
    }
  }
  last_ = read_++;
  position_ = stop;
  token = text_.substr(start, stop - start);
  return true;
}

void SqlScanner::pushBack(const std::string& token) {
  if (takenBack_) {
    // With a watch set, the taken-back token's number is noted in takenBack.
    takenBack_->push_back(last_);
    // Read again on its own, the token must come back whole and alone.
    std::string segment = token + ' ';
    SqlScanner again(segment);
    if (again.next() != token || !again.atEnd()) *replayable_ = false;
  }
  // The trailing blank ends the token when it is read again, and last_ keeps its original number.
  pushed_.push_back({token + ' ', 0, last_});
}

bool SqlScanner::atEnd() {
  while (peek() != endOfText && peek() < firstVisible) advance();
  return peek() == endOfText;
}

std::string SqlScanner::rest() const {
  std::string text;
  // Taken-back segments come out from the top of the stack down, each from its unread byte,
  // followed by the unread text.
  for (size_t i = pushed_.size(); i-- > 0;) text.append(pushed_[i].text, pushed_[i].position);
  if (position_ < text_.size()) text.append(text_.data() + position_, text_.size() - position_);
  return text;
}

bool isKeyword(const std::string& token, const char* keyword) {
  size_t length = std::strlen(keyword);
  if (token.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char a = token[i], b = keyword[i];
    // Only ASCII letters are folded. High bytes must match exactly, and lengths must be equal.
    if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

std::string nextToken(std::string& remaining) {
  SqlScanner scanner(remaining);
  std::string token = scanner.next();
  // A scanner used once and then dropped: remaining loses the token and the blanks before it.
  remaining = scanner.rest();
  return token;
}

void pushBack(std::string& remaining, const std::string& token) { remaining = token + ' ' + remaining; }

bool validIdentifier(const std::string& text) {
  // The first byte must be a letter or a byte from 129 up. Later bytes may also be digits, blanks,
  // '#' or '_'. Example: "a b" passes and "1a" fails.
  if (text.empty()) return false;
  auto first = static_cast<unsigned char>(text[0]);
  if (!isLetter(first) && first < firstHighName) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!isLetter(c) && !isDigit(c) && c != ' ' && c != '#' && c != '_' && c < firstHighName) return false;
  }
  return true;
}

bool allDigits(const std::string& text) {
  // The empty string is not all digits.
  if (text.empty()) return false;
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

}  // namespace kova::database
