// The SQL tokenizer as the parser drives it: a scanner over the statement
// text that hands out one token at a time and takes tokens back. A token
// taken back is read again exactly as if it and a blank had been put in
// front of the remaining text; the scanner keeps such tokens as a stack of
// small segments in front of the untouched text, so taking back costs the
// token's length and never a copy of the rest of the statement.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova::database {

class SqlScanner {
 public:
  explicit SqlScanner(std::string_view text, size_t start = 0) : text_(text), position_(start) {}

  // Removes the next token (and the blanks and control characters before
  // it); the empty token when nothing is left.
  std::string next();
  // The next token as a view of the text, when the token stands there as
  // written: the same token and numbering next() gives; end: only blanks
  // were left (the token is empty). False, with nothing taken, after a
  // token was taken back, for a quoted text with a doubled quote, and for
  // one that the text does not close.
  bool nextAsWritten(std::string_view& token, bool& end);
  void pushBack(const std::string& token);
  // What is left: the taken-back segments, then the rest of the text.
  std::string rest() const;
  // True when only blanks are left (the taken-back segments included).
  bool atEnd();

  // Tokens are numbered in the order they are first read from the text;
  // a token taken back and read again keeps its number. The number of the
  // token last returned (the end of the text has none: it gives the count
  // of tokens read so far).
  size_t lastIndex() const { return last_; }
  // While watching, the scanner notes the numbers of the tokens taken back,
  // and whether reading any of them again could give something else than
  // the token itself (a quoted text with a doubled quote, a bracketed name
  // with a blank, ...).
  void watch(std::vector<size_t>* takenBack, bool* replayable) {
    takenBack_ = takenBack;
    replayable_ = replayable;
  }

 private:
  static constexpr int endOfText = -1;
  int peek() const;   // the next byte as 0..255, or endOfText
  void advance();

  struct Segment {
    std::string text;
    size_t position;   // never at the end: an exhausted segment is dropped
    size_t index;      // the number of the token taken back
  };
  std::vector<Segment> pushed_;   // the top segment is read first
  std::string_view text_;
  size_t position_;
  size_t read_ = 0;   // tokens read from the text so far
  size_t last_ = 0;
  std::vector<size_t>* takenBack_ = nullptr;
  bool* replayable_ = nullptr;
};

// True when the token is the keyword, compared without regard to ASCII case.
bool isKeyword(const std::string& token, const char* keyword);

}  // namespace kova::database
