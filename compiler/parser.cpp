// Parser: declarations, statements and the operator precedence of
// expressions (lowest first): Or Xor; And; Not; comparisons; + - &;
// * / \ Mod; unary minus; ^ (right to left); primaries.
#include "compiler/parser.h"

#include <algorithm>
#include <set>

#include "compiler/messages.h"

namespace kova::compiler {
namespace {

// DepthGuard counts nested calls of block, expression, unary and notExpr. Input nested more than
// 200 deep then ends in a tooDeep error rather than exhausting the C++ stack.
constexpr int maxDepth = 200;
// Operator chains are parsed in loops but make trees as deep as they are
// long, and later passes walk trees recursively.
constexpr int32_t maxTreeDepth = 1000;

// fail records the message before throwing, so this carries no data. file catches it, ending the
// parse of this file at its first syntax error. Types already closed stay in the project; the
// half-built declaration is freed as its unique_ptr unwinds.
struct SyntaxError {};

// Recursive descent over one file's tokens. The parser requires a non-empty list whose last token
// is end, as tokenize produces. Each finished TypeDecl is appended to project_.types.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, Project& project, Diagnostics& diagnostics)
      : tokens_(tokens), project_(project), diagnostics_(diagnostics) {}

  // Only Module, Class and Interface may open a top-level block. A stray Sub, Function or Dim gets
  // its own message, naming the word as written.
  void file() {
    try {
      for (;;) {
        skipNewlines();
        if (peek().kind == TokenKind::end) return;
        if (isWord("module")) typeDecl(false);
        else if (isWord("class")) typeDecl(true);
        else if (isWord("interface")) typeDecl(true, true);
        else if (isWord("sub") || isWord("function") || isWord("dim"))
          fail(peek(), msg::outsideBlock(peek().spelling));
        else
          fail(peek(), msg::expected("'Module', 'Class' or 'Interface'", describe(peek())));
      }
    } catch (const SyntaxError&) {
    }
  }

 private:
  // ---- tokens
  const Token& peek(size_t ahead = 0) const {
    const size_t i = pos_ + ahead;
    // Reading past the end yields the final end token, so lookahead like peek(1) never leaves the
    // vector.
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& next() {
    const Token& t = peek();
    // Never advances past the last token, so repeated calls at the end keep returning end. The
    // returned reference stays valid because tokens_ does not change.
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  bool isWord(const char* word, size_t ahead = 0) const {
    // The comparison is with the folded spelling, so keywords match in any case. The word passed
    // in must be lowercase.
    return peek(ahead).kind == TokenKind::name && peek(ahead).lower == word;
  }
  bool isSymbol(const char* symbol) const {
    return peek().kind == TokenKind::symbol && peek().lower == symbol;
  }
  bool acceptWord(const char* word) {
    if (!isWord(word)) return false;
    next();
    return true;
  }
  bool acceptSymbol(const char* symbol) {
    if (!isSymbol(symbol)) return false;
    next();
    return true;
  }
  [[noreturn]] void fail(const Token& at, std::string message) {
    diagnostics_.error(at.at, std::move(message));
    throw SyntaxError{};
  }
  void expectWord(const char* word, const char* shown) {
    if (!acceptWord(word)) fail(peek(), msg::expected(std::string("'") + shown + "'", describe(peek())));
  }
  void expectSymbol(const char* symbol) {
    if (!acceptSymbol(symbol)) fail(peek(), msg::expected(std::string("'") + symbol + "'", describe(peek())));
  }
  // A colon separates statements on one line, just as a line break does.
  bool atLineEnd() const {
    return peek().kind == TokenKind::newline || peek().kind == TokenKind::end || isSymbol(":");
  }
  void endOfStatement() {
    if (!atLineEnd()) fail(peek(), msg::expected("end of line", describe(peek())));
    // The end token is never consumed, so the loops above can still see it and stop.
    if (peek().kind != TokenKind::end) next();
  }
  void skipNewlines() {
    while (peek().kind == TokenKind::newline || isSymbol(":")) next();
  }
  const Token& identifier(const char* what) {
    const Token& t = peek();
    if (t.kind != TokenKind::name) fail(t, msg::expected(what, describe(t)));
    // Reserved words are rejected as names: "Dim Next As Integer" reports that Next is reserved.
    if (isReservedWord(t.lower)) fail(t, msg::reservedWord(t.spelling));
    return next();
  }

  struct DepthGuard {
    explicit DepthGuard(Parser& p) : parser(p) {
      // The counter is raised before the check, so level 201 is the first to fail. The destructor
      // lowers it again even when fail throws.
      if (++parser.depth_ > maxDepth) parser.fail(parser.peek(), msg::tooDeep());
    }
    ~DepthGuard() { --parser.depth_; }
    Parser& parser;
  };

  // ---- declarations
  void typeDecl(bool isClass, bool isInterface = false) {
    // The opening keyword is kept so that a missing End is reported where the block began.
    // Inherits and Implements may follow the name on the header line or stand on lines of their
    // own in the body.
    auto decl = std::make_unique<TypeDecl>();
    const Token& opener = next();
    decl->isClass = isClass;
    decl->isInterface = isInterface;
    const Token& name = identifier(isInterface ? "an interface name" : isClass ? "a class name" : "a module name");
    decl->name = name.spelling;
    decl->at = name.at;
    const bool plainClass = isClass && !isInterface;
    if (plainClass && isWord("inherits")) superclass(*decl);
    if (plainClass && isWord("implements")) implements(*decl);
    endOfStatement();
    const char* closer = isInterface ? "interface" : isClass ? "class" : "module";
    const std::string blockName = isInterface ? "Interface" : isClass ? "Class" : "Module";
    for (;;) {
      skipNewlines();
      // Only one Inherits is taken. A second one falls through to the generic "expected 'Sub',
      // ..." error below.
      if (plainClass && isWord("inherits") && decl->superName.empty()) {
        superclass(*decl);
        endOfStatement();
        continue;
      }
      if (plainClass && isWord("implements")) {
        implements(*decl);
        endOfStatement();
        continue;
      }
      // Interface members are signatures only, marked abstract, with no body and no End line.
      if (isInterface && (isWord("sub") || isWord("function"))) {
        decl->methods.push_back(signature(true));
        decl->methods.back()->abstract = true;
        continue;
      }
      // Access and Shared words are read and dropped, any number of them in any order.
      while (acceptWord("public") || acceptWord("private") || acceptWord("protected") || acceptWord("shared")) {
      }
      if (isWord("sub") || isWord("function")) {
        decl->methods.push_back(method(isClass));
        continue;
      }
      if (plainClass && isWord("property")) {
        property(*decl);
        continue;
      }
      if (isWord("dim") || isWord("const")) {
        // Const is rejected in a class or interface; Dim is allowed everywhere.
        if (isClass && isWord("const")) fail(peek(), msg::constantInClass());
        moduleVariable(*decl);
        continue;
      }
      if (isWord("end") && isWord(closer, 1)) {
        next();
        next();
        endOfStatement();
        break;
      }
      // Reaching end of file, an End for some other block, or a new top-level opener means this
      // block was never closed, so the opener is blamed. Any other token is reported where it
      // stands.
      if (peek().kind == TokenKind::end || isWord("end") || isWord("module") || isWord("class") ||
          isWord("interface"))
        fail(opener, msg::missingEnd(blockName, "End " + blockName));
      fail(peek(), msg::expected("'Sub', 'Function' or 'End " + blockName + "'", describe(peek())));
    }
    // The declaration joins the project only once its End has been read.
    project_.types.push_back(std::move(decl));
  }

  // Dim name As Type [= literal] or Const name [As Type] = literal.
  void moduleVariable(TypeDecl& decl) {
    // Const makes As optional and "=" required; Dim requires As and makes "=" optional. Only a Dim
    // may take array bounds.
    const bool constant = next().lower == "const";
    const Token& name = identifier(constant ? "a constant name" : "a variable name");
    auto s = make(Stmt::Kind::dim, name.at);
    s->name = name.spelling;
    s->constant = constant;
    if (!constant && isSymbol("(")) s->indexes = arrayBounds();
    if (acceptWord("as")) {
      const Token& type = typeName();
      s->typeName = type.spelling;
      s->typeAt = type.at;
    } else if (!constant) {
      fail(peek(), msg::expected("'As'", describe(peek())));
    }
    if (constant) expectSymbol("=");
    // For a Const, expectSymbol has already consumed the "="; for a Dim, acceptSymbol consumes it
    // here if present.
    if (constant || acceptSymbol("=")) s->value = expression();
    endOfStatement();
    decl.variables.push_back(std::move(s));
  }

  // Property Name As Type, then either Get and Set blocks up to End
  // Property (a Function and a Sub named "Name=" taking the value), or
  // nothing more (a field).
  void property(TypeDecl& decl) {
    // Without Get or Set, the property is stored as a plain variable with no initial value.
    const Token& opener = next();
    const Token& name = identifier("a property name");
    expectWord("as", "As");
    const Token& type = typeName();
    endOfStatement();
    skipNewlines();
    // Blank lines are skipped first, so Get or Set may come after empty lines.
    if (!isWord("get") && !isWord("set")) {
      auto s = make(Stmt::Kind::dim, name.at);
      s->name = name.spelling;
      s->typeName = type.spelling;
      s->typeAt = type.at;
      decl.variables.push_back(std::move(s));
      return;
    }
    // Get and Set blocks may come in any order and repeat. Each produces its own method.
    while (isWord("get") || isWord("set")) {
      const Token& part = next();
      auto m = std::make_unique<MethodDecl>();
      m->inClass = true;
      m->at = name.at;
      if (part.lower == "get") {
        m->name = name.spelling;
        m->isFunction = true;
        m->returnTypeName = type.spelling;
        m->returnTypeAt = type.at;
      } else {
        m->name = name.spelling + "=";
        Parameter value;
        value.name = "value";
        value.at = part.at;
        // A Set may rename its parameter with (name As T). The type written there is read but
        // discarded, and the property's own type is used.
        if (acceptSymbol("(")) {
          const Token& pn = identifier("a parameter name");
          value.name = pn.spelling;
          value.at = pn.at;
          expectWord("as", "As");
          typeName();
          expectSymbol(")");
        }
        value.typeName = type.spelling;
        value.typeAt = type.at;
        m->parameters.push_back(std::move(value));
      }
      endOfStatement();
      m->body = block();
      const char* closer = part.lower == "get" ? "get" : "set";
      // A missing End Get or End Set is reported at the Get or Set word.
      if (!(isWord("end") && isWord(closer, 1))) fail(part, msg::missingEnd(part.spelling, std::string("End ") + (part.lower == "get" ? "Get" : "Set")));
      next();
      next();
      endOfStatement();
      skipNewlines();
      decl.methods.push_back(std::move(m));
    }
    if (!(isWord("end") && isWord("property", 1))) fail(opener, msg::missingEnd("Property", "End Property"));
    next();
    next();
    endOfStatement();
  }

  // Implements Name, Name ...
  void implements(TypeDecl& decl) {
    // Names and their positions go into two parallel vectors, so equal indexes belong together.
    next();
    do {
      const Token& name = identifier("an interface name");
      decl.interfaceNames.push_back(name.spelling);
      decl.interfaceAt.push_back(name.at);
    } while (acceptSymbol(","));
  }

  void superclass(TypeDecl& decl) {
    next();
    const Token& super = identifier("a superclass name");
    decl.superName = super.spelling;
    decl.superAt = super.at;
  }

  std::unique_ptr<MethodDecl> method(bool inClass) {
    // signature has just set opener_ to the Sub or Function token. That token is blamed if the
    // closer is missing, and the closer must match the kind: a Function ended by End Sub fails.
    auto m = signature(inClass);
    const Token& opener = *opener_;
    const std::string blockName = m->isFunction ? "Function" : "Sub";
    m->body = block();
    if (!(isWord("end") && isWord(m->isFunction ? "function" : "sub", 1)))
      fail(opener, msg::missingEnd(blockName, "End " + blockName));
    next();
    next();
    endOfStatement();
    return m;
  }

  // Sub or Function, name, parameters and result, up to the line end.
  std::unique_ptr<MethodDecl> signature(bool inClass) {
    auto m = std::make_unique<MethodDecl>();
    // The address is taken before next moves on; it stays valid because tokens_ never changes.
    opener_ = &peek();
    const Token& opener = next();
    m->isFunction = opener.lower == "function";
    m->inClass = inClass;
    const Token& name = identifier("a method name");
    m->name = name.spelling;
    m->at = name.at;
    // Parentheses are optional, so "Sub Run" and "Sub Run()" read the same. ByVal is accepted and
    // ignored.
    if (acceptSymbol("(")) {
      if (!acceptSymbol(")")) {
        do {
          Parameter p;
          acceptWord("byval");
          const Token& pn = identifier("a parameter name");
          p.name = pn.spelling;
          p.at = pn.at;
          if (acceptSymbol("(")) {
            // The dimension count is one plus one per comma: "a(,) As Integer" has 2.
            p.dimensions = 1;
            while (acceptSymbol(",")) ++p.dimensions;
            expectSymbol(")");
          }
          expectWord("as", "As");
          const Token& pt = typeName();
          p.typeName = pt.spelling;
          p.typeAt = pt.at;
          m->parameters.push_back(std::move(p));
        } while (acceptSymbol(","));
        expectSymbol(")");
      }
    }
    // A Sub takes no result. "Sub f() As Integer" fails at endOfStatement on the As.
    if (m->isFunction) {
      expectWord("as", "As");
      const Token& rt = typeName();
      m->returnTypeName = rt.spelling;
      m->returnTypeAt = rt.at;
      // As String(): the Function gives an array.
      if (acceptSymbol("(")) {
        m->returnDimensions = 1;
        while (acceptSymbol(",")) ++m->returnDimensions;
        expectSymbol(")");
      }
    }
    endOfStatement();
    return m;
  }

  // Unlike identifier, this accepts reserved words too; any name token is taken.
  const Token& typeName() {
    const Token& t = peek();
    if (t.kind != TokenKind::name) fail(t, msg::expected("a type name", describe(t)));
    return next();
  }

  // ---- statements
  bool atBlockEnd() const {
    // block stops at these words without consuming them, and each caller checks that its own
    // closer follows. A stray Next inside an If therefore ends the If's body and is then reported
    // as a missing End If.
    return peek().kind == TokenKind::end || isWord("end") || isWord("else") || isWord("elseif") ||
           isWord("wend") || isWord("next") || isWord("loop") || isWord("case") ||
           isWord("catch");
  }

  Block block() {
    DepthGuard guard(*this);
    Block body;
    for (;;) {
      skipNewlines();
      if (atBlockEnd()) return body;
      statement(body);
    }
  }

  StmtPtr make(Stmt::Kind kind, Position at) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->at = at;
    return s;
  }

  // Every statement must start with a name token. Compound statements read their own line ends;
  // simple ones get endOfStatement below.
  void statement(Block& body) {
    const Token& t = peek();
    if (t.kind != TokenKind::name) fail(t, msg::statementExpected(describe(t)));
    // Var is read exactly like Dim.
    if (t.lower == "dim" || t.lower == "var") return dim(body);
    if (t.lower == "if") return body.push_back(ifStatement());
    if (t.lower == "while") return body.push_back(whileLoop());
    if (t.lower == "for") return body.push_back(forLoop());
    if (t.lower == "do") return body.push_back(doLoop());
    if (t.lower == "select") return body.push_back(selectCase());
    if (t.lower == "try") return body.push_back(tryCatch());
    if (t.lower == "redim") return body.push_back(redim());

    body.push_back(simpleStatement());
    endOfStatement();
  }

  // "=" or a compound assignment's "+=", "-=", "*=", "/=", "\\=", "&=".
  static bool isAssignment(const Token& t) {
    return t.kind == TokenKind::symbol && (t.lower == "=" || (t.lower.size() == 2 && t.lower[1] == '=' &&
                                                              std::string_view("+-*/\\&").find(t.lower[0]) != std::string_view::npos));
  }
  // The operator a compound assignment applies ("" for plain "=").
  static std::string assignmentOperator(const Token& t) { return t.lower == "=" ? "" : t.lower.substr(0, 1); }

  // Return, Exit, Raise, an assignment or a call, without its line end (a one-line
  // If uses it too).
  StmtPtr simpleStatement() {
    const Token& t = peek();
    if (t.lower == "return" && t.kind == TokenKind::name) {
      next();
      auto s = make(Stmt::Kind::ret, t.at);
      // The value is optional and stops before Else, so "If c Then Return Else x = 1" works on one
      // line.
      if (!atLineEnd() && !isWord("else")) s->value = expression();
      return s;
    }
    if (t.lower == "exit" && t.kind == TokenKind::name) {
      next();
      auto s = make(Stmt::Kind::exit, t.at);
      if (!atLineEnd() && !isWord("else")) {
        const Token& what = next();
        if (what.lower != "for" && what.lower != "while" && what.lower != "do" && what.lower != "sub" &&
            what.lower != "function")
          fail(what, msg::expected("'For', 'While', 'Do', 'Sub' or 'Function'", describe(what)));
        // The loop or method word is stored lowercased. An empty name means a bare Exit.
        s->name = what.lower;
      }
      return s;
    }
    if (t.lower == "continue" && t.kind == TokenKind::name) {
      next();
      auto s = make(Stmt::Kind::continueLoop, t.at);
      if (!atLineEnd() && !isWord("else")) {
        const Token& what = next();
        if (what.lower != "for" && what.lower != "while" && what.lower != "do")
          fail(what, msg::expected("'For', 'While' or 'Do'", describe(what)));
        s->name = what.lower;
      }
      return s;
    }
    if (t.lower == "raise" && t.kind == TokenKind::name) {
      next();
      auto s = make(Stmt::Kind::raise, t.at);
      s->value = expression();
      return s;
    }
    // A leading Call is optional and changes nothing.
    acceptWord("call");
    const Token& name = identifier("a statement");
    std::string spelling = name.spelling;
    // Dotted names are joined into one spelling, such as "a.b.c".
    while (isSymbol(".") && peek(1).kind == TokenKind::name) {
      next();
      spelling += "." + next().spelling;
    }
    if (isAssignment(peek())) {
      auto s = make(Stmt::Kind::assign, name.at);
      s->name = spelling;
      s->compound = assignmentOperator(next());
      s->value = expression();
      return s;
    }
    // a(i) = value: an element assignment.
    if (isSymbol("(")) {
      // The scan looks ahead, without consuming, for the ")" that matches the first "(" on this
      // line. For "a(i, f(j)) = 3" the depth goes 1, 2, 1, 0, and the token after that last ")" is
      // "=", so this is an element assignment.
      size_t depth = 0, ahead = 0;
      for (;; ++ahead) {
        const Token& t = peek(ahead);
        if (t.kind == TokenKind::end || t.kind == TokenKind::newline) break;
        if (t.kind != TokenKind::symbol) continue;
        if (t.lower == "(") ++depth;
        if (t.lower == ")" && --depth == 0) break;
      }
      // If no matching ")" is on the line, peek(ahead) is a line end and the statement is parsed
      // as a call instead.
      if (peek(ahead).kind == TokenKind::symbol && peek(ahead).lower == ")" && isAssignment(peek(ahead + 1))) {
        next();
        auto s = make(Stmt::Kind::assign, name.at);
        s->name = spelling;
        do s->indexes.push_back(expression());
        while (acceptSymbol(","));
        expectSymbol(")");
        s->compound = assignmentOperator(next());
        s->value = expression();
        return s;
      }
    }
    auto s = make(Stmt::Kind::call, name.at);
    auto call = std::make_unique<Expr>(Expr::Kind::call, name.at);
    call->name = spelling;
    if (isSymbol("(")) {
      next();
      arguments(*call);
      // f(x).Method: a method of the result; as a statement, a member is a call.
      ExprPtr value = postfix(std::move(call));
      // a(i).f = v: a field or property of an object an expression gives.
      if (value->kind == Expr::Kind::member && isAssignment(peek())) {
        auto assign = make(Stmt::Kind::assign, value->at);
        assign->name = value->name;
        // reread gets an independent copy of the target tree, made before target is moved out of
        // the member node.
        assign->reread = clone(*value->target);
        assign->target = std::move(value->target);
        assign->compound = assignmentOperator(next());
        assign->value = expression();
        return assign;
      }
      // A member reached last without parentheses, as in "f(x).Close", is treated as a call with
      // no arguments.
      if (value->kind == Expr::Kind::member) value->kind = Expr::Kind::call;
      s->value = std::move(value);
      return s;
    }
    // Without parentheses, the arguments are comma-separated expressions running to the line end
    // or an Else: "Log a, b".
    if (!atLineEnd() && !isWord("else")) {
      do call->args.push_back(expression());
      while (acceptSymbol(","));
    }
    s->value = std::move(call);
    return s;
  }

  void dim(Block& body) {
    next();
    do {
      // Commas inside the group share one As clause, as in "Dim a, b As Integer". The outer loop
      // allows a new group after a comma: "Dim a As Integer, s As String".
      std::vector<const Token*> names;
      std::vector<ExprPtr> bounds;
      do {
        names.push_back(&identifier("a variable name"));
        // Dim a(upper, ...) As Type: an array with elements 0 to upper in each dimension.
        if (names.size() == 1 && isSymbol("(")) {
          bounds = arrayBounds();
          break;
        }
      } while (acceptSymbol(","));
      expectWord("as", "As");
      // Dim x As New C(args): a new object of the declared class.
      const Token* made = isWord("new") ? &next() : nullptr;
      const Token& type = typeName();
      ExprPtr init;
      if (made) {
        init = node(Expr::Kind::create, made->at);
        init->name = type.spelling;
        if (acceptSymbol("(")) arguments(*init);
      } else if (acceptSymbol("=")) {
        init = expression();
      }
      for (size_t i = 0; i < names.size(); ++i) {
        auto s = make(Stmt::Kind::dim, names[i]->at);
        s->name = names[i]->spelling;
        s->typeName = type.spelling;
        s->typeAt = type.at;
        // Every name of the group gets the value: the last one takes the parsed tree.
        if (init) s->value = i + 1 == names.size() ? std::move(init) : clone(*init);
        s->indexes = std::move(bounds);
        body.push_back(std::move(s));
      }
    } while (acceptSymbol(","));
    endOfStatement();
  }

  // "(" bounds ")": an empty list is one dimension with no elements yet.
  std::vector<ExprPtr> arrayBounds() {
    std::vector<ExprPtr> bounds;
    expectSymbol("(");
    if (isSymbol(")")) {
      // "()" stores an upper bound of -1, which means no elements. "(3)" would mean elements 0 to
      // 3, four in all.
      bounds.push_back(node(Expr::Kind::integer, peek().at));
      bounds.back()->integer = -1;
    } else {
      do bounds.push_back(expression());
      while (acceptSymbol(","));
    }
    expectSymbol(")");
    return bounds;
  }

  // Redim a(upper, ...)
  StmtPtr redim() {
    next();
    const Token& name = identifier("an array name");
    auto s = make(Stmt::Kind::redim, name.at);
    s->name = name.spelling;
    // Redim must be followed by bounds in parentheses; they are read the same way as Dim's.
    if (!isSymbol("(")) fail(peek(), msg::expected("'('", describe(peek())));
    s->indexes = arrayBounds();
    endOfStatement();
    return s;
  }

  // For Each x [As Type] In array ... Next
  StmtPtr forEach(const Token& opener) {
    // Entered with Each as the current token, For having been consumed by forLoop. The statement's
    // position is moved to the element variable.
    next();
    auto s = make(Stmt::Kind::forEach, opener.at);
    const Token& element = identifier("an element variable");
    s->name = element.spelling;
    s->at = element.at;
    if (acceptWord("as")) {
      const Token& type = typeName();
      s->typeName = type.spelling;
      s->typeAt = type.at;
    }
    expectWord("in", "In");
    s->value = expression();
    endOfStatement();
    s->body = block();
    if (!isWord("next")) fail(opener, msg::missingEnd("For Each", "Next"));
    next();
    // Next may repeat the element name; the match ignores case.
    if (!atLineEnd()) {
      const Token& closer = identifier("the element variable");
      if (closer.lower != element.lower) fail(closer, msg::nextMismatch(element.spelling, closer.spelling));
    }
    endOfStatement();
    return s;
  }

  // Builds a new tree with the same kind, position, name, literal values, arguments and target,
  // copying the children recursively.
  static ExprPtr clone(const Expr& e) {
    auto c = std::make_unique<Expr>(e.kind, e.at);
    c->name = e.name;
    c->integer = e.integer;
    c->real = e.real;
    c->text = e.text;
    for (const ExprPtr& a : e.args) c->args.push_back(clone(*a));
    if (e.target) c->target = clone(*e.target);
    return c;
  }

  StmtPtr ifStatement() {
    const Token& opener = next();
    auto s = make(Stmt::Kind::ifElse, opener.at);
    s->conditions.push_back(expression());
    expectWord("then", "Then");
    // Anything after Then selects the one-line form. Each branch holds one simple statement, so
    // blocks like For cannot appear there, and there is no ElseIf.
    if (!atLineEnd()) {
      // One-line form: If c Then statement [Else statement]
      Block then;
      then.push_back(simpleStatement());
      s->bodies.push_back(std::move(then));
      if (acceptWord("else")) {
        Block otherwise;
        otherwise.push_back(simpleStatement());
        s->bodies.push_back(std::move(otherwise));
      }
      endOfStatement();
      return s;
    }
    // conditions and bodies run in parallel. An Else adds one body with no condition, so bodies is
    // then one longer.
    endOfStatement();
    s->bodies.push_back(block());
    for (;;) {
      if (acceptWord("elseif")) {
        s->conditions.push_back(expression());
        expectWord("then", "Then");
        endOfStatement();
        s->bodies.push_back(block());
        continue;
      }
      // In the block form, Else followed by If on the same line is read as ElseIf, so a nested If
      // cannot begin on the Else line.
      if (isWord("else") && isWord("if", 1)) {
        next();
        next();
        s->conditions.push_back(expression());
        expectWord("then", "Then");
        endOfStatement();
        s->bodies.push_back(block());
        continue;
      }
      if (acceptWord("else")) {
        endOfStatement();
        s->bodies.push_back(block());
        // After the Else body, any further Else or ElseIf is an error.
        if (isWord("else") || isWord("elseif")) fail(peek(), msg::expected("'End If'", describe(peek())));
        continue;
      }
      break;
    }
    if (!(isWord("end") && isWord("if", 1))) fail(opener, msg::missingEnd("If", "End If"));
    next();
    next();
    endOfStatement();
    return s;
  }

  // Select Case subject / Case tests / Case Else / End Select. Each Case
  // becomes one condition over the subject: tests joined by Or, a range
  // "a To b" as subject >= a And subject <= b, "Is op x" as subject op x.
  StmtPtr selectCase() {
    // For example, "Case 1 To 3, 7" becomes (s >= 1 And s <= 3) Or s = 7, where s is a placeholder
    // node standing for the subject. Case Else adds a body with no condition.
    const Token& opener = next();
    expectWord("case", "Case");
    auto s = make(Stmt::Kind::selectCase, opener.at);
    s->value = expression();
    endOfStatement();
    skipNewlines();
    bool sawElse = false;
    while (isWord("case")) {
      const Token& caseWord = next();
      // Case Else must be the last Case; any Case after it is reported here.
      if (sawElse) fail(caseWord, msg::expected("'End Select'", describe(caseWord)));
      if (acceptWord("else")) {
        sawElse = true;
      } else {
        ExprPtr condition;
        do {
          ExprPtr test = caseTest();
          condition = condition ? binaryNamed("or", caseWord.at, std::move(condition), std::move(test))
                                : std::move(test);
        } while (acceptSymbol(","));
        s->conditions.push_back(std::move(condition));
      }
      endOfStatement();
      s->bodies.push_back(block());
    }
    if (!(isWord("end") && isWord("select", 1))) fail(opener, msg::missingEnd("Select", "End Select"));
    next();
    next();
    endOfStatement();
    return s;
  }
  // Try / Catch [name As Class] ... / End Try
  StmtPtr tryCatch() {
    // A bare Catch leaves both the class and the name empty. The four vectors stay parallel. The
    // stored position is the class name's, or the Catch word's when there is none. The parser
    // allows a Try with no Catch.
    const Token& opener = next();
    auto s = make(Stmt::Kind::tryCatch, opener.at);
    endOfStatement();
    s->body = block();
    while (isWord("catch")) {
      const Token& catchWord = next();
      std::string cls, name;
      Position at = catchWord.at;
      if (!atLineEnd()) {
        name = identifier("a name for the exception").spelling;
        expectWord("as", "As");
        const Token& type = typeName();
        cls = type.spelling;
        at = type.at;
      }
      endOfStatement();
      s->catchClasses.push_back(cls);
      s->catchNames.push_back(name);
      s->catchAt.push_back(at);
      s->bodies.push_back(block());
    }
    if (!(isWord("end") && isWord("try", 1))) fail(opener, msg::missingEnd("Try", "End Try"));
    next();
    next();
    endOfStatement();
    return s;
  }

  // The subject placeholder is a name node whose name is empty.
  ExprPtr subject(Position at) { return node(Expr::Kind::name, at); }
  ExprPtr binaryNamed(const char* op, Position at, ExprPtr left, ExprPtr right) {
    auto e = node(Expr::Kind::binary, at);
    e->name = op;
    e->args.push_back(std::move(left));
    e->args.push_back(std::move(right));
    deepen(*e);
    return e;
  }
  // Sets a node's depth from its operands once they are in place.
  void deepen(Expr& e) {
    // A node's depth is one more than its deepest argument or target. The operator loops above
    // pass through no DepthGuard, so this check is what caps long chains like 1+1+...+1.
    for (const ExprPtr& a : e.args) e.depth = std::max(e.depth, a->depth + 1);
    if (e.target) e.depth = std::max(e.depth, e.target->depth + 1);
    if (e.depth > maxTreeDepth) fail(peek(), msg::tooDeep());
  }
  ExprPtr caseTest() {
    static const std::set<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
    // Is must be followed by a comparison symbol: "Case Is > 5" becomes subject > 5.
    if (acceptWord("is")) {
      const Token& op = peek();
      if (op.kind != TokenKind::symbol || !ops.count(op.lower))
        fail(op, msg::expected("a comparison operator", describe(op)));
      next();
      return binaryNamed(op.lower.c_str(), op.at, subject(op.at), expression());
    }
    ExprPtr low = expression();
    const Position at = low->at;
    if (acceptWord("to")) {
      ExprPtr high = expression();
      return binaryNamed("and", at, binaryNamed(">=", at, subject(at), std::move(low)),
                         binaryNamed("<=", at, subject(at), std::move(high)));
    }
    return binaryNamed("=", at, subject(at), std::move(low));
  }

  StmtPtr whileLoop() {
    const Token& opener = next();
    auto s = make(Stmt::Kind::whileLoop, opener.at);
    s->conditions.push_back(expression());
    endOfStatement();
    s->body = block();
    if (!acceptWord("wend")) {
      // For End While, this next consumes End and the one at 1278 consumes While. For a missing
      // closer, fail throws first.
      if (isWord("end") && isWord("while", 1)) next();
      else fail(opener, msg::missingEnd("While", "Wend"));
      next();
    }
    endOfStatement();
    return s;
  }

  StmtPtr forLoop() {
    const Token& opener = next();
    if (isWord("each")) return forEach(opener);
    auto s = make(Stmt::Kind::forLoop, opener.at);
    const Token& counter = identifier("a counter variable");
    s->name = counter.spelling;
    if (acceptWord("as")) {
      const Token& type = typeName();
      s->typeName = type.spelling;
      s->typeAt = type.at;
    }
    expectSymbol("=");
    s->value = expression();
    // DownTo in place of To sets downward. Step is optional and stays null when absent.
    if (acceptWord("downto")) s->downward = true;
    else expectWord("to", "To");
    s->limit = expression();
    if (acceptWord("step")) s->step = expression();
    endOfStatement();
    s->body = block();
    if (!isWord("next")) fail(opener, msg::missingEnd("For", "Next"));
    next();
    // Next may name the counter; the match ignores case.
    if (!atLineEnd()) {
      const Token& closer = identifier("the counter variable");
      if (closer.lower != counter.lower) fail(closer, msg::nextMismatch(counter.spelling, closer.spelling));
    }
    endOfStatement();
    return s;
  }

  StmtPtr doLoop() {
    const Token& opener = next();
    auto s = make(Stmt::Kind::doLoop, opener.at);
    // A condition may come after Do or after Loop, not both. With one already after Do, a While or
    // Until after Loop is left unread and endOfStatement fails. With neither, value stays null.
    if (isWord("while") || isWord("until")) {
      s->until = next().lower == "until";
      s->value = expression();
    }
    endOfStatement();
    s->body = block();
    if (!acceptWord("loop")) fail(opener, msg::missingEnd("Do", "Loop"));
    if (!s->value && (isWord("while") || isWord("until"))) {
      s->until = next().lower == "until";
      s->conditionAtEnd = true;
      s->value = expression();
    }
    endOfStatement();
    return s;
  }

  // ---- expressions
  ExprPtr node(Expr::Kind kind, Position at) { return std::make_unique<Expr>(kind, at); }
  ExprPtr binary(const Token& op, ExprPtr left, ExprPtr right) {
    return binaryNamed(op.lower.c_str(), op.at, std::move(left), std::move(right));
  }

  ExprPtr expression() {
    DepthGuard guard(*this);
    ExprPtr left = andExpr();
    // The operators associate left to right: "a Or b Xor c" is (a Or b) Xor c.
    while (isWord("or") || isWord("xor")) {
      const Token& op = next();
      left = binary(op, std::move(left), andExpr());
    }
    return left;
  }
  ExprPtr andExpr() {
    ExprPtr left = notExpr();
    while (isWord("and")) {
      const Token& op = next();
      left = binary(op, std::move(left), notExpr());
    }
    return left;
  }
  ExprPtr notExpr() {
    // Not binds more loosely than comparisons, so "Not a = b" is Not (a = b). "Not Not x" recurses
    // under a DepthGuard.
    if (isWord("not")) {
      DepthGuard guard(*this);
      const Token& op = next();
      auto e = node(Expr::Kind::unary, op.at);
      e->name = "not";
      e->args.push_back(notExpr());
      deepen(*e);
      return e;
    }
    return comparison();
  }
  ExprPtr comparison() {
    ExprPtr left = additive();
    static const std::set<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
    for (;;) {
      // Comparisons chain left to right: "a < b = c" is (a < b) = c.
      if (peek().kind == TokenKind::symbol && ops.count(peek().lower)) {
        const Token& op = next();
        left = binary(op, std::move(left), additive());
      } else if (isWord("is")) {
        const Token& op = next();
        left = binary(op, std::move(left), additive());
      } else if (isWord("isa")) {
        // x IsA ClassName: the class is a type name, not a value.
        const Token& op = next();
        const Token& cls = typeName();
        auto e = node(Expr::Kind::isa, op.at);
        e->name = cls.spelling;
        e->args.push_back(std::move(left));
        deepen(*e);
        left = std::move(e);
      } else {
        return left;
      }
    }
  }
  ExprPtr additive() {
    ExprPtr left = multiplicative();
    // & sits at the same level as + and -, so "a & b + c" is (a & b) + c.
    while (isSymbol("+") || isSymbol("-") || isSymbol("&")) {
      const Token& op = next();
      left = binary(op, std::move(left), multiplicative());
    }
    return left;
  }
  ExprPtr multiplicative() {
    ExprPtr left = unary();
    while (isSymbol("*") || isSymbol("/") || isSymbol("\\") || isWord("mod")) {
      const Token& op = next();
      left = binary(op, std::move(left), unary());
    }
    return left;
  }
  ExprPtr unary() {
    DepthGuard guard(*this);
    // Unary minus binds more tightly than * but more loosely than ^, so "-2 ^ 2" is -(2 ^ 2). A
    // unary plus leaves no node.
    if (isSymbol("-") || isSymbol("+")) {
      const Token& op = next();
      ExprPtr operand = unary();
      if (op.lower == "+") return operand;
      auto e = node(Expr::Kind::unary, op.at);
      e->name = "-";
      e->args.push_back(std::move(operand));
      deepen(*e);
      return e;
    }
    ExprPtr base = primary();
    if (isSymbol("^")) {
      const Token& op = next();
      // The right side is parsed by unary itself, which makes ^ right-associative and allows a
      // sign: "2 ^ 3 ^ 2" is 2 ^ (3 ^ 2), and "2 ^ -1" parses.
      return binary(op, std::move(base), unary());
    }
    return base;
  }
  ExprPtr primary() {
    const Token& t = peek();
    switch (t.kind) {
      case TokenKind::integer: {
        next();
        auto e = node(Expr::Kind::integer, t.at);
        e->integer = t.integer;
        return e;
      }
      case TokenKind::color: {
        next();
        auto e = node(Expr::Kind::color, t.at);
        e->integer = t.integer;
        return e;
      }
      case TokenKind::real: {
        next();
        auto e = node(Expr::Kind::real, t.at);
        e->real = t.real;
        return e;
      }
      case TokenKind::text: {
        next();
        auto e = node(Expr::Kind::text, t.at);
        e->text = t.spelling;
        return e;
      }
      case TokenKind::symbol:
        if (t.lower == "(") {
          next();
          ExprPtr inner = expression();
          expectSymbol(")");
          // Parentheses only group and leave no node of their own.
          return inner;
        }
        break;
      case TokenKind::name: {
        if (t.lower == "true" || t.lower == "false") {
          next();
          auto e = node(Expr::Kind::boolean, t.at);
          // True and False become boolean nodes holding 1 or 0.
          e->integer = t.lower == "true";
          return e;
        }
        if (t.lower == "nil") {
          next();
          return node(Expr::Kind::nil, t.at);
        }
        if (t.lower == "new") {
          next();
          const Token& cls = typeName();
          auto e = node(Expr::Kind::create, t.at);
          e->name = cls.spelling;
          if (acceptSymbol("(")) arguments(*e);
          return postfix(std::move(e));
        }
        // A reserved word cannot start an expression and falls through to the error below.
        if (isReservedWord(t.lower)) break;
        next();
        // A dotted name (Runtime.MemoryUsed) names one engine global.
        std::string spelling = t.spelling;
        while (isSymbol(".") && peek(1).kind == TokenKind::name) {
          next();
          spelling += "." + next().spelling;
        }
        if (isSymbol("(")) {
          next();
          auto call = node(Expr::Kind::call, t.at);
          call->name = spelling;
          arguments(*call);
          return postfix(std::move(call));
        }
        auto e = node(Expr::Kind::name, t.at);
        e->name = spelling;
        return e;
      }
      default: break;
    }
    fail(t, msg::expected("an expression", describe(t)));
  }
  // Members of a call's result: f(x).Name, New Foo().Run(1).
  ExprPtr postfix(ExprPtr base) {
    // ".Name(" makes a call on the target and ".Name" a member. Only results of calls and New
    // reach here; dotted names were joined in primary.
    while (isSymbol(".") && peek(1).kind == TokenKind::name) {
      next();
      const Token& member = next();
      auto e = node(isSymbol("(") ? Expr::Kind::call : Expr::Kind::member, member.at);
      e->name = member.spelling;
      e->target = std::move(base);
      e->depth = e->target->depth + 1;
      if (e->kind == Expr::Kind::call) {
        next();
        arguments(*e);
      }
      deepen(*e);
      base = std::move(e);
    }
    return base;
  }
  // After "(": arguments up to ")".
  void arguments(Expr& call) {
    // Entered with "(" already consumed. An empty list returns at once without calling deepen.
    if (acceptSymbol(")")) return;
    do call.args.push_back(expression());
    while (acceptSymbol(","));
    expectSymbol(")");
    deepen(call);
  }

  const std::vector<Token>& tokens_;
  Project& project_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  int depth_ = 0;
  const Token* opener_ = nullptr;   // the Sub or Function word of the method being read
};

}  // namespace

bool isReservedWord(const std::string& lower) {
  // The lookup needs a folded word. Get, Set, Property, Each, In and the access words are absent,
  // so they may serve as names while still being recognized where their constructs expect them.
  static const std::set<std::string> words = {
      "and", "as", "byval", "call", "case", "catch", "class", "const", "continue", "dim", "do", "downto", "else",
      "elseif", "end", "exit", "false", "for", "function", "if", "implements", "inherits", "interface", "loop", "mod", "module",
      "is", "isa", "new", "next", "nil", "not", "or", "raise", "return", "select", "step", "sub", "then", "to", "true", "try",
      "until", "var", "wend", "while", "xor"};
  return words.count(lower) != 0;
}

// The file's declarations are appended to the project and its errors to diagnostics. Parsing of
// this file stops at its first syntax error.
void parseFile(const std::vector<Token>& tokens, Project& project, Diagnostics& diagnostics) {
  Parser(tokens, project, diagnostics).file();
}

}  // namespace kova::compiler
