// Lexer: turns one source file into tokens. Names and keywords compare
// without regard to case (`lower` holds the folded spelling); a line ends a
// statement unless it ends in " _"; comments run from ' or // or Rem to the
// end of the line. Any byte sequence yields tokens or errors, never a fault.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/source.h"

namespace kova::compiler {

enum class TokenKind { end, newline, name, integer, real, text, color, symbol };

struct Token {
  TokenKind kind = TokenKind::end;
  Position at;
  std::string spelling;   // as written (the value for text literals)
  std::string lower;      // names and symbols: folded spelling
  int64_t integer = 0;
  double real = 0;
};

// Errors go to `diagnostics`; the bad characters are skipped.
std::vector<Token> tokenize(const SourceFile& file, int32_t fileIndex, Diagnostics& diagnostics);

// How a token reads in a message: "end of line", "'Foo'", ...
std::string describe(const Token& token);

}  // namespace kova::compiler
