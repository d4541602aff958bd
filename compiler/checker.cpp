// Checker: one pass over declarations to collect methods, then one pass over
// each body with a stack of block scopes. A name is looked up in the scopes,
// then among the methods of the method's class, the module methods and the
// engine globals. An expression that has an error gets Type::none, and no
// further error is reported about it.
#include "compiler/checker.h"

#include <cctype>
#include <map>
#include <optional>

#include "compiler/builtins.h"
#include "compiler/messages.h"
#include "compiler/parser.h"

namespace kova::compiler {

std::string typeName(Type type) {
  switch (type) {
    case Type::integer: return "Integer";
    case Type::boolean: return "Boolean";
    case Type::real: return "Double";
    case Type::single: return "Single";
    case Type::color: return "Color";
    case Type::string: return "String";
    default: return "no value";
  }
}

namespace {

std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool numeric(Type t) { return t == Type::integer || isFloat(t); }

const char* const applicationEvents[] = {"open", "close", "enablemenuitems", "newdocument", "activate",
                                         "deactivate"};

class Checker {
 public:
  Checker(Project& project, Diagnostics& diagnostics) : project_(project), diagnostics_(diagnostics) {}

  CheckedProject run() {
    CheckedProject result;
    collect(result);
    for (auto& type : project_.types) {
      currentClass_ = type->isClass ? type.get() : nullptr;
      for (auto& m : type->methods) body(*m);
    }
    if (!result.applicationClass && !diagnostics_.any())
      diagnostics_.error(Position{0, 1, 1}, msg::noApplicationClass());
    return result;
  }

 private:
  // ---- declarations
  std::optional<Type> resolveType(const std::string& name, Position at, bool report = true) {
    const std::string lower = fold(name);
    if (lower == "integer") return Type::integer;
    if (lower == "boolean") return Type::boolean;
    if (lower == "double") return Type::real;
    if (lower == "single") return Type::single;
    if (lower == "color") return Type::color;
    if (lower == "string") return Type::string;
    if (report) diagnostics_.error(at, msg::undefinedType(name));
    return std::nullopt;
  }

  void collect(CheckedProject& result) {
    for (auto& type : project_.types) {
      auto& table = type->isClass ? classMethods_[type.get()] : moduleMethods_;
      if (type->isClass) {
        if (fold(type->superName) == "application") {
          if (result.applicationClass) diagnostics_.error(type->at, msg::twoApplicationClasses());
          else result.applicationClass = type.get();
        } else {
          diagnostics_.error(type->superName.empty() ? type->at : type->superAt,
                             msg::unknownSuperclass(type->superName));
        }
      }
      for (StmtPtr& v : type->variables) global(*v, type->isClass && type.get() == result.applicationClass);
      for (auto& m : type->methods) {
        const std::string lower = fold(m->name);
        if (table.count(lower) || (!type->isClass && globals_.count(lower)))
          diagnostics_.error(m->at, msg::duplicate(m->name));
        else table[lower] = m.get();
        for (const Parameter& p : m->parameters) {
          auto t = resolveType(p.typeName, p.typeAt);
          m->parameterTypes.push_back(t.value_or(Type::none));
        }
        if (m->isFunction) m->returnType = resolveType(m->returnTypeName, m->returnTypeAt).value_or(Type::none);
        if (type->isClass) {
          for (const char* event : applicationEvents)
            if (lower == event) m->isEventHandler = true;
          if (m->isEventHandler && !m->parameters.empty())
            diagnostics_.error(m->at, msg::handlerParameters(m->name));
        }
      }
    }
  }

  // A module variable or constant: its type from its declaration or, for a
  // constant without one, from its literal.
  void global(Stmt& s, bool field) {
    const std::string lower = fold(s.name);
    if ((field ? fields_.count(lower) : globals_.count(lower)) || (!field && moduleMethods_.count(lower))) {
      diagnostics_.error(s.at, msg::duplicate(s.name));
      return;
    }
    std::optional<Type> type;
    if (!s.typeName.empty()) type = resolveType(s.typeName, s.typeAt);
    if (s.value) {
      const Expr* literal = s.value.get();
      if (literal->kind == Expr::Kind::unary && literal->name == "-") literal = literal->args[0].get();
      if (literal->kind != Expr::Kind::integer && literal->kind != Expr::Kind::real &&
          literal->kind != Expr::Kind::text && literal->kind != Expr::Kind::boolean &&
          literal->kind != Expr::Kind::color) {
        diagnostics_.error(s.value->at, msg::constantValue());
        return;
      }
      if (literal != s.value.get() && literal->kind != Expr::Kind::integer && literal->kind != Expr::Kind::real) {
        diagnostics_.error(s.value->at, msg::unaryType("-", typeName(literal->kind == Expr::Kind::text ? Type::string : Type::boolean)));
        return;
      }
      expression(s.value);
      if (!type) type = s.value->type;
      convertTo(s.value, *type);
    }
    if (!type) return;
    auto local = std::make_unique<Local>();
    local->name = s.name;
    local->type = *type;
    local->global = !field;
    local->field = field;
    local->constant = s.constant;
    local->initial = s.value.get();
    s.local = local.get();
    (field ? fields_ : globals_)[lower] = local.get();
    (field ? project_.fields : project_.globals).push_back(std::move(local));
  }

  // ---- bodies
  struct LoopScope {
    std::string kind;   // "for", "while", "do"
  };

  void body(MethodDecl& m) {
    method_ = &m;
    scopes_.assign(1, {});
    loops_.clear();
    for (size_t i = 0; i < m.parameters.size(); ++i) {
      const Parameter& p = m.parameters[i];
      Local* local = declare(p.name, p.at, m.parameterTypes[i]);
      if (local) local->parameter = true;
    }
    block(m.body);
    method_ = nullptr;
  }

  Local* declare(const std::string& name, Position at, Type type) {
    const std::string lower = fold(name);
    for (auto& scope : scopes_) {
      if (scope.count(lower)) {
        diagnostics_.error(at, msg::duplicate(name));
        return nullptr;
      }
    }
    return addLocal(lower, name, type);
  }
  Local* addLocal(const std::string& lower, const std::string& name, Type type) {
    auto local = std::make_unique<Local>();
    local->name = name;
    local->type = type;
    Local* raw = local.get();
    method_->locals.push_back(std::move(local));
    if (!lower.empty()) scopes_.back()[lower] = raw;
    return raw;
  }
  Local* hidden(Type type) { return addLocal("", "", type); }

  Local* findLocal(const std::string& name) {
    const std::string lower = fold(name);
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      auto it = scope->find(lower);
      if (it != scope->end()) return it->second;
    }
    if (currentClass_) {
      auto field = fields_.find(lower);
      if (field != fields_.end()) return field->second;
    }
    auto global = globals_.find(lower);
    return global != globals_.end() ? global->second : nullptr;
  }

  void block(Block& statements) {
    scopes_.emplace_back();
    for (StmtPtr& s : statements) statement(*s);
    scopes_.pop_back();
  }

  void statement(Stmt& s) {
    switch (s.kind) {
      case Stmt::Kind::dim: {
        auto type = resolveType(s.typeName, s.typeAt);
        if (s.index) {
          expression(s.index);
          convertTo(s.index, Type::integer);
          if (s.value) diagnostics_.error(s.value->at, msg::notAssignable(s.name));
          s.local = declare(s.name, s.at, type.value_or(Type::none));
          if (s.local) s.local->array = true;
          break;
        }
        if (s.value) {
          expression(s.value);
          if (type) convertTo(s.value, *type);
        }
        s.local = declare(s.name, s.at, type.value_or(Type::none));
        break;
      }
      case Stmt::Kind::assign: {
        expression(s.value);
        s.local = findLocal(s.name);
        if (!s.local) {
          diagnostics_.error(s.at, isProjectOrEngineName(s.name) ? msg::notAssignable(s.name)
                                                                  : msg::undefinedName(s.name));
          break;
        }
        if (s.local->constant || (s.local->array && !s.index)) diagnostics_.error(s.at, msg::notAssignable(s.name));
        if (s.index) {
          expression(s.index);
          if (!s.local->array) {
            diagnostics_.error(s.at, msg::notAnArray(s.name));
            break;
          }
          convertTo(s.index, Type::integer);
          convertTo(s.value, elementValueType(*s.local));
          break;
        }
        convertTo(s.value, s.local->type);
        break;
      }
      case Stmt::Kind::call:
        call(*s.value, true);
        break;
      case Stmt::Kind::ifElse:
        for (ExprPtr& c : s.conditions) condition(c);
        for (Block& b : s.bodies) block(b);
        break;
      case Stmt::Kind::selectCase: {
        expression(s.value);
        s.local = hidden(s.value->type);
        subjects_.push_back(s.local);
        for (ExprPtr& c : s.conditions) condition(c);
        subjects_.pop_back();
        for (Block& b : s.bodies) block(b);
        break;
      }
      case Stmt::Kind::tryCatch: {
        block(s.body);
        bool caughtAll = false;
        for (size_t i = 0; i < s.bodies.size(); ++i) {
          if (caughtAll) diagnostics_.error(s.catchAt[i], msg::catchAfterCatchAll());
          if (s.catchClasses[i].empty() || fold(s.catchClasses[i]) == "runtimeexception") caughtAll = true;
          if (!s.catchClasses[i].empty()) exceptionClass(s.catchClasses[i], s.catchAt[i]);
          block(s.bodies[i]);
        }
        break;
      }
      case Stmt::Kind::raise: exceptionClass(s.name, s.typeAt); break;
      case Stmt::Kind::whileLoop:
        condition(s.conditions[0]);
        loop("while", s.body);
        break;
      case Stmt::Kind::doLoop:
        if (s.value) condition(s.value);
        loop("do", s.body);
        break;
      case Stmt::Kind::forLoop: {
        expression(s.value);
        expression(s.limit);
        if (s.step) expression(s.step);
        scopes_.emplace_back();
        if (!s.typeName.empty()) {
          auto type = resolveType(s.typeName, s.typeAt);
          s.local = declare(s.name, s.at, type.value_or(Type::none));
        } else {
          s.local = findLocal(s.name);
          if (!s.local) diagnostics_.error(s.at, msg::undefinedName(s.name));
        }
        if (s.local && ((s.local->type != Type::integer && s.local->type != Type::none) || s.local->global || s.local->field || s.local->array)) {
          diagnostics_.error(s.at, msg::forCounter());
          s.local = nullptr;
        }
        convertTo(s.value, Type::integer);
        convertTo(s.limit, Type::integer);
        if (s.step) convertTo(s.step, Type::integer);
        s.limitLocal = hidden(Type::integer);
        s.stepLocal = hidden(Type::integer);
        loop("for", s.body);
        scopes_.pop_back();
        break;
      }
      case Stmt::Kind::ret:
        if (s.value) {
          expression(s.value);
          if (!method_->isFunction) diagnostics_.error(s.value->at, msg::returnValueInSub());
          else convertTo(s.value, method_->returnType);
        } else if (method_->isFunction) {
          diagnostics_.error(s.at, msg::returnValueMissing());
        }
        break;
      case Stmt::Kind::continueLoop: {
        bool inside = false;
        for (const LoopScope& l : loops_) inside |= s.name.empty() || l.kind == s.name;
        if (!inside) {
          std::string shown = s.name;
          if (!shown.empty()) shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
          diagnostics_.error(s.at, msg::continueOutside(shown));
        }
        break;
      }
      case Stmt::Kind::exit:
        if (s.name == "sub" || s.name == "function") {
          if ((s.name == "function") != method_->isFunction) diagnostics_.error(s.at, msg::exitOutside(s.name == "sub" ? "Sub" : "Function"));
        } else if (!s.name.empty()) {
          bool inside = false;
          for (const LoopScope& l : loops_) inside |= l.kind == s.name;
          if (!inside) {
            std::string shown = s.name;
            shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
            diagnostics_.error(s.at, msg::exitOutside(shown));
          }
        }
        break;
    }
  }

  // Gives the engine's spelling of an exception class name.
  void exceptionClass(std::string& name, Position at) {
    static const char* const classes[] = {"RuntimeException",        "NilObjectException",
                                          "IllegalCastException",    "stackOverflowException",
                                          "typeMismatchException",   "OutOfBoundsException",
                                          "EndException"};
    for (const char* c : classes) {
      if (fold(c) == fold(name)) {
        name = c;
        return;
      }
    }
    diagnostics_.error(at, msg::unknownException(name));
  }

  void loop(const char* kind, Block& body) {
    loops_.push_back({kind});
    block(body);
    loops_.pop_back();
  }

  void condition(ExprPtr& e) {
    expression(e);
    convertTo(e, Type::boolean);
  }

  bool isProjectOrEngineName(const std::string& name) {
    return findMethod(name) || !findBuiltins(fold(name)).empty();
  }

  MethodDecl* findMethod(const std::string& name) {
    const std::string lower = fold(name);
    if (currentClass_) {
      auto& table = classMethods_[currentClass_];
      auto it = table.find(lower);
      if (it != table.end()) return it->second;
    }
    auto it = moduleMethods_.find(lower);
    return it != moduleMethods_.end() ? it->second : nullptr;
  }

  // Makes `e` of type `wanted`, wrapping it in a conversion where the
  // language converts implicitly; reports a mismatch otherwise.
  void convertTo(ExprPtr& e, Type wanted) {
    if (e->type == wanted || e->type == Type::none || wanted == Type::none) return;
    if (numeric(e->type) && numeric(wanted)) {
      auto c = std::make_unique<Expr>(Expr::Kind::convert, e->at);
      c->type = wanted;
      c->args.push_back(std::move(e));
      e = std::move(c);
      return;
    }
    diagnostics_.error(e->at, msg::typeMismatch(typeName(wanted), typeName(e->type)));
    e->type = Type::none;
  }

  void expression(ExprPtr& e) {
    switch (e->kind) {
      case Expr::Kind::integer: e->type = Type::integer; return;
      case Expr::Kind::real: e->type = Type::real; return;
      case Expr::Kind::text: e->type = Type::string; return;
      case Expr::Kind::boolean: e->type = Type::boolean; return;
      case Expr::Kind::color: e->type = Type::color; return;
      case Expr::Kind::convert: return;
      case Expr::Kind::name: {
        // The subject of the Select Case being tested.
        if (e->name.empty()) {
          e->local = subjects_.back();
          e->type = e->local->type;
          return;
        }
        e->local = findLocal(e->name);
        if (e->local) {
          if (e->local->array) {
            diagnostics_.error(e->at, msg::arrayNeedsIndex(e->name));
            return;
          }
          e->type = e->local->type;
          return;
        }
        // A method or global without arguments reads as a call.
        if (isProjectOrEngineName(e->name)) {
          e->kind = Expr::Kind::call;
          call(*e, false);
          return;
        }
        diagnostics_.error(e->at, msg::undefinedName(e->name));
        return;
      }
      case Expr::Kind::call: call(*e, false); return;
      case Expr::Kind::unary: return unary(*e);
      case Expr::Kind::binary: return binary(*e);
    }
  }

  // The value an array element is given in: Single elements take a Double.
  static Type elementValueType(const Local& array) { return array.type == Type::single ? Type::real : array.type; }

  // a(i), UBound(a) and a.Append(v) on a local array; false when `e` is none of them.
  bool arrayCall(Expr& e, bool statement) {
    const std::string lower = fold(e.name);
    Local* array = nullptr;
    if (Local* local = findLocal(e.name); local && local->array) {
      array = local;
      e.arrayOperation = Expr::ArrayOperation::read;
    } else if (lower == "ubound" && e.args.size() == 1 && e.args[0]->kind == Expr::Kind::name) {
      Local* local = findLocal(e.args[0]->name);
      if (!local || !local->array) return false;
      array = local;
      e.arrayOperation = Expr::ArrayOperation::bound;
      e.args.clear();
    } else if (const size_t dot = lower.rfind('.'); dot != std::string::npos && lower.substr(dot) == ".append") {
      Local* local = findLocal(e.name.substr(0, dot));
      if (!local) return false;
      if (!local->array) {
        diagnostics_.error(e.at, msg::notAnArray(e.name.substr(0, dot)));
        return true;
      }
      array = local;
      e.arrayOperation = Expr::ArrayOperation::append;
    } else {
      return false;
    }
    e.local = array;
    for (ExprPtr& a : e.args) expression(a);
    switch (e.arrayOperation) {
      case Expr::ArrayOperation::read:
        if (e.args.size() != 1) {
          diagnostics_.error(e.at, msg::arrayIndexCount());
          return true;
        }
        convertTo(e.args[0], Type::integer);
        e.type = array->type;
        break;
      case Expr::ArrayOperation::bound: e.type = Type::integer; break;
      default:
        if (e.args.size() != 1) {
          diagnostics_.error(e.at, msg::argumentCount("Append", 1, e.args.size()));
          return true;
        }
        convertTo(e.args[0], elementValueType(*array));
        if (!statement) diagnostics_.error(e.at, msg::notAValue("Append"));
        break;
    }
    return true;
  }

  void call(Expr& e, bool statement) {
    if (arrayCall(e, statement)) return;
    for (ExprPtr& a : e.args) expression(a);
    if (MethodDecl* m = findMethod(e.name)) {
      e.method = m;
      if (e.args.size() != m->parameterTypes.size()) {
        diagnostics_.error(e.at, msg::argumentCount(m->name, m->parameterTypes.size(), e.args.size()));
        return;
      }
      for (size_t i = 0; i < e.args.size(); ++i) convertTo(e.args[i], m->parameterTypes[i]);
      e.type = m->returnType;
    } else {
      auto forms = findBuiltins(fold(e.name));
      if (forms.empty()) {
        diagnostics_.error(e.at, findLocal(e.name) ? msg::undefinedMethod(e.name) : msg::undefinedName(e.name));
        return;
      }
      const Builtin* chosen = nullptr;
      for (const Builtin* b : forms)
        if (b->parameters.size() == e.args.size()) chosen = b;
      if (!chosen) {
        diagnostics_.error(e.at, forms.size() == 1
                                     ? msg::argumentCount(e.name, forms[0]->parameters.size(), e.args.size())
                                     : msg::noOverload(e.name, e.args.size()));
        return;
      }
      e.builtin = chosen;
      for (size_t i = 0; i < e.args.size(); ++i) convertTo(e.args[i], chosen->parameters[i]);
      e.type = chosen->result;
    }
    if (!statement && e.type == Type::none) {
      diagnostics_.error(e.at, msg::notAValue(e.name));
      e.method = nullptr;
      e.builtin = nullptr;
    }
  }

  void unary(Expr& e) {
    expression(e.args[0]);
    const Type t = e.args[0]->type;
    if (t == Type::none) return;
    if (e.name == "-" && numeric(t)) e.type = t;
    else if (e.name == "not" && (t == Type::boolean || t == Type::integer)) e.type = t;
    else diagnostics_.error(e.at, msg::unaryType(e.name == "not" ? "Not" : e.name, typeName(t)));
  }

  void binary(Expr& e) {
    expression(e.args[0]);
    expression(e.args[1]);
    const Type l = e.args[0]->type, r = e.args[1]->type;
    if (l == Type::none || r == Type::none) return;
    const std::string& op = e.name;
    auto both = [&](Type t) {
      convertTo(e.args[0], t);
      convertTo(e.args[1], t);
    };
    const Type wider = isFloat(l) || isFloat(r) ? Type::real : Type::integer;
    if (op == "+" && l == Type::string && r == Type::string) e.type = Type::string;
    else if (op == "&" && l == Type::string && r == Type::string) e.type = Type::string;
    else if ((op == "+" || op == "-" || op == "*") && numeric(l) && numeric(r)) {
      both(wider);
      e.type = wider;
    } else if ((op == "/" || op == "^") && numeric(l) && numeric(r)) {
      both(Type::real);
      e.type = Type::real;
    } else if ((op == "\\" || op == "mod") && numeric(l) && numeric(r)) {
      both(Type::integer);
      e.type = Type::integer;
    } else if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      if (numeric(l) && numeric(r)) both(wider);
      else if (!(l == r && (l == Type::string || ((l == Type::boolean || l == Type::color) && (op == "=" || op == "<>")))))
        return mismatch(e, l, r);
      e.type = Type::boolean;
    } else if ((op == "and" || op == "or" || op == "xor") && l == r && (l == Type::boolean || l == Type::integer)) {
      e.type = l;
    } else {
      mismatch(e, l, r);
    }
  }
  void mismatch(Expr& e, Type l, Type r) {
    std::string shown = e.name;
    if (shown == "and" || shown == "or" || shown == "xor" || shown == "mod") {
      shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
    }
    diagnostics_.error(e.at, msg::operatorTypes(shown, typeName(l), typeName(r)));
  }

  Project& project_;
  Diagnostics& diagnostics_;
  std::map<std::string, MethodDecl*> moduleMethods_;
  std::map<std::string, Local*> globals_;
  std::map<std::string, Local*> fields_;   // of the application class
  std::map<TypeDecl*, std::map<std::string, MethodDecl*>> classMethods_;
  TypeDecl* currentClass_ = nullptr;
  MethodDecl* method_ = nullptr;
  std::vector<std::map<std::string, Local*>> scopes_;
  std::vector<LoopScope> loops_;
  std::vector<Local*> subjects_;   // of the Select Case statements being checked
};

}  // namespace

CheckedProject checkProject(Project& project, Diagnostics& diagnostics) {
  return Checker(project, diagnostics).run();
}

}  // namespace kova::compiler
