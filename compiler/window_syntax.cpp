// Windows, menus and settings in source. The token pass keeps every line of
// code where it was (so positions in errors stay true) and only replaces the
// lines it takes out of a window by nothing and a window's header and end by
// those of a class; a MenuHandler becomes a Function of its class that
// answers True. The pass after parsing moves each Control_Event method to the
// control's class under the event's name.
#include "compiler/window_syntax.h"

#include <algorithm>
#include <memory>

#include "compiler/messages.h"
#include "compiler/window_classes.h"

namespace kova::compiler {
namespace {

// Window events the engine raises by name.
const char* const windowEvents[] = {"open",      "close",     "cancelclose", "keydown",         "mousemove",
                                    "mouseenter", "mouseexit", "paint",       "mousedown",       "mousedrag",
                                    "mouseup",   "enablemenuitems", "resized", "moved",          "dropobject",
                                    "activate",  "deactivate"};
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
    emit(TokenKind::symbol, "(", item.at);
    emit(TokenKind::symbol, ")", item.at);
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

// In a control's handlers Self is the window (Me stays the control): every
// Self, alone or at the head of a dotted name, becomes the window's name.
void selfIsWindow(std::string& name, const std::string& window) {
  const std::string lower = fold(name);
  if (lower == "self") name = window;
  else if (lower.rfind("self.", 0) == 0) name = window + name.substr(4);
}
void selfIsWindow(Expr* e, const std::string& window) {
  if (!e) return;
  if (e->kind == Expr::Kind::name || e->kind == Expr::Kind::call) selfIsWindow(e->name, window);
  selfIsWindow(e->target.get(), window);
  for (ExprPtr& a : e->args) selfIsWindow(a.get(), window);
}
void selfIsWindow(Block& block, const std::string& window) {
  for (StmtPtr& s : block) {
    if (s->kind == Stmt::Kind::assign) selfIsWindow(s->name, window);
    for (Expr* e : {s->value.get(), s->limit.get(), s->step.get(), s->target.get()}) selfIsWindow(e, window);
    for (ExprPtr& e : s->indexes) selfIsWindow(e.get(), window);
    for (ExprPtr& e : s->conditions) selfIsWindow(e.get(), window);
    for (Block& b : s->bodies) selfIsWindow(b, window);
    selfIsWindow(s->body, window);
  }
}

bool isWindowEvent(const std::string& lower) {
  return std::find_if(std::begin(windowEvents), std::end(windowEvents),
                      [&](const char* event) { return lower == event; }) != std::end(windowEvents);
}

}  // namespace

std::vector<Token> takeWindowDeclarations(const std::vector<Token>& tokens, WindowProject& windows,
                                          Diagnostics& diagnostics) {
  if (tokens.empty()) return tokens;
  return DeclarationPass(tokens, windows, diagnostics).run();
}

void completeWindows(Project& project, WindowProject& windows, Diagnostics& diagnostics) {
  (void)diagnostics;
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
    // Each control: a subclass of its engine class.
    for (ControlDecl& control : window.controls) {
      auto type = std::make_unique<TypeDecl>();
      type->isClass = true;
      type->name = window.name + "." + control.name;
      type->at = control.at;
      type->superName = control.className;
      type->superAt = control.classAt;
      control.type = type.get();
      controlClasses.push_back(std::move(type));
    }
    // Control_Event methods go to the control's class as Event; the
    // window's own events are handlers too.
    std::vector<std::unique_ptr<MethodDecl>> kept;
    for (auto& m : cls.methods) {
      const std::string lower = fold(m->name);
      ControlDecl* owner = nullptr;
      for (ControlDecl& control : window.controls) {
        const std::string prefix = fold(control.name) + "_";
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0) owner = &control;
      }
      if (owner) {
        m->name = m->name.substr(owner->name.size() + 1);
        m->isEventHandler = true;
        selfIsWindow(m->body, window.name);
        owner->type->methods.push_back(std::move(m));
        continue;
      }
      if (isWindowEvent(lower)) m->isEventHandler = true;
      kept.push_back(std::move(m));
    }
    cls.methods = std::move(kept);
    // Readers: in the window through Me, in its controls through their Window.
    for (const ControlDecl& control : window.controls) {
      cls.methods.push_back(controlReader(control, nameExpr("Me", control.at)));
      for (const ControlDecl& holder : window.controls)
        holder.type->methods.push_back(controlReader(control, callExpr("Window", control.at, nameExpr("Me", control.at))));
    }
    // In a control's handlers the window's name is the window, as its class.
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
    for (const ControlDecl& control : window.controls) {
      auto read = callExpr(castPrefix + window.name, control.at);
      read->args.push_back(callExpr("Window", control.at, nameExpr("Me", control.at)));
      control.type->methods.push_back(function(window.name, window.name, control.at, std::move(read), true));
    }
  }
  for (auto& type : controlClasses) project.types.push_back(std::move(type));
  if (casts) project.types.push_back(std::move(casts));
}

}  // namespace kova::compiler
