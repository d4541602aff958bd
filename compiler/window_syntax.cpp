// Windows, menus and settings in source. The token pass keeps every line of
// code where it was (so positions in errors stay true) and only replaces the
// lines it takes out of a window by nothing and a window's header and end by
// those of a class; a MenuHandler becomes a Function of its class that
// answers True. The pass after parsing checks each handler against its
// event, gives each Control_Event method of a window the control as its
// first parameter and makes the control's class handle the event by calling
// it (with the control's index for a control array).
#include "compiler/window_syntax.h"

#include <memory>

#include "compiler/messages.h"
#include "compiler/window_classes.h"
#include "compiler/window_events.h"

namespace kova::compiler {
namespace {

// Menu handlers are methods under this prefix and the item's name.
constexpr const char* menuHandlerPrefix = "menu$";
// The module of the casts from Window to each window class of the program.
constexpr const char* castModule = "window$casts";
constexpr const char* castPrefix = "window$as$";

std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

struct SyntaxError {};

class DeclarationPass {
 public:
  DeclarationPass(const std::vector<Token>& tokens, WindowProject& windows, Diagnostics& diagnostics)
      : in_(tokens), windows_(windows), diagnostics_(diagnostics) {}

  std::vector<Token> run() {
    try {
      while (peek().kind != TokenKind::end) topLine();
    } catch (const SyntaxError&) {
      // The parser still sees the rest, so its own errors are not lost; what
      // this pass took is already out.
      while (pos_ < in_.size()) out_.push_back(in_[pos_++]);
    }
    if (out_.empty() || out_.back().kind != TokenKind::end) out_.push_back(in_.back());
    return out_;
  }

 private:
  const Token& peek(size_t ahead = 0) const {
    const size_t i = pos_ + ahead;
    return i < in_.size() ? in_[i] : in_.back();
  }
  bool isWord(const char* word, size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::name && peek(ahead).lower == word;
  }
  bool lineEnd(size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::newline || peek(ahead).kind == TokenKind::end;
  }
  [[noreturn]] void fail(const Token& at, std::string message) {
    diagnostics_.error(at.at, std::move(message));
    throw SyntaxError{};
  }
  void copyLine() {
    while (!lineEnd()) out_.push_back(in_[pos_++]);
    if (peek().kind == TokenKind::newline) out_.push_back(in_[pos_++]);
  }
  // Skips the rest of a line that holds nothing more; keeps the line break
  // so that lines still count.
  void endLine() {
    if (!lineEnd()) fail(peek(), msg::expected("end of line", describe(peek())));
    if (peek().kind == TokenKind::newline) out_.push_back(in_[pos_++]);
  }
  void emit(TokenKind kind, const std::string& spelling, Position at) {
    Token t;
    t.kind = kind;
    t.at = at;
    t.spelling = spelling;
    t.lower = fold(spelling);
    out_.push_back(t);
  }
  const Token& name(const char* what) {
    if (peek().kind != TokenKind::name) fail(peek(), msg::expected(what, describe(peek())));
    return in_[pos_++];
  }
  const Token& text(const char* what) {
    if (peek().kind != TokenKind::text) fail(peek(), msg::expected(what, describe(peek())));
    return in_[pos_++];
  }
  void expectWord(const char* word, const char* shown) {
    if (!isWord(word)) fail(peek(), msg::expected(std::string("'") + shown + "'", describe(peek())));
    ++pos_;
  }

  // ---- file level: modules, classes and interfaces pass through (menu
  // handlers of a class rewritten), the new blocks are taken out.
  void topLine() {
    if (lineEnd()) return copyLine();
    if (isWord("window")) return window();
    if (isWord("menubar") && lineEnd(1)) return menuBar();
    if (isWord("settings") && lineEnd(1)) return settings();
    if (isWord("class") || isWord("module") || isWord("interface")) {
      const std::string closer = peek().lower;
      copyLine();
      return body(closer);
    }
    copyLine();
  }
  // Lines of a class, module or interface up to its End line; methods pass
  // through whole so that their statements are never read as declarations.
  void body(const std::string& closer) {
    while (peek().kind != TokenKind::end) {
      if (isWord("end") && peek(1).lower == closer) return copyLine();
      if (isWord("menuhandler")) {
        menuHandler();
        continue;
      }
      if (isMethodStart()) {
        method();
        continue;
      }
      copyLine();
    }
  }
  bool isMethodStart() const {
    size_t i = 0;
    while (isWord("public", i) || isWord("private", i) || isWord("protected", i) || isWord("shared", i)) ++i;
    return isWord("sub", i) || isWord("function", i);
  }
  // A method, whole, to its End Sub or End Function line.
  void method() {
    while (peek().kind != TokenKind::end) {
      const bool last = isWord("end") && (isWord("sub", 1) || isWord("function", 1));
      copyLine();
      if (last) return;
    }
  }
  // MenuHandler Item ... End MenuHandler: Function menu$Item() As Boolean.
  void menuHandler() {
    const Position at = peek().at;
    ++pos_;
    const Token& item = name("a menu item name");
    emit(TokenKind::name, "Function", at);
    emit(TokenKind::name, menuHandlerPrefix + item.spelling, item.at);
    // The handler of an item array takes the item's Index, as written.
    if (peek().kind == TokenKind::symbol && peek().lower == "(") {
      while (!lineEnd() && !(peek().kind == TokenKind::symbol && peek().lower == ")")) out_.push_back(in_[pos_++]);
      if (lineEnd()) fail(peek(), msg::expected("')'", describe(peek())));
      out_.push_back(in_[pos_++]);
    } else {
      emit(TokenKind::symbol, "(", item.at);
      emit(TokenKind::symbol, ")", item.at);
    }
    emit(TokenKind::name, "As", item.at);
    emit(TokenKind::name, "Boolean", item.at);
    endLine();
    while (peek().kind != TokenKind::end) {
      if (isWord("end") && isWord("menuhandler", 1)) {
        emit(TokenKind::name, "End", peek().at);
        emit(TokenKind::name, "Function", peek(1).at);
        pos_ += 2;
        return endLine();
      }
      copyLine();
    }
    fail(peek(), msg::missingEnd("MenuHandler", "End MenuHandler"));
  }

  // Name = literal, as the engine reads the value's text.
  std::pair<std::string, std::string> property() {
    const Token& key = name("a property name");
    if (!(peek().kind == TokenKind::symbol && peek().lower == "=")) fail(peek(), msg::expected("'='", describe(peek())));
    ++pos_;
    const bool negative = peek().kind == TokenKind::symbol && peek().lower == "-";
    if (negative) ++pos_;
    const Token& value = peek();
    std::string valueText;
    if (value.kind == TokenKind::text && !negative) valueText = value.spelling;
    else if (value.kind == TokenKind::integer) valueText = std::to_string(negative ? -value.integer : value.integer);
    else if (value.kind == TokenKind::color && !negative) valueText = std::to_string(uint32_t(value.integer));
    else if (value.kind == TokenKind::name && (value.lower == "true" || value.lower == "false") && !negative)
      valueText = value.lower == "true" ? "True" : "False";
    else fail(value, msg::propertyValue(key.spelling));
    ++pos_;
    endLine();
    return {key.spelling, valueText};
  }

  // Window Name [Default] ... End Window: a class of Window.
  void window() {
    const Position at = peek().at;
    ++pos_;
    WindowDecl decl;
    const Token& title = name("a window name");
    decl.name = title.spelling;
    decl.at = title.at;
    if (isWord("default")) {
      ++pos_;
      decl.isDefault = true;
    }
    emit(TokenKind::name, "Class", at);
    emit(TokenKind::name, title.spelling, title.at);
    emit(TokenKind::name, "Inherits", title.at);
    emit(TokenKind::name, "Window", title.at);
    endLine();
    for (;;) {
      if (peek().kind == TokenKind::end) fail(peek(), msg::missingEnd("Window", "End Window"));
      if (lineEnd()) {
        copyLine();
      } else if (isWord("end") && isWord("window", 1)) {
        emit(TokenKind::name, "End", peek().at);
        emit(TokenKind::name, "Class", peek(1).at);
        pos_ += 2;
        endLine();
        break;
      } else if (isWord("control")) {
        decl.controls.push_back(control());
      } else if (isWord("menuhandler")) {
        menuHandler();
      } else if (isMethodStart()) {
        method();
      } else if (isWord("dim") || isWord("const") || isWord("property") || isWord("implements")) {
        copyLine();
      } else if (peek().kind == TokenKind::name && peek(1).kind == TokenKind::symbol && peek(1).lower == "=") {
        decl.properties.push_back(property());
      } else {
        fail(peek(), msg::windowLine(describe(peek())));
      }
    }
    if (decl.isDefault)
      for (const WindowDecl& other : windows_.windows)
        if (other.isDefault) diagnostics_.error(decl.at, msg::twoDefaultWindows());
    windows_.windows.push_back(std::move(decl));
  }

  // Control Name As Class, property lines, End Control.
  ControlDecl control() {
    ++pos_;
    ControlDecl decl;
    const Token& controlName = name("a control name");
    // Each control's class reads its window through the name Window, and
    // Me and Self stand for the control and the window.
    if (controlName.lower == "window" || controlName.lower == "me" || controlName.lower == "self")
      fail(controlName, msg::reservedControlName(controlName.spelling));
    decl.name = controlName.spelling;
    decl.at = controlName.at;
    // Name(n): the member n of the control array Name.
    if (peek().kind == TokenKind::symbol && peek().lower == "(") {
      ++pos_;
      if (peek().kind != TokenKind::integer || peek().integer > INT32_MAX)
        fail(peek(), msg::expected("the control's index", describe(peek())));
      decl.indexed = true;
      decl.index = int32_t(in_[pos_++].integer);
      if (!(peek().kind == TokenKind::symbol && peek().lower == ")")) fail(peek(), msg::expected("')'", describe(peek())));
      ++pos_;
      decl.properties.push_back({"Index", std::to_string(decl.index)});
    }
    expectWord("as", "As");
    const Token& cls = name("a control class");
    decl.className = cls.spelling;
    decl.classAt = cls.at;
    endLine();
    for (;;) {
      if (peek().kind == TokenKind::end) fail(peek(), msg::missingEnd("Control", "End Control"));
      if (lineEnd()) {
        copyLine();
      } else if (isWord("end") && isWord("control", 1)) {
        pos_ += 2;
        endLine();
        return decl;
      } else if (peek().kind == TokenKind::name && peek(1).kind == TokenKind::symbol && peek(1).lower == "=") {
        decl.properties.push_back(property());
      } else {
        fail(peek(), msg::controlLine(describe(peek())));
      }
    }
  }

  // MenuBar, Menu blocks of items, End MenuBar.
  void menuBar() {
    const Token& opener = peek();
    if (windows_.hasMenuBar) diagnostics_.error(opener.at, msg::twoMenuBars());
    windows_.hasMenuBar = true;
    ++pos_;
    endLine();
    for (;;) {
      if (peek().kind == TokenKind::end) fail(peek(), msg::missingEnd("MenuBar", "End MenuBar"));
      if (lineEnd()) {
        copyLine();
      } else if (isWord("end") && isWord("menubar", 1)) {
        pos_ += 2;
        return endLine();
      } else if (isWord("menu")) {
        windows_.menuBar.push_back(menu());
      } else {
        fail(peek(), msg::expected("'Menu' or 'End MenuBar'", describe(peek())));
      }
    }
  }
  // Menu Name "Text", its items, End Menu.
  MenuDecl menu() {
    ++pos_;
    MenuDecl decl;
    const Token& menuName = name("a menu name");
    decl.name = menuName.spelling;
    decl.at = menuName.at;
    decl.text = text("the menu's text").spelling;
    decl.submenu = true;
    endLine();
    for (;;) {
      if (peek().kind == TokenKind::end) fail(peek(), msg::missingEnd("Menu", "End Menu"));
      if (lineEnd()) {
        copyLine();
      } else if (isWord("end") && isWord("menu", 1)) {
        pos_ += 2;
        endLine();
        return decl;
      } else if (isWord("menu")) {
        decl.items.push_back(menu());
      } else if (isWord("separator")) {
        MenuDecl line;
        line.at = peek().at;
        line.text = "-";
        ++pos_;
        endLine();
        decl.items.push_back(line);
      } else if (isWord("item")) {
        ++pos_;
        MenuDecl item;
        const Token& itemName = name("a menu item name");
        item.name = itemName.spelling;
        item.at = itemName.at;
        // Name(n): the member n of the item array Name.
        if (peek().kind == TokenKind::symbol && peek().lower == "(") {
          ++pos_;
          if (peek().kind != TokenKind::integer || peek().integer > INT32_MAX)
            fail(peek(), msg::expected("the item's index", describe(peek())));
          item.indexed = true;
          item.index = int32_t(in_[pos_++].integer);
          if (!(peek().kind == TokenKind::symbol && peek().lower == ")")) fail(peek(), msg::expected("')'", describe(peek())));
          ++pos_;
        }
        item.text = text("the item's text").spelling;
        if (isWord("key")) {
          ++pos_;
          item.commandKey = text("the item's command key").spelling;
        }
        endLine();
        decl.items.push_back(item);
      } else {
        fail(peek(), msg::menuLine(describe(peek())));
      }
    }
  }

  // Settings: the application's title and whether its windows lie inside
  // one frame window.
  void settings() {
    ++pos_;
    endLine();
    for (;;) {
      if (peek().kind == TokenKind::end) fail(peek(), msg::missingEnd("Settings", "End Settings"));
      if (lineEnd()) {
        copyLine();
      } else if (isWord("end") && isWord("settings", 1)) {
        pos_ += 2;
        return endLine();
      } else if ((isWord("title") || isWord("multipledocument")) && peek(1).lower == "=") {
        const Token& key = peek();
        auto [name, value] = property();
        if (fold(name) == "title") {
          windows_.title = value;
          windows_.hasTitle = true;
        } else if (value == "True" || value == "False") {
          windows_.multipleDocument = value == "True";
        } else {
          fail(key, msg::propertyValue(name));
        }
      } else {
        fail(peek(), msg::settingsLine(describe(peek())));
      }
    }
  }

  const std::vector<Token>& in_;
  WindowProject& windows_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  std::vector<Token> out_;
};

// ---- syntax trees the pass after parsing makes
ExprPtr nameExpr(const std::string& name, Position at) {
  auto e = std::make_unique<Expr>(Expr::Kind::name, at);
  e->name = name;
  return e;
}
ExprPtr callExpr(const std::string& name, Position at, ExprPtr target = nullptr) {
  auto e = std::make_unique<Expr>(Expr::Kind::call, at);
  e->name = name;
  e->target = std::move(target);
  return e;
}
std::unique_ptr<MethodDecl> function(const std::string& name, const std::string& result, Position at, ExprPtr value,
                                     bool inClass) {
  auto m = std::make_unique<MethodDecl>();
  m->name = name;
  m->at = at;
  m->isFunction = true;
  m->returnTypeName = result;
  m->returnTypeAt = at;
  m->inClass = inClass;
  auto ret = std::make_unique<Stmt>();
  ret->kind = Stmt::Kind::ret;
  ret->at = at;
  ret->value = std::move(value);
  m->body.push_back(std::move(ret));
  return m;
}

// Function Name() As Class: Return Class(<window>.control$named("Name")).
std::unique_ptr<MethodDecl> controlReader(const ControlDecl& control, ExprPtr window) {
  auto lookup = callExpr(controlLookupMember, control.at, std::move(window));
  auto text = std::make_unique<Expr>(Expr::Kind::text, control.at);
  text->text = control.name;
  lookup->args.push_back(std::move(text));
  auto cast = callExpr(control.className, control.at);
  cast->args.push_back(std::move(lookup));
  return function(control.name, control.className, control.at, std::move(cast), true);
}

// Every name whose head is `from` (alone or before a dot) gets the head
// `to`; a call without a dot keeps its name (W(x) is still a cast).
void renameHead(std::string& name, const std::string& from, const std::string& to, bool call = false) {
  const std::string lower = fold(name);
  if (lower == from && !call) name = to;
  else if (lower.size() > from.size() && lower.compare(0, from.size(), from) == 0 && lower[from.size()] == '.')
    name = to + name.substr(from.size());
}
void renameHeads(Expr* e, const std::string& from, const std::string& to) {
  if (!e) return;
  if (e->kind == Expr::Kind::name || e->kind == Expr::Kind::call)
    renameHead(e->name, from, to, e->kind == Expr::Kind::call);
  renameHeads(e->target.get(), from, to);
  for (ExprPtr& a : e->args) renameHeads(a.get(), from, to);
}
void renameHeads(Block& block, const std::string& from, const std::string& to) {
  for (StmtPtr& s : block) {
    if (s->kind == Stmt::Kind::assign || s->kind == Stmt::Kind::redim) renameHead(s->name, from, to);
    for (Expr* e : {s->value.get(), s->limit.get(), s->step.get(), s->target.get()}) renameHeads(e, from, to);
    for (ExprPtr& e : s->indexes) renameHeads(e.get(), from, to);
    for (ExprPtr& e : s->conditions) renameHeads(e.get(), from, to);
    for (Block& b : s->bodies) renameHeads(b, from, to);
    renameHeads(s->body, from, to);
  }
}

// The engine class a control's class is, or derives from.
std::string engineClassOf(const Project& project, std::string cls) {
  for (size_t steps = 0; steps <= project.types.size(); ++steps) {
    if (findWindowClass(fold(cls))) return fold(cls);
    const TypeDecl* user = nullptr;
    for (const auto& type : project.types)
      if (type->isClass && fold(type->name) == fold(cls)) user = type.get();
    if (!user) return "";
    cls = user->superName;
  }
  return "";
}

// Whether the engine class (folded) is Control or derives from it.
bool isControlClass(std::string cls) {
  while (!cls.empty() && cls != "control") {
    const EngineClass* c = findWindowClass(cls);
    cls = c && c->superName ? fold(c->superName) : "";
  }
  return !cls.empty();
}

// A handler takes the event's parameters (after Index for a member of a
// control array) and gives its result; each difference is reported where
// it is written.
void checkHandler(const MethodDecl& m, const std::string& shown, const EngineEvent& event, bool indexed,
                  Diagnostics& diagnostics) {
  std::vector<EventParameter> wanted;
  if (indexed) wanted.push_back({"Index", "Integer"});
  wanted.insert(wanted.end(), event.parameters.begin(), event.parameters.end());
  const std::string signature = eventSignature(event, indexed);
  if (m.parameters.size() != wanted.size()) return diagnostics.error(m.at, msg::handlerSignature(shown, signature));
  for (size_t i = 0; i < wanted.size(); ++i)
    if (fold(m.parameters[i].typeName) != fold(wanted[i].type) || m.parameters[i].dimensions)
      return diagnostics.error(m.parameters[i].typeAt, msg::handlerSignature(shown, signature));
  if (event.result ? !m.isFunction || fold(m.returnTypeName) != fold(event.result) : m.isFunction)
    diagnostics.error(m.isFunction ? m.returnTypeAt : m.at, msg::handlerSignature(shown, signature));
}

// A method of the event's name becomes the class's handler of the event,
// under the handlers' prefix; a second one is reported by the name written.
void makeHandler(const TypeDecl& cls, MethodDecl& m, const EngineEvent& event, Diagnostics& diagnostics) {
  checkHandler(m, m.name, event, false, diagnostics);
  const std::string name = eventHandlerPrefix + m.name;
  for (const auto& other : cls.methods)
    if (other.get() != &m && fold(other->name) == fold(name)) diagnostics.error(m.at, msg::duplicate(m.name));
  m.name = name;
  m.isEventHandler = true;
}

// The control's class handles the event by calling the window's method
// with the control (and its index) before the event's own arguments:
//   Function event$MouseDown(X As Integer, Y As Integer) As Boolean
//     Return window$as$W(Me.Window).Canvas1_MouseDown(Me, X, Y)
std::unique_ptr<MethodDecl> forwarder(const MethodDecl& handler, const EngineEvent& event, const WindowDecl& window,
                                      bool indexed) {
  const Position at = handler.at;
  auto m = std::make_unique<MethodDecl>();
  m->name = std::string(eventHandlerPrefix) + event.name;
  m->at = at;
  m->inClass = true;
  m->isEventHandler = true;
  m->isFunction = handler.isFunction;
  m->returnTypeName = handler.returnTypeName;
  m->returnTypeAt = handler.returnTypeAt;
  m->parameters.assign(handler.parameters.begin() + (indexed && !handler.parameters.empty() ? 1 : 0),
                       handler.parameters.end());
  auto windowOfControl = callExpr(castPrefix + window.name, at);
  windowOfControl->args.push_back(callExpr("Window", at, nameExpr("Me", at)));
  auto call = callExpr(handler.name, at, std::move(windowOfControl));
  call->args.push_back(nameExpr("Me", at));
  if (indexed) call->args.push_back(callExpr("Index", at, nameExpr("Me", at)));
  for (const Parameter& p : m->parameters) call->args.push_back(nameExpr(p.name, at));
  auto s = std::make_unique<Stmt>();
  s->kind = handler.isFunction ? Stmt::Kind::ret : Stmt::Kind::call;
  s->at = at;
  s->value = std::move(call);
  m->body.push_back(std::move(s));
  return m;
}

// Function Name(index As Integer) As Class: the member of the control array.
std::unique_ptr<MethodDecl> controlArrayReader(const ControlDecl& control) {
  auto lookup = callExpr(controlArrayMember, control.at, nameExpr("Me", control.at));
  auto text = std::make_unique<Expr>(Expr::Kind::text, control.at);
  text->text = control.name;
  lookup->args.push_back(std::move(text));
  lookup->args.push_back(nameExpr("index", control.at));
  auto cast = callExpr(control.className, control.at);
  cast->args.push_back(std::move(lookup));
  auto reader = function(control.name, control.className, control.at, std::move(cast), true);
  reader->parameters.push_back({"index", "Integer", control.at, control.at, 0});
  return reader;
}

// Every expression of a block, each given as the owner of its node so
// that it can be replaced; a replaced node is not walked again.
template <typename Visit>
void eachExpr(ExprPtr& e, const Visit& visit) {
  if (!e) return;
  if (visit(e)) return;
  eachExpr(e->target, visit);
  for (ExprPtr& a : e->args) eachExpr(a, visit);
}
template <typename Visit>
void eachExpr(Block& block, const Visit& visit) {
  for (StmtPtr& s : block) {
    for (ExprPtr* e : {&s->value, &s->limit, &s->step, &s->target}) eachExpr(*e, visit);
    for (ExprPtr& e : s->indexes) eachExpr(e, visit);
    for (ExprPtr& e : s->conditions) eachExpr(e, visit);
    for (Block& b : s->bodies) eachExpr(b, visit);
    eachExpr(s->body, visit);
  }
}

// In the window's code New Name of a control array makes a new member of
// it, as Class(Self.control$clone("Name")): the engine copies the first
// member's properties and gives the clone the first free index.
void cloneControls(Block& block, const std::vector<ControlDecl*>& controls) {
  eachExpr(block, [&](ExprPtr& e) {
    if (e->kind != Expr::Kind::create || !e->args.empty()) return false;
    for (const ControlDecl* control : controls) {
      if (!control->indexed || fold(control->name) != fold(e->name)) continue;
      auto clone = callExpr(controlCloneMember, e->at, nameExpr("Self", e->at));
      auto text = std::make_unique<Expr>(Expr::Kind::text, e->at);
      text->text = control->name;
      clone->args.push_back(std::move(text));
      auto cast = callExpr(control->className, e->at);
      cast->args.push_back(std::move(clone));
      e = std::move(cast);
      return true;
    }
    return false;
  });
}

// Whether an item of that (folded) name in the menus is a member of an item array.
bool isItemArray(const std::vector<MenuDecl>& menus, const std::string& name) {
  for (const MenuDecl& menu : menus)
    if ((menu.indexed && fold(menu.name) == name) || isItemArray(menu.items, name)) return true;
  return false;
}

// The name the handler's control takes in the window's method that runs it.
constexpr const char* handlerControl = "control$me";

}  // namespace

std::string handledEvent(const std::string& methodName) {
  const std::string prefix = eventHandlerPrefix;
  return methodName.compare(0, prefix.size(), prefix) == 0 ? methodName.substr(prefix.size()) : methodName;
}

std::vector<Token> takeWindowDeclarations(const std::vector<Token>& tokens, WindowProject& windows,
                                          Diagnostics& diagnostics) {
  if (tokens.empty()) return tokens;
  return DeclarationPass(tokens, windows, diagnostics).run();
}

void completeWindows(Project& project, WindowProject& windows, Diagnostics& diagnostics) {
  // Menu handlers of every class answer True: the item was handled.
  for (auto& type : project.types) {
    if (!type->isClass) continue;
    for (auto& m : type->methods) {
      if (fold(m->name).rfind(menuHandlerPrefix, 0) != 0) continue;
      auto ret = std::make_unique<Stmt>();
      ret->kind = Stmt::Kind::ret;
      ret->at = m->at;
      ret->value = std::make_unique<Expr>(Expr::Kind::boolean, m->at);
      ret->value->integer = 1;
      m->body.push_back(std::move(ret));
      windows.menuHandlers.push_back({type->name, m->name.substr(std::string(menuHandlerPrefix).size()), m->at, m.get()});
      // The engine gives a handler of an item array the item's Index.
      const std::string item = windows.menuHandlers.back().item;
      const bool indexed = isItemArray(windows.menuBar, fold(item));
      const bool takesIndex = m->parameters.size() == 1 && fold(m->parameters[0].typeName) == "integer" &&
                              !m->parameters[0].dimensions;
      if (indexed ? !takesIndex : !m->parameters.empty())
        diagnostics.error(m->parameters.empty() ? m->at : m->parameters[0].at,
                          msg::handlerSignature(item, "MenuHandler " + item + (indexed ? "(Index As Integer)" : "")));
    }
  }
  std::unique_ptr<TypeDecl> casts;
  std::vector<std::unique_ptr<TypeDecl>> controlClasses;
  for (WindowDecl& window : windows.windows) {
    for (auto& type : project.types)
      if (type->isClass && type->name == window.name && type->at.file == window.at.file &&
          type->at.line == window.at.line && type->at.column == window.at.column)
        window.type = type.get();
    if (!window.type) continue;   // its class was not parsed: the parser has said why
    TypeDecl& cls = *window.type;
    // Each control: a subclass of its engine class; the members of a
    // control array share one.
    std::vector<ControlDecl*> named;   // the first control of each name
    for (ControlDecl& control : window.controls) {
      ControlDecl* first = nullptr;
      for (ControlDecl* other : named)
        if (fold(other->name) == fold(control.name)) first = other;
      if (first) {
        control.type = first->type;
        if (!control.indexed || !first->indexed) {
          diagnostics.error(control.at, control.indexed || first->indexed ? msg::controlArrayIndex(control.name)
                                                                          : msg::duplicateControl(control.name));
          continue;
        }
        if (fold(control.className) != fold(first->className))
          diagnostics.error(control.classAt, msg::controlArrayClass(control.name, first->className));
        for (const ControlDecl& member : window.controls) {
          if (&member == &control) break;
          if (fold(member.name) == fold(control.name) && member.index == control.index)
            diagnostics.error(control.at, msg::duplicateControl(control.name + "(" + std::to_string(control.index) + ")"));
        }
        continue;
      }
      // Only controls know their window, which their handlers run in.
      const std::string engineClass = engineClassOf(project, control.className);
      if (!engineClass.empty() && !isControlClass(engineClass)) {
        diagnostics.error(control.classAt, msg::notAControlClass(control.className));
        continue;
      }
      named.push_back(&control);
      auto type = std::make_unique<TypeDecl>();
      type->isClass = true;
      type->name = window.name + "." + control.name;
      type->at = control.at;
      type->superName = control.className;
      type->superAt = control.classAt;
      control.type = type.get();
      controlClasses.push_back(std::move(type));
    }
    // Control_Event methods stay the window's, taking the control first
    // (Me in their bodies); the control's class handles the event by
    // calling them. The window's own events are handlers of its class.
    for (auto& m : cls.methods) {
      const std::string lower = fold(m->name);
      ControlDecl* owner = nullptr;
      for (ControlDecl* control : named) {
        const std::string prefix = fold(control->name) + "_";
        // The longest name that fits: A_B_Action is A_B's when both A and A_B are controls.
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0 &&
            (!owner || owner->name.size() < control->name.size()))
          owner = control;
      }
      if (owner) {
        const std::string engineClass = engineClassOf(project, owner->className);
        const EngineEvent* event = findEngineEvent(engineClass, lower.substr(owner->name.size() + 1));
        if (!event) {
          diagnostics.error(m->at, msg::notAnEventOf(m->name.substr(owner->name.size() + 1), owner->className));
          continue;
        }
        checkHandler(*m, m->name, *event, owner->indexed, diagnostics);
        owner->type->methods.push_back(forwarder(*m, *event, window, owner->indexed));
        renameHeads(m->body, "me", handlerControl);
        m->parameters.insert(m->parameters.begin(), {handlerControl, owner->type->name, m->at, m->at, 0});
        continue;
      }
      if (const EngineEvent* event = findEngineEvent("window", lower)) makeHandler(cls, *m, *event, diagnostics);
    }
    // Within its own class the window's name is the window itself.
    for (auto& m : cls.methods) {
      renameHeads(m->body, fold(window.name), "Self");
      cloneControls(m->body, named);
    }
    // Readers of the controls by name, and of a control array's members by index.
    for (const ControlDecl* control : named)
      cls.methods.push_back(control->indexed ? controlArrayReader(*control) : controlReader(*control, nameExpr("Me", control->at)));
    // The casts from Window to each window class, which the controls' handlers use.
    if (!casts) {
      casts = std::make_unique<TypeDecl>();
      casts->name = castModule;
      casts->at = window.at;
    }
    auto parameter = nameExpr("w", window.at);
    auto cast = callExpr(window.name, window.at);
    cast->args.push_back(std::move(parameter));
    auto castFunction = function(castPrefix + window.name, window.name, window.at, std::move(cast), false);
    castFunction->parameters.push_back({"w", "Window", window.at, window.at, 0});
    casts->methods.push_back(std::move(castFunction));
    // The implicit instance: W, wherever the window's name is not one of
    // its own readers, is the open window, opened the first time.
    for (const char* prefix : {windowInstancePrefix, windowDescriptionPrefix, windowVariablePrefix}) {
      auto variable = std::make_unique<Stmt>();
      variable->kind = Stmt::Kind::dim;
      variable->at = window.at;
      variable->typeAt = window.at;
      variable->name = prefix + window.name;
      variable->typeName = prefix == windowInstancePrefix ? window.name : "Integer";
      casts->variables.push_back(std::move(variable));
    }
    auto created = callExpr("window$create", window.at);
    created->args.push_back(nameExpr(windowDescriptionPrefix + window.name, window.at));
    created->args.push_back(nameExpr(windowVariablePrefix + window.name, window.at));
    auto opened = callExpr(castPrefix + window.name, window.at);
    opened->args.push_back(std::move(created));
    auto isNil = std::make_unique<Expr>(Expr::Kind::binary, window.at);
    isNil->name = "is";
    isNil->args.push_back(nameExpr(windowInstancePrefix + window.name, window.at));
    isNil->args.push_back(std::make_unique<Expr>(Expr::Kind::nil, window.at));
    auto opener = function(window.name, window.name, window.at, nameExpr(windowInstancePrefix + window.name, window.at), false);
    auto firstUse = std::make_unique<Stmt>();
    firstUse->kind = Stmt::Kind::ifElse;
    firstUse->at = window.at;
    firstUse->conditions.push_back(std::move(isNil));
    auto open = std::make_unique<Stmt>();
    open->kind = Stmt::Kind::ret;
    open->at = window.at;
    open->value = std::move(opened);
    firstUse->bodies.emplace_back();
    firstUse->bodies.back().push_back(std::move(open));
    opener->body.insert(opener->body.begin(), std::move(firstUse));
    casts->methods.push_back(std::move(opener));
  }
  // Classes of the program that derive from an engine class with events (a
  // Timer's Action, a Canvas's Paint) handle them by their methods of the
  // event's name.
  for (auto& type : project.types) {
    if (!type->isClass || type->isInterface) continue;
    // The application class's handlers keep their names: the engine finds
    // them by the event's name, and the program may call them too.
    if (fold(type->superName) == "application") {
      for (auto& m : type->methods)
        if (const EngineEvent* event = findEngineEvent("application", fold(m->name))) {
          checkHandler(*m, m->name, *event, false, diagnostics);
          m->isEventHandler = true;
        }
      continue;
    }
    const std::string engineClass = engineClassOf(project, type->superName);
    if (engineClass.empty()) continue;
    for (auto& m : type->methods) {
      const EngineEvent* event = findEngineEvent(engineClass, fold(m->name));
      if (event) makeHandler(*type, *m, *event, diagnostics);
    }
  }
  for (auto& type : controlClasses) project.types.push_back(std::move(type));
  if (casts) project.types.push_back(std::move(casts));
}

}  // namespace kova::compiler
