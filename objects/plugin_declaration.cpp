// Parsing plug-in member declarations. The lexer splits the text into
// words (keywords or names), numbers and single-character symbols; the
// parser walks them once and fails on the first token out of place.
#include "objects/plugin_declaration.h"

#include <cctype>
#include <cstring>

#include "values/case_folding.h"

namespace kova::objects {
namespace {

// Keyword numbers start right after the 256 single-byte values: keywordToken returns this plus the
// table index, so "If" is 257, "Sub" is 258 and "Declare", at index 56, is 313.
constexpr int32_t firstKeywordToken = 257;

// The lexer's keyword table; empty slots keep the numbering of the rest.
const char* const keywords[] = {
    "If", "Sub", "Function", "Until", "As", "Integer", "End", "Mod", "Dim", "Then", "Else", "While",
    "Wend", "String", "Raise", "For", "Exception", "Array", "", "Not", "Single", "Double", "GoTo", "And",
    "Or", "Nil", "Rem", "Next", "ElseIf", "To", "True", "False", "ByRef", "Boolean", "New", "Select",
    "Case", "Return", "Self", "Do", "Loop", "Exit", "Redim", "downto", "step", "color", "isa", "me",
    "#pragma", "", "ByVal", "", "Const", "#if", "#else", "#endif", "Declare"};
// Every later keyword's number depends on its position, so entries must not be removed or
// reordered. Empty strings keep their slots, and keywordToken skips them so that they never match.
static_assert(sizeof keywords / sizeof keywords[0] == 57, "the keyword table has 57 tokens");

// The keywords that name value types.
const char* const typeKeywords[] = {"Integer", "Single", "Double", "Boolean", "String", "color"};

enum class TokenKind { end, word, number, symbol };

struct Token {
  TokenKind kind = TokenKind::end;
  std::string text;
  // Stays 0 for a plain name. Any word from the table, whatever its case, gets its number from 257
  // on.
  int32_t keyword = 0;   // words only
};

struct Lexer {
  const char* at;
  // Whitespace is skipped first. At the terminating zero an end token is returned without
  // advancing, so further calls keep returning end.
  Token next() {
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n') ++at;
    Token token;
    unsigned char c = static_cast<unsigned char>(*at);
    if (!c) return token;
    if (std::isalpha(c) || c == '_' || c == '#') {
      const char* start = at++;
      while (std::isalnum(static_cast<unsigned char>(*at)) || *at == '_') ++at;
      token.kind = TokenKind::word;
      token.text.assign(start, size_t(at - start));
      token.keyword = keywordToken(token.text);
    } else if (std::isdigit(c)) {
      const char* start = at;
      while (std::isalnum(static_cast<unsigned char>(*at)) || *at == '.') ++at;
      token.kind = TokenKind::number;
      token.text.assign(start, size_t(at - start));
    } else {
      // Any other byte, including a quote or a non-ASCII byte, becomes a symbol token one
      // character long.
      token.kind = TokenKind::symbol;
      token.text.assign(1, char(c));
      ++at;
    }
    return token;
  }
};

bool isKeyword(const Token& token, const char* word) {
  // Both a keyword number and a case-insensitive match are needed, so "byref" counts as "ByRef".
  return token.kind == TokenKind::word && token.keyword && values::foldCompare(token.text.c_str(), word) == 0;
}
// Only words missing from the keyword table count as names, so a table word such as "Self" or
// "Next" can't name a method or parameter.
bool isName(const Token& token) { return token.kind == TokenKind::word && token.keyword == 0; }
bool isSymbol(const Token& token, char symbol) { return token.kind == TokenKind::symbol && token.text[0] == symbol; }

// Returns the spelling from typeKeywords, not the text as typed, so "INTEGER" is stored as
// "Integer".
const char* typeKeyword(const Token& token) {
  for (const char* keyword : typeKeywords)
    if (isKeyword(token, keyword)) return keyword;
  return nullptr;
}

// A parameter type: a type keyword or a known class; false otherwise.
bool readType(const Token& token, ClassFinder findClass, DeclaredType& type) {
  if (const char* keyword = typeKeyword(token)) {
    type.keyword = keyword;
    return true;
  }
  // Keywords that are not types fail here without calling findClass. A name that findClass doesn't
  // know also fails, leaving keyword empty and classRecord null.
  if (!isName(token)) return false;
  type.classRecord = findClass(token.text.c_str());
  return type.classRecord != nullptr;
}

}  // namespace

int32_t keywordToken(const std::string& word) {
  for (int32_t i = 0; i < int32_t(sizeof keywords / sizeof keywords[0]); ++i)
    if (keywords[i][0] && values::foldCompare(keywords[i], word.c_str()) == 0) return firstKeywordToken + i;
  return 0;
}

bool parseDeclaration(const char* text, ClassFinder findClass, ParsedDeclaration& out, std::string& error) {
  // Reset first, so a failed parse leaves only what was filled before the bad token, and nothing
  // from an earlier call.
  out = ParsedDeclaration{};
  // A null text parses as empty and fails at the first check, so the error is the format message
  // alone.
  const char* source = text ? text : "";
  auto fail = [&](const char* why) {
    error = std::string(why) + source;
    return false;
  };
  const char* badFormat = "Invalid plugin method format: ";
  Lexer lexer{source};
  Token token = lexer.next();
  if (!isName(token)) return fail(badFormat);
  out.name = token.text;
  token = lexer.next();
  if (isSymbol(token, '(')) {
    const char* listStart = lexer.at;
    const char* listEnd = listStart;
    token = lexer.next();
    if (isSymbol(token, ')')) {
      // After ')' is read, `at` is one past it, so at - 1 is the ')'. For "Foo( a As Integer )"
      // the parameters text is " a As Integer ", whitespace kept.
      listEnd = lexer.at - 1;
    } else {
      for (;;) {
        DeclaredType parameter;
        if (isKeyword(token, "ByVal") || isKeyword(token, "ByRef")) {
          parameter.byReference = isKeyword(token, "ByRef");
          token = lexer.next();
        }
        if (!isName(token)) return fail(badFormat);
        // The parameter's name is checked but not kept. Only its type goes into parameterTypes, in
        // declaration order.
        if (!isKeyword(lexer.next(), "As")) return fail(badFormat);
        if (!readType(lexer.next(), findClass, parameter)) return fail(badFormat);
        out.parameterTypes.push_back(parameter);
        token = lexer.next();
        if (isSymbol(token, ')')) {
          listEnd = lexer.at - 1;
          break;
        }
        // A comma must be followed by another parameter, so "(a As Integer,)" fails.
        if (!isSymbol(token, ',')) return fail(badFormat);
        token = lexer.next();
      }
    }
    out.parameters.assign(listStart, size_t(listEnd - listStart));
    token = lexer.next();
  }
  // Ending here, after the name or the list, means no result, and hasResult stays false.
  if (token.kind == TokenKind::end) return true;
  if (!isKeyword(token, "As")) return fail(badFormat);
  token = lexer.next();
  // The return-type message is used only for a token that is neither a type keyword nor a name. A
  // name that findClass doesn't know fails on the next line with the format message instead.
  if (!typeKeyword(token) && !isName(token)) return fail("Invalid return type: ");
  if (!readType(token, findClass, out.result)) return fail(badFormat);
  out.hasResult = true;
  // Any token left after the result type fails the whole declaration.
  if (lexer.next().kind != TokenKind::end) return fail(badFormat);
  return true;
}

}  // namespace kova::objects
