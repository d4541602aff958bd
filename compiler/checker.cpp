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

// Object types show their class's name, or "Object" when no class is known; Type::none and any
// kind not listed read "no value". Used both for error messages and, at the end of the file, for
// the kind shown when a negated constant is not numeric.
std::string typeName(Type type, const TypeDecl* cls) {
  switch (type) {
    case Type::object: return cls ? cls->name : "Object";
    case Type::nil: return "Nil";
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

// Lowers each byte through unsigned char, so bytes above 127 never reach tolower as negative
// values. Every key of the checker's maps is folded this way, so "MyWin", "MYWIN" and "mywin" all
// meet under "mywin".
std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Integer and the float types take part in arithmetic. objectLike admits Nil beside objects, for
// Is, = and <>. isValue is every type but none, object and nil, which are the types a Variant
// boxes and unboxes.
bool numeric(Type t) { return t == Type::integer || isFloat(t); }
bool objectLike(Type t) { return t == Type::object || t == Type::nil; }
bool isValue(Type t) { return t != Type::none && t != Type::object && t != Type::nil; }
// Compares with the engine's own spelling, not a folded name, so callers pass "Variant" and
// "Object" as findClass copied them from the engine table.
bool isEngineClass(const TypeDecl* cls, const char* name) { return cls && cls->engine && cls->name == name; }
bool isVariant(Type t, const TypeDecl* cls) { return t == Type::object && isEngineClass(cls, "Variant"); }

// Always gives at least one part: "a.b.c" gives {"a", "b", "c"}, "a..b" gives an empty middle
// part, and a name without dots gives itself alone.
std::vector<std::string> splitDots(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '.') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// A type as declared: a value type, or an object type with its class.
struct TypeRef {
  // A failed resolveType becomes this default through value_or(TypeRef{}), so a declaration with a
  // bad type name is typed none. Later uses of it then pass convertTo silently instead of
  // reporting again.
  Type type = Type::none;
  TypeDecl* cls = nullptr;
};

// Fills in types, classes, locals and chosen methods on the project's syntax tree in place. It
// also rewrites nodes: bare names into calls, casts or Me members, compound assignments into
// binaries, and property assignments into setter calls.
class Checker {
 public:
  Checker(Project& project, Diagnostics& diagnostics) : project_(project), diagnostics_(diagnostics) {}

  // collect must run first, because every body lookup uses the tables it fills. Overrides are
  // compared only when the declarations had no errors, so types left none by a bad name are not
  // reported twice as mismatches. Bodies are still checked after errors. currentClass_ is null for
  // modules, which turns off field and own-member lookup there.
  CheckedProject run() {
    CheckedProject result;
    collect(result);
    if (!diagnostics_.any()) checkOverrides();
    for (auto& type : project_.types) {
      currentClass_ = type->isClass ? type.get() : nullptr;
      for (auto& m : type->methods)
        if (!m->abstract) body(*m);
    }
    // Reported only when nothing else was, at a fixed position that belongs to no declaration.
    if (!result.applicationClass && !diagnostics_.any())
      diagnostics_.error(Position{0, 1, 1}, msg::noApplicationClass());
    return result;
  }

 private:
  // ---- declarations
  std::optional<TypeRef> resolveType(const std::string& name, Position at, bool report = true) {
    // The six value type names win over classes, so a class named "String" could never be named as
    // a type. report=false lets a caller probe without an error; the result is then nullopt.
    const std::string lower = fold(name);
    if (lower == "integer") return TypeRef{Type::integer};
    if (lower == "boolean") return TypeRef{Type::boolean};
    if (lower == "double") return TypeRef{Type::real};
    if (lower == "single") return TypeRef{Type::single};
    if (lower == "color") return TypeRef{Type::color};
    if (lower == "string") return TypeRef{Type::string};
    // Reaching an engine class here also builds it on the spot (see findClass).
    if (TypeDecl* cls = findClass(lower)) return TypeRef{Type::object, cls};
    if (report) diagnostics_.error(at, msg::undefinedType(name));
    return std::nullopt;
  }

  static bool engineClassName(const std::string& lower) { return findEngineClass(lower) != nullptr; }
  // Looks in classes_ first. An engine class is built on its first mention as an engine TypeDecl
  // owned by project_.engineClasses, and then its superclass is found by recursion up superName
  // until a root class, whose superName is null.
  TypeDecl* findClass(const std::string& lower) {
    auto it = classes_.find(lower);
    if (it != classes_.end()) return it->second;
    const EngineClass* engine = findEngineClass(lower);
    if (!engine) return nullptr;
    auto cls = std::make_unique<TypeDecl>();
    cls->isClass = true;
    cls->engine = true;
    cls->name = engine->name;
    TypeDecl* raw = cls.get();
    project_.engineClasses.push_back(std::move(cls));
    // Recorded before the superclass recursion, so any later lookup of this name finds this
    // TypeDecl instead of building a second one.
    classes_[lower] = raw;
    if (engine->superName) raw->super = findClass(fold(engine->superName));
    return raw;
  }

  void collect(CheckedProject& result) {
    // Class names first, so that any declaration may name any class.
    for (auto& type : project_.types) {
      if (!type->isClass) continue;
      const std::string lower = fold(type->name);
      // A program class may reuse neither an engine class name nor another program class name,
      // compared folded; the first declaration keeps the name and later ones are only reported.
      if (classes_.count(lower) || engineClassName(lower)) diagnostics_.error(type->at, msg::duplicate(type->name));
      else classes_[lower] = type.get();
    }
    // Second pass, over non-interface classes only: their interfaces and superclass. Interfaces
    // and modules keep a null super.
    for (auto& type : project_.types) {
      if (!type->isClass || type->isInterface) continue;
      // interfaceNames and interfaceAt are parallel, so the i-th position belongs to the i-th
      // name.
      for (size_t i = 0; i < type->interfaceNames.size(); ++i) {
        TypeDecl* iface = findClass(fold(type->interfaceNames[i]));
        if (!iface || !iface->isInterface) diagnostics_.error(type->interfaceAt[i], msg::notAnInterface(type->interfaceNames[i]));
        else type->interfaces.push_back(iface);
      }
      const std::string super = fold(type->superName);
      // A class deriving from Application is the program's application class, and only one is
      // allowed. Its super stays null, so walks up its chain end at it and engineBase finds no
      // engine class for it.
      if (super == "application") {
        type->isApplication = true;
        if (result.applicationClass) diagnostics_.error(type->at, msg::twoApplicationClasses());
        else result.applicationClass = type.get();
      } else if (super.empty() || super == "object") {
        type->super = findClass("object");
      } else {
        TypeDecl* cls = findClass(super);
        if (!cls) diagnostics_.error(type->superAt, msg::unknownSuperclass(type->superName));
        else if (cls->isApplication) diagnostics_.error(type->superAt, msg::cannotCreate(type->superName));
        // An unknown superclass falls back to Object, which keeps classMethod and classField walks
        // meaningful after the error.
        type->super = cls ? cls : findClass("object");
      }
    }
    for (auto& type : project_.types) {
      if (!type->isClass || type->isInterface) continue;
      const TypeDecl* cls = type->super;
      // Follows at most project_.types.size()+1 links. A chain still going after that is reported
      // as a cycle. Example: with two types where A derives from B and B from A, cls is still
      // non-null after three steps. The class is then reset to derive from Object, so no later
      // walk loops.
      for (size_t steps = 0; cls && steps <= project_.types.size(); ++steps) cls = cls->super;
      if (cls) {
        diagnostics_.error(type->at, msg::inheritanceCycle(type->name));
        type->super = findClass("object");
      }
    }
    // Fourth pass: variables, then methods. All modules share one method table, while each class
    // gets its own, created here even when it is empty. Module methods also clash with module
    // variables; global() makes the same check in the other direction, so the order of
    // declarations does not matter.
    for (auto& type : project_.types) {
      auto& table = type->isClass ? classMethods_[type.get()] : moduleMethods_;
      for (StmtPtr& v : type->variables) global(*v, type->isClass ? type.get() : nullptr);
      for (auto& m : type->methods) {
        const std::string lower = fold(m->name);
        m->owner = type.get();
        if (table.count(lower) || (!type->isClass && globals_.count(lower)))
          diagnostics_.error(m->at, msg::duplicate(m->name));
        else table[lower] = m.get();
        // Each parameter adds exactly one entry to each of three parallel vectors, even when its
        // type fails (none, null). This keeps their lengths equal to parameters.size(), which
        // methodArguments and body index by position.
        for (const Parameter& p : m->parameters) {
          auto t = resolveType(p.typeName, p.typeAt).value_or(TypeRef{});
          m->parameterTypes.push_back(t.type);
          m->parameterClasses.push_back(t.cls);
          m->parameterDimensions.push_back(p.dimensions);
        }
        if (m->isFunction) {
          auto t = resolveType(m->returnTypeName, m->returnTypeAt).value_or(TypeRef{});
          m->returnType = t.type;
          m->returnClass = t.cls;
        }
        if (!type->isClass) continue;
        if (type->isInterface) {
          // An interface method's slot is its 1-based place in the interface's declaration order,
          // taken from the address of its unique_ptr within the vector: the third method gets slot
          // 3.
          m->slot = int32_t(&m - &type->methods[0]) + 1;
          continue;
        }
        // Constructor and Destructor, in any case, become the class's special methods. They still
        // sit in the method table, but calls by name and member calls reject them.
        if (lower == "constructor" || lower == "destructor") {
          if (m->isFunction) diagnostics_.error(m->at, msg::constructorIsSub(m->name));
          if (lower == "destructor" && !m->parameters.empty()) diagnostics_.error(m->at, msg::destructorParameters());
          (lower == "constructor" ? type->constructor : type->destructor) = m.get();
        }
      }
    }
  }

  // A method of a subclass with the name of an inherited one replaces it
  // for every object of the subclass, so it must take and give the same.
  void checkOverrides() {
    // A class gives every method of the interfaces it names.
    for (auto& type : project_.types) {
      // For each method of each interface a class names, the class's own or inherited method of
      // that name must agree in parameter types, classes and dimensions, result type and class,
      // and Sub or Function. Otherwise one error is reported at the class for each method.
      for (const TypeDecl* iface : type->interfaces) {
        for (auto& wanted : iface->methods) {
          const MethodDecl* m = classMethod(type.get(), fold(wanted->name));
          if (!m || m->parameterTypes != wanted->parameterTypes || m->parameterClasses != wanted->parameterClasses ||
              m->parameterDimensions != wanted->parameterDimensions || m->returnType != wanted->returnType ||
              m->returnClass != wanted->returnClass || m->isFunction != wanted->isFunction)
            diagnostics_.error(type->at, msg::missingInterfaceMethod(type->name, iface->name, wanted->name));
        }
      }
    }
    // Each method except the class's own Constructor and Destructor is compared with the nearest
    // inherited method of that name. The comparison covers parameter types and classes, result
    // type, class and dimensions, and Sub or Function.
    for (auto& type : project_.types) {
      if (!type->isClass || !type->super) continue;
      for (auto& m : type->methods) {
        if (m.get() == type->constructor || m.get() == type->destructor) continue;
        const MethodDecl* inherited = classMethod(type->super, fold(m->name));
        if (!inherited) continue;
        if (inherited->parameterTypes != m->parameterTypes || inherited->parameterClasses != m->parameterClasses ||
            inherited->returnType != m->returnType || inherited->returnClass != m->returnClass ||
            inherited->returnDimensions != m->returnDimensions ||
            inherited->isFunction != m->isFunction)
          diagnostics_.error(m->at, msg::overrideMismatch(m->name));
      }
    }
  }

  // A method of `cls` or of its nearest ancestor that has one of that name.
  MethodDecl* classMethod(const TypeDecl* cls, const std::string& lower) {
    // Walks from cls up the super chain. Engine classes have no table and are skipped, and the
    // first table holding the name wins, so a subclass's method hides its parent's.
    for (; cls; cls = cls->super) {
      auto table = classMethods_.find(const_cast<TypeDecl*>(cls));
      if (table == classMethods_.end()) continue;
      auto it = table->second.find(lower);
      if (it != table->second.end()) return it->second;
    }
    return nullptr;
  }
  // The same walk as classMethod over field tables. The nearest class declaring the field wins.
  Local* classField(const TypeDecl* cls, const std::string& lower) {
    for (; cls; cls = cls->super) {
      auto table = classFields_.find(const_cast<TypeDecl*>(cls));
      if (table == classFields_.end()) continue;
      auto it = table->second.find(lower);
      if (it != table->second.end()) return it->second;
    }
    return nullptr;
  }
  // The nearest Constructor up the chain. A class without its own takes its parent's arguments in
  // New.
  const MethodDecl* constructorOf(const TypeDecl* cls) {
    for (; cls; cls = cls->super)
      if (cls->constructor) return cls->constructor;
    return nullptr;
  }

  // A module variable or constant: its type from its declaration or, for a
  // constant without one, from its literal.
  void global(Stmt& s, TypeDecl* owner) {
    // owner is null for a module variable or constant, which goes to globals_; otherwise it is a
    // field of that class. Module names also clash with module methods, while field names clash
    // only with fields of the same class.
    const bool field = owner != nullptr;
    const std::string lower = fold(s.name);
    auto& fields = classFields_[owner];
    if ((field ? fields.count(lower) : globals_.count(lower)) || (!field && moduleMethods_.count(lower))) {
      diagnostics_.error(s.at, msg::duplicate(s.name));
      return;
    }
    // Bounds must be integer literals, each optionally negated. Example: "(10, -1)" gives {10,
    // -1}. Anything else is reported, and the name is then left undeclared.
    std::vector<int32_t> bounds;
    if (!s.indexes.empty()) {
      for (const ExprPtr& bound : s.indexes) {
        const Expr* literal = bound.get();
        const bool negative = literal->kind == Expr::Kind::unary && literal->name == "-";
        if (negative) literal = literal->args[0].get();
        if (literal->kind != Expr::Kind::integer) {
          diagnostics_.error(bound->at, msg::arrayBound());
          return;
        }
        bounds.push_back(int32_t(negative ? -literal->integer : literal->integer));
      }
    }
    // Without a declared type, the type comes from the value below. If neither is there, nothing
    // is declared.
    std::optional<Type> type;
    TypeDecl* cls = nullptr;
    if (!s.typeName.empty()) {
      auto declared = resolveType(s.typeName, s.typeAt);
      if (declared) {
        type = declared->type;
        cls = declared->cls;
      }
    }
    // An initial value may only be a literal, possibly behind one unary minus. It is typed, and
    // then converted to the declared type. Example: "Const Pi = 3.14" is Double, and "Const N As
    // Single = 2" wraps 2 in a conversion to Single.
    if (s.value) {
      const Expr* literal = s.value.get();
      if (literal->kind == Expr::Kind::unary && literal->name == "-") literal = literal->args[0].get();
      if (literal->kind != Expr::Kind::integer && literal->kind != Expr::Kind::real &&
          literal->kind != Expr::Kind::text && literal->kind != Expr::Kind::boolean &&
          literal->kind != Expr::Kind::color) {
        diagnostics_.error(s.value->at, msg::constantValue());
        return;
      }
      // literal differs from s.value only when a minus was stripped. Negating text or a Boolean is
      // reported as a bad unary; a negated Color is reported as a Boolean.
      if (literal != s.value.get() && literal->kind != Expr::Kind::integer && literal->kind != Expr::Kind::real) {
        diagnostics_.error(s.value->at, msg::unaryType("-", typeName(literal->kind == Expr::Kind::text ? Type::string : Type::boolean)));
        return;
      }
      expression(s.value);
      if (!type) type = s.value->type;
      convertTo(s.value, *type, cls);
    }
    // A failed type name with no value leaves the name undeclared, so its uses later report it as
    // undefined.
    if (!type) return;
    auto local = std::make_unique<Local>();
    local->name = s.name;
    local->type = *type;
    local->global = !field;
    local->field = field;
    local->owner = owner;
    local->cls = cls;
    local->constant = s.constant;
    local->initial = s.value.get();
    local->array = !bounds.empty();
    local->dimensions = int32_t(bounds.size());
    local->fieldBounds = bounds;
    // An array given a value is reported but still declared, so its uses are still checked.
    if (local->array && s.value) diagnostics_.error(s.value->at, msg::notAssignable(s.name));
    s.local = local.get();
    // Fields are also listed on their class in declaration order. Ownership of the Local passes to
    // project_.fields or project_.globals.
    if (owner) owner->fields.push_back(local.get());
    (field ? fields : globals_)[lower] = local.get();
    (field ? project_.fields : project_.globals).push_back(std::move(local));
  }

  // ---- bodies
  struct LoopScope {
    std::string kind;   // "for", "while", "do"
  };

  // Resets the per-method state. The outer scope holds the parameters and the body opens another,
  // and declare searches all open scopes, so a Dim naming a parameter is a duplicate.
  void body(MethodDecl& m) {
    method_ = &m;
    scopes_.assign(1, {});
    loops_.clear();
    // declare may return null for a duplicate parameter name; that parameter then gets no array
    // flags.
    for (size_t i = 0; i < m.parameters.size(); ++i) {
      const Parameter& p = m.parameters[i];
      Local* local = declare(p.name, p.at, m.parameterTypes[i], m.parameterClasses[i]);
      if (!local) continue;
      local->parameter = true;
      local->array = p.dimensions > 0;
      local->dimensions = p.dimensions;
    }
    block(m.body);
    method_ = nullptr;
  }

  // Checks every open scope, not only the innermost, so a name cannot be hidden inside one method.
  // Fields and module variables are not checked, so a local may hide them. Returns null on a
  // duplicate, and callers must allow for that.
  Local* declare(const std::string& name, Position at, Type type, TypeDecl* cls = nullptr) {
    const std::string lower = fold(name);
    for (auto& scope : scopes_) {
      if (scope.count(lower)) {
        diagnostics_.error(at, msg::duplicate(name));
        return nullptr;
      }
    }
    Local* local = addLocal(lower, name, type);
    local->cls = cls;
    return local;
  }
  // The method owns every local. An empty folded name makes a hidden local: a slot that is never
  // entered in a scope, so no name can reach it.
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

  // Innermost scope outward, then the fields of the current class and its ancestors, then module
  // variables.
  Local* findLocal(const std::string& name) {
    const std::string lower = fold(name);
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      auto it = scope->find(lower);
      if (it != scope->end()) return it->second;
    }
    // Module methods have currentClass_ null, so they never see fields.
    if (currentClass_)
      if (Local* field = classField(currentClass_, lower)) return field;
    auto global = globals_.find(lower);
    return global != globals_.end() ? global->second : nullptr;
  }

  // The scope is popped after the block, so names declared inside an If branch or a loop body are
  // gone after it.
  void block(Block& statements) {
    scopes_.emplace_back();
    for (StmtPtr& s : statements) statement(*s);
    scopes_.pop_back();
  }

  void statement(Stmt& s) {
    switch (s.kind) {
      case Stmt::Kind::dim: {
        // A bad type name leaves type none, and the variable is still declared.
        const TypeRef type = resolveType(s.typeName, s.typeAt).value_or(TypeRef{});
        if (!s.indexes.empty()) {
          for (ExprPtr& bound : s.indexes) {
            expression(bound);
            convertTo(bound, Type::integer);
          }
          // The value may be an array a Function gives. It is checked before the variable is
          // declared, so it cannot name the variable.
          if (s.value) wantedArray(s.value);
          s.local = declare(s.name, s.at, type.type, type.cls);
          if (s.local) {
            s.local->array = true;
            s.local->dimensions = int32_t(s.indexes.size());
          }
          // Dim a() As T = F(): a takes the array F gives.
          if (s.value && s.local) {
            if (s.value->dimensions) arrayValue(s.value, *s.local);
            else if (s.value->type != Type::none) diagnostics_.error(s.value->at, msg::notAssignable(s.name));
          }
          break;
        }
        // The value is checked before declare, so in "Dim x As Integer = x" the right-hand x means
        // an outer variable, field or global.
        if (s.value) {
          expression(s.value);
          convertTo(s.value, type.type, type.cls);
        }
        s.local = declare(s.name, s.at, type.type, type.cls);
        break;
      }
      case Stmt::Kind::assign: {
        // A bare name in a class deriving from an engine class, naming a member of that class that
        // takes no arguments, becomes "Me.name". This only happens when no local, field, method or
        // setter has that name, so "Title = ..." sets the window's own property.
        if (s.indexes.empty() && isOwnEngineMember(s.name, 0)) s.name = "Me." + s.name;
        // A compound assignment's value is checked once its target is known.
        if (s.compound.empty() && s.indexes.empty() && !s.reread) wantedArray(s.value);
        else if (s.compound.empty()) expression(s.value);
        // a(i).f = v: s.target holds the expression for a(i), and s.name names the member f.
        if (s.reread) {
          // a(i).f = v: the object comes from an expression.
          expression(s.target);
          assignMemberOf(s, s.name);
          break;
        }
        if (s.name.find('.') != std::string::npos) {
          // The first findArray only probes, with no target. Once an array field is found, the
          // second call also builds the checked object path into s.target.
          Local* array = s.indexes.empty() ? nullptr : findArray(s.name, nullptr, s.at);
          if (!array || !array->array) {
            assignMember(s);
            break;
          }
          s.local = findArray(s.name, &s.target, s.at);
        } else {
          s.local = findLocal(s.name);
        }
        // A method whose folded name is the property's name followed by "=" is its setter. The
        // assignment becomes a call of it with Me as the object.
        if (!s.local && currentClass_)
          if (MethodDecl* setter = classMethod(currentClass_, fold(s.name) + "=")) {
            propertyValue(s);
            propertySet(s, *setter);
            break;
          }
        if (!s.local) {
          // A name that is a method or a global of the engine cannot be assigned; any other
          // unknown name is undefined.
          diagnostics_.error(s.at, isProjectOrEngineName(s.name) ? msg::notAssignable(s.name)
                                                                  : msg::undefinedName(s.name));
          break;
        }
        // A whole-array assignment from a Function result replaces the array and skips the
        // constant and element checks below.
        if (s.local->array && s.indexes.empty() && s.compound.empty() && s.value->dimensions) {
          arrayValue(s.value, *s.local);   // a = F(): the array F gives replaces a's
          break;
        }
        // Reported, but checking goes on, so errors in the value are still shown.
        if (s.local->constant || (s.local->array && s.indexes.empty())) diagnostics_.error(s.at, msg::notAssignable(s.name));
        if (!s.indexes.empty()) {
          for (ExprPtr& index : s.indexes) expression(index);
          if (!s.local->array) {
            diagnostics_.error(s.at, msg::notAnArray(s.name));
            break;
          }
          // Example: a(1, 2) = v on a one-dimensional array is reported with the expected count of
          // 1.
          if (int32_t(s.indexes.size()) != s.local->dimensions) {
            diagnostics_.error(s.at, msg::arrayIndexCount(s.local->dimensions));
            break;
          }
          for (ExprPtr& index : s.indexes) convertTo(index, Type::integer);
          // Elements of a Single array are given a Double (see elementValueType).
          assignedValue(s, elementValueType(*s.local));
          break;
        }
        assignedValue(s, s.local->type);
        break;
      }
      case Stmt::Kind::call:
        call(*s.value, true);
        break;
      // ReDim bounds may be any Integer expressions. Their number must equal the array's declared
      // dimensions, and the element type stays as declared.
      case Stmt::Kind::redim: {
        for (ExprPtr& bound : s.indexes) {
          expression(bound);
          convertTo(bound, Type::integer);
        }
        s.local = findLocal(s.name);
        if (!s.local) diagnostics_.error(s.at, msg::undefinedName(s.name));
        else if (!s.local->array) diagnostics_.error(s.at, msg::notAnArray(s.name));
        else if (int32_t(s.indexes.size()) != s.local->dimensions) diagnostics_.error(s.at, msg::arrayIndexCount(s.local->dimensions));
        break;
      }
      case Stmt::Kind::forEach: forEach(s); break;
      case Stmt::Kind::ifElse:
        for (ExprPtr& c : s.conditions) condition(c);
        for (Block& b : s.bodies) block(b);
        break;
      // The subject is evaluated once into a hidden local. Each Case condition is built around a
      // name node with no name, which anyExpression reads from subjects_.back(). The subject is
      // popped before the bodies are checked, so a Select Case nested in a body pushes its own.
      case Stmt::Kind::selectCase: {
        expression(s.value);
        s.local = hidden(s.value->type);
        subjects_.push_back(s.local);
        for (ExprPtr& c : s.conditions) condition(c);
        subjects_.pop_back();
        for (Block& b : s.bodies) block(b);
        break;
      }
      // A Catch with no class, or one naming RuntimeException, catches everything, so any Catch
      // after it is reported. Each Catch opens its own scope for its variable, typed as the caught
      // class, or RuntimeException when there is none.
      case Stmt::Kind::tryCatch: {
        block(s.body);
        bool caughtAll = false;
        for (size_t i = 0; i < s.bodies.size(); ++i) {
          if (caughtAll) diagnostics_.error(s.catchAt[i], msg::catchAfterCatchAll());
          if (s.catchClasses[i].empty() || fold(s.catchClasses[i]) == "runtimeexception") caughtAll = true;
          // catchTypes and catchLocals gain one entry for each Catch, null where there is no class
          // or no variable, so they stay parallel to bodies and catchAt.
          TypeDecl* cls = s.catchClasses[i].empty() ? nullptr : exceptionClass(s.catchClasses[i], s.catchAt[i]);
          s.catchTypes.push_back(cls);
          scopes_.emplace_back();
          Local* local = nullptr;
          if (!s.catchNames[i].empty())
            local = declare(s.catchNames[i], s.catchAt[i], Type::object, cls ? cls : findClass("runtimeexception"));
          s.catchLocals.push_back(local);
          block(s.bodies[i]);
          scopes_.pop_back();
        }
        break;
      }
      // Only an object of a class deriving from RuntimeException may be raised. Nil (type nil) and
      // values are reported.
      case Stmt::Kind::raise:
        expression(s.value);
        if (s.value->type != Type::none && (s.value->type != Type::object || !isException(s.value->cls)))
          diagnostics_.error(s.value->at, msg::typeMismatch("an exception", typeName(s.value->type, s.value->cls)));
        break;
      case Stmt::Kind::whileLoop:
        condition(s.conditions[0]);
        loop("while", s.body);
        break;
      case Stmt::Kind::doLoop:
        if (s.value) condition(s.value);
        loop("do", s.body);
        break;
      // Start, limit and step are checked before the counter is declared, so they cannot use a
      // counter declared by "For i As Integer". That counter lives in a scope popped after the
      // loop.
      case Stmt::Kind::forLoop: {
        expression(s.value);
        expression(s.limit);
        if (s.step) expression(s.step);
        scopes_.emplace_back();
        if (!s.typeName.empty()) {
          auto type = resolveType(s.typeName, s.typeAt);
          s.local = declare(s.name, s.at, type.value_or(TypeRef{}).type);
        } else {
          s.local = findLocal(s.name);
          if (!s.local) diagnostics_.error(s.at, msg::undefinedName(s.name));
        }
        // The counter must be an Integer local. A global, a field, an array or another type is
        // reported and s.local is cleared, but the loop body is still checked.
        if (s.local && ((s.local->type != Type::integer && s.local->type != Type::none) || s.local->global || s.local->field || s.local->array)) {
          diagnostics_.error(s.at, msg::forCounter());
          s.local = nullptr;
        }
        convertTo(s.value, Type::integer);
        convertTo(s.limit, Type::integer);
        if (s.step) convertTo(s.step, Type::integer);
        // Hidden slots that hold the limit and the step once they are evaluated.
        s.limitLocal = hidden(Type::integer);
        s.stepLocal = hidden(Type::integer);
        loop("for", s.body);
        scopes_.pop_back();
        break;
      }
      // A Return in a Function that gives an array goes to returnArray. A value in a Sub and a
      // missing value in a Function are reported.
      case Stmt::Kind::ret:
        if (s.value && method_->returnDimensions) {
          returnArray(s);
        } else if (s.value) {
          expression(s.value);
          if (!method_->isFunction) diagnostics_.error(s.value->at, msg::returnValueInSub());
          else convertTo(s.value, method_->returnType, method_->returnClass);
        } else if (method_->isFunction) {
          diagnostics_.error(s.at, msg::returnValueMissing());
        }
        break;
      // A bare Continue needs any enclosing loop; "Continue For" needs a for loop (For Each counts
      // too). Example: a name of "while" shows as "While" in the message.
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
        // Exit Sub is allowed only in a Sub and Exit Function only in a Function. Exit For, Exit
        // While and Exit Do need an enclosing loop of that kind, and a bare Exit is taken as it
        // is.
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

  // Return in a Function that gives an array: a local array of the method,
  // which then belongs to the caller, or the array another Function gives.
  void returnArray(Stmt& s) {
    // Describes the Function's array under the method's name, for arrayValue's comparison and its
    // message.
    Local result;
    result.name = method_->name;
    result.type = method_->returnType;
    result.cls = method_->returnClass;
    result.dimensions = method_->returnDimensions;
    if (s.value->kind == Expr::Kind::name && !s.value->name.empty()) {
      Local* local = findLocal(s.value->name);
      if (local && local->array) {
        // Only an array local of the method itself may be returned by name. Parameters, fields and
        // module arrays are reported.
        if (local->parameter || local->field || local->global) {
          diagnostics_.error(s.value->at, msg::arrayReturn(s.value->name));
          return;
        }
        s.value->wholeArray = true;
        s.value->local = local;
        s.value->type = local->type;
        s.value->cls = local->cls;
        s.value->dimensions = local->dimensions;
        arrayValue(s.value, result);
        // The node now names the array through wholeArray and local. Its dimensions go back to
        // zero, so only a Function's result carries dimensions.
        s.value->dimensions = 0;
        return;
      }
    }
    // Anything else must be a call that gives an array of the same element type and dimensions.
    wantedArray(s.value);
    if (s.value->type != Type::none && !s.value->dimensions) {
      diagnostics_.error(s.value->at, msg::typeMismatch("an array", typeName(s.value->type, s.value->cls)));
      return;
    }
    arrayValue(s.value, result);
  }

  // Gives the engine's spelling of an exception class name.
  // A class of the engine's or the program's that derives from RuntimeException.
  TypeDecl* exceptionClass(const std::string& name, Position at) {
    // An unknown name or a class that is not an exception is reported and gives null, so the Catch
    // variable is then typed RuntimeException.
    TypeDecl* cls = findClass(fold(name));
    if (cls && isException(cls)) return cls;
    diagnostics_.error(at, msg::unknownException(name));
    return nullptr;
  }
  bool isException(const TypeDecl* cls) {
    // Asking for RuntimeException builds that engine class on first use. Walks up from cls to find
    // it.
    const TypeDecl* root = findClass("runtimeexception");
    for (; cls; cls = cls->super)
      if (cls == root) return true;
    return false;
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

  // Methods of the current class and its ancestors come before module methods, so a class method
  // hides a module one of the same name.
  MethodDecl* findMethod(const std::string& name) {
    const std::string lower = fold(name);
    if (currentClass_)
      if (MethodDecl* m = classMethod(currentClass_, lower)) return m;
    auto it = moduleMethods_.find(lower);
    return it != moduleMethods_.end() ? it->second : nullptr;
  }

  // Makes `e` of type `wanted`, wrapping it in a conversion where the
  // language converts implicitly; reports a mismatch otherwise.
  void convertTo(ExprPtr& e, Type wanted, const TypeDecl* wantedClass = nullptr) {
    // none on either side means an earlier error, or a place with no type to want, so nothing more
    // is reported.
    if (e->type == Type::none || wanted == Type::none) return;
    if (e->dimensions) {
      diagnostics_.error(e->at, msg::arrayResult(e->name));
      e->type = Type::none;
      return;
    }
    // A Variant boxes any value (also where any object is taken) and any
    // other object; it unboxes into any value, and into any object by a cast.
    const bool box = (isVariant(wanted, wantedClass) && !objectLike(e->type)) ||
                     (isEngineClass(wantedClass, "Object") && wanted == Type::object && isValue(e->type)) ||
                     (isVariant(wanted, wantedClass) && e->type == Type::object && !isVariant(e->type, e->cls));
    // A Variant never unboxes into another Variant or into plain Object; there it stays as it is.
    const bool unbox = isVariant(e->type, e->cls) && (isValue(wanted) || (wanted == Type::object && !isEngineClass(wantedClass, "Object") &&
                                                                           !isVariant(wanted, wantedClass)));
    if (box || unbox) {
      auto c = std::make_unique<Expr>(Expr::Kind::convert, e->at);
      c->type = wanted;
      c->cls = box ? findClass("variant") : const_cast<TypeDecl*>(wantedClass);
      if (box) c->type = Type::object;
      c->args.push_back(std::move(e));
      e = std::move(c);
      return;
    }
    // An object is accepted for its class, any subclass, or an interface it names (see
    // derivesFrom). Values and objects of other classes are reported.
    if (wanted == Type::object) {
      // Nil, and any object of the class or of a subclass, need no conversion.
      if (e->type == Type::nil || (e->type == Type::object && derivesFrom(e->cls, wantedClass))) return;
      diagnostics_.error(e->at, msg::typeMismatch(typeName(wanted, wantedClass), typeName(e->type, e->cls)));
      e->type = Type::none;
      return;
    }
    if (e->type == wanted) return;
    // Numeric types convert both ways implicitly: Double to Integer as well as Integer to Double.
    if (numeric(e->type) && numeric(wanted)) {
      auto c = std::make_unique<Expr>(Expr::Kind::convert, e->at);
      c->type = wanted;
      c->args.push_back(std::move(e));
      e = std::move(c);
      return;
    }
    diagnostics_.error(e->at, msg::typeMismatch(typeName(wanted), typeName(e->type, e->cls)));
    e->type = Type::none;
  }

  // An array a Function gives goes only where arrayWanted_ points: into an
  // array variable or a Return of an array Function.
  void expression(ExprPtr& e) {
    // Only the node arrayWanted_ points at may be an array result. Any other Function array result
    // is reported and typed none, so no further error follows from it.
    anyExpression(e);
    if (e->dimensions && e.get() != arrayWanted_ && e->type != Type::none) {
      diagnostics_.error(e->at, msg::arrayResult(e->name));
      e->type = Type::none;
    }
  }
  void wantedArray(ExprPtr& e) {
    // Saves and restores the outer pointer, so nested wanted arrays (arguments inside a wanted
    // call) each get their turn.
    const Expr* outer = arrayWanted_;
    arrayWanted_ = e.get();
    expression(e);
    arrayWanted_ = outer;
  }
  // The array a whole-array assignment or Return takes: a Function's array
  // of the same element type and dimensions.
  void arrayValue(ExprPtr& e, const Local& array) {
    // Element type, class and dimensions must match exactly; no element conversion is made.
    // Example: F giving Double() into Dim a(0) As Integer is reported.
    if (e->type == Type::none) return;
    if (e->dimensions != array.dimensions || e->type != array.type || e->cls != array.cls) {
      diagnostics_.error(e->at, msg::typeMismatch("an array like " + msg::q(array.name), typeName(e->type, e->cls)));
      e->type = Type::none;
    }
  }
  // Sets e->type and e->cls on every path. On an error it leaves type none, and expression then
  // reports nothing more about the node.
  void anyExpression(ExprPtr& e) {
    switch (e->kind) {
      case Expr::Kind::integer: e->type = Type::integer; return;
      case Expr::Kind::real: e->type = Type::real; return;
      case Expr::Kind::text: e->type = Type::string; return;
      case Expr::Kind::boolean: e->type = Type::boolean; return;
      case Expr::Kind::color: e->type = Type::color; return;
      case Expr::Kind::nil: e->type = Type::nil; return;
      // Conversion, Me and cast nodes are built already typed, so checking one again changes
      // nothing.
      case Expr::Kind::convert:
      case Expr::Kind::self: return;
      case Expr::Kind::member:
        expression(e->target);
        return member(e);
      case Expr::Kind::create: return create(*e);
      case Expr::Kind::isa: return isa(*e);
      case Expr::Kind::cast: return;
      case Expr::Kind::name: {
        // The subject of the Select Case being tested.
        if (e->name.empty()) {
          e->local = subjects_.back();
          e->type = e->local->type;
          e->cls = e->local->cls;
          return;
        }
        // A dotted name that is not itself the name of a global is split into an object path.
        if (e->name.find('.') != std::string::npos && findBuiltins(fold(e->name)).empty()) return dotted(e);
        if (isSelf(e->name)) return self(*e);
        // Inside a class, its own methods and its engine members come before locals of outer
        // classes and before module names.
        if (ownMember(*e, false)) return;
        e->local = findLocal(e->name);
        if (e->local) {
          if (e->local->array) {
            diagnostics_.error(e->at, msg::arrayNeedsIndex(e->name));
            return;
          }
          e->type = e->local->type;
          e->cls = e->local->cls;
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

  // The variable a name stands for, or for x.name the array field of the
  // object x (a variable or Me; `target` then gets x when asked for).
  Local* findArray(const std::string& name, ExprPtr* target, Position at) {
    // Only two-part names are array fields: x.name, where x is Me or Self or a non-array object
    // variable. Engine classes have no array fields, so they give null.
    if (name.find('.') == std::string::npos) return findLocal(name);
    const std::vector<std::string> parts = splitDots(name);
    if (parts.size() != 2) return nullptr;
    const TypeDecl* cls = nullptr;
    if (isSelf(parts[0])) {
      cls = currentClass_;
    } else if (const Local* head = findLocal(parts[0]); head && !head->array && head->type == Type::object) {
      cls = head->cls;
    }
    if (!cls || cls->engine) return nullptr;
    Local* field = classField(cls, fold(parts[1]));
    if (!field || !field->array) return nullptr;
    if (target) *target = objectPath(parts, 1, at);
    return field;
  }

  // a(i, ...), UBound(a) and a.Append(v), a.Insert(i, v), a.Remove(i),
  // a.Sort on an array; false when `e` is none of them.
  bool arrayCall(Expr& e, bool statement) {
    // The operation map is keyed by folded name, while `operation` keeps the spelling as written,
    // for messages.
    static const std::map<std::string, Expr::ArrayOperation> operations = {
        {"append", Expr::ArrayOperation::append},
        {"insert", Expr::ArrayOperation::insert},
        {"remove", Expr::ArrayOperation::remove},
        {"sort", Expr::ArrayOperation::sort}};
    const std::string lower = fold(e.name);
    Local* array = nullptr;
    std::string operation;
    // The probe without a target comes first; the second call fills e.target with the object path
    // when the array is a field.
    if (Local* local = findArray(e.name, nullptr, e.at); local && local->array) {
      array = findArray(e.name, &e.target, e.at);
      e.arrayOperation = Expr::ArrayOperation::read;
    } else if (lower == "ubound" && e.args.size() == 1 && e.args[0]->kind == Expr::Kind::name) {
      Local* local = findArray(e.args[0]->name, nullptr, e.at);
      if (!local || !local->array) return false;
      array = findArray(e.args[0]->name, &e.target, e.at);
      e.arrayOperation = Expr::ArrayOperation::bound;
      e.args.clear();
    } else if (lower == "ubound" && e.args.size() == 1 && e.args[0]->kind == Expr::Kind::call) {
      // UBound(F()): the array F gives, held by a hidden variable while
      // its bound is read and disposed then.
      wantedArray(e.args[0]);
      const Expr& value = *e.args[0];
      if (value.dimensions) {
        Local* held = hidden(value.type);
        held->cls = value.cls;
        held->array = true;
        held->dimensions = value.dimensions;
        e.local = held;
        e.cls = held->cls;
        e.arrayOperation = Expr::ArrayOperation::bound;
        e.type = Type::integer;
      } else if (value.type != Type::none) {
        diagnostics_.error(value.at, msg::typeMismatch("an array", typeName(value.type, value.cls)));
      }
      return true;
    } else if (const size_t dot = lower.rfind('.'); dot != std::string::npos && operations.count(lower.substr(dot + 1))) {
      // Example: for "list.Append", "list" is looked up. An object variable there means a method
      // of the object, which is left to the caller. Any other non-array is reported.
      Local* local = findArray(e.name.substr(0, dot), nullptr, e.at);
      if (!local) return false;
      operation = e.name.substr(dot + 1);
      if (!local->array) {
        // Returning false lets call() go on to the object's own methods.
        if (local->type == Type::object) return false;   // a method of an object
        diagnostics_.error(e.at, msg::notAnArray(e.name.substr(0, dot)));
        return true;
      }
      array = findArray(e.name.substr(0, dot), &e.target, e.at);
      e.arrayOperation = operations.at(fold(operation));
    } else {
      return false;
    }
    e.local = array;
    e.cls = array->cls;
    for (ExprPtr& a : e.args) expression(a);
    const auto oneDimension = [&] {
      if (array->dimensions == 1) return true;
      diagnostics_.error(e.at, msg::arrayOperation(operation));
      return false;
    };
    // The arguments an operation takes: the index first for Insert and Remove.
    const auto takes = [&](size_t count) {
      if (e.args.size() == count) return true;
      diagnostics_.error(e.at, msg::argumentCount(operation, count, e.args.size()));
      return false;
    };
    // Reading an element gives the array's own type, so a Single array's element reads as Single
    // even though it is given a Double.
    switch (e.arrayOperation) {
      case Expr::ArrayOperation::read:
        if (int32_t(e.args.size()) != array->dimensions) {
          diagnostics_.error(e.at, msg::arrayIndexCount(array->dimensions));
          return true;
        }
        for (ExprPtr& index : e.args) convertTo(index, Type::integer);
        e.type = array->type;
        return true;
      case Expr::ArrayOperation::bound: e.type = Type::integer; return true;
      case Expr::ArrayOperation::append:
        if (!oneDimension() || !takes(1)) return true;
        convertTo(e.args[0], elementValueType(*array), array->cls);
        break;
      case Expr::ArrayOperation::insert:
        if (!oneDimension() || !takes(2)) return true;
        convertTo(e.args[0], Type::integer);
        convertTo(e.args[1], elementValueType(*array), array->cls);
        break;
      case Expr::ArrayOperation::remove:
        if (!oneDimension() || !takes(1)) return true;
        convertTo(e.args[0], Type::integer);
        break;
      default:
        if (!oneDimension() || !takes(0)) return true;
        // Object arrays cannot be sorted; the error names the element class.
        if (array->type == Type::object) diagnostics_.error(e.at, msg::notSortable(typeName(array->type, array->cls)));
        break;
    }
    // Append, Insert, Remove and Sort give no value, so they stand only as statements.
    if (!statement) diagnostics_.error(e.at, msg::notAValue(operation));
    return true;
  }

  // Checks a call's arguments; a bare array name is passed whole, for an
  // array parameter.
  void arguments(Expr& e) {
    // A bare name that is an array local, field or global is passed whole and marked wholeArray,
    // with no expression check. Any other argument is checked, and it may be an array a Function
    // gives.
    for (ExprPtr& a : e.args) {
      if (a->kind == Expr::Kind::name && !a->name.empty()) {
        Local* local = findLocal(a->name);
        if (local && local->array) {
          a->wholeArray = true;
          a->local = local;
          a->type = local->type;
          a->cls = local->cls;
          continue;
        }
      }
      wantedArray(a);   // an array a Function gives: checked against its parameter
    }
  }
  // Whole arrays go only to array parameters of their element type and dimensions.
  bool arrayArguments(Expr& e, const std::vector<int32_t>* dimensions, const MethodDecl* m) {
    // dimensions is null for globals and engine members, so any array argument to them is an
    // error. Example: a two-dimensional Integer array passed to a parameter declared with one
    // dimension is reported as arrayArgument.
    bool ok = true;
    for (size_t i = 0; i < e.args.size(); ++i) {
      const Expr& a = *e.args[i];
      // Arguments beyond the declared parameters count as scalars here; their number is checked
      // elsewhere.
      const int32_t wanted = dimensions && i < dimensions->size() ? (*dimensions)[i] : 0;
      const bool array = a.wholeArray || a.dimensions;
      if (a.type == Type::none || (!array && !wanted)) continue;
      if (!array) {
        diagnostics_.error(a.at, msg::typeMismatch("an array", typeName(a.type, a.cls)));
      } else if (!wanted) {
        diagnostics_.error(a.at, a.dimensions ? msg::arrayResult(a.name) : msg::arrayNeedsIndex(a.name));
      } else if ((a.wholeArray ? a.local->dimensions : a.dimensions) != wanted || a.type != m->parameterTypes[i] ||
                 a.cls != m->parameterClasses[i]) {
        diagnostics_.error(a.at, msg::arrayArgument(a.name));
      } else {
        continue;
      }
      ok = false;
    }
    return ok;
  }

  // For Each element In array: the element variable takes each element in turn.
  void forEach(Stmt& s) {
    // One scope for the whole loop, so an element variable declared with As ends with the loop.
    scopes_.emplace_back();
    Local* array = nullptr;
    if (s.value->kind == Expr::Kind::name) array = findArray(s.value->name, nullptr, s.value->at);
    if (array && array->array) findArray(s.value->name, &s.value->target, s.value->at);
    if (!array || !array->array) {
      // For Each x In F(): the array F gives, held by a hidden variable
      // until the loop runs again or the method ends.
      wantedArray(s.value);
      array = nullptr;
      // A Function's array result must be one-dimensional; it is held in a hidden local recorded
      // in s.current.
      if (s.value->dimensions > 1) {
        diagnostics_.error(s.value->at, msg::arrayOperation("For Each"));
      } else if (s.value->dimensions) {
        s.current = array = hidden(s.value->type);
        array->cls = s.value->cls;
        array->array = true;
        array->dimensions = 1;
      } else if (s.value->type != Type::none) {
        diagnostics_.error(s.value->at, msg::notAnArray(s.value->name));
      }
    } else if (array->dimensions != 1) {
      diagnostics_.error(s.value->at, msg::arrayOperation("For Each"));
      array = nullptr;
    } else {
      s.value->local = array;
      s.value->wholeArray = true;
      s.value->type = array->type;
      s.value->cls = array->cls;
    }
    // The element variable is either declared here with As, or an existing variable.
    if (!s.typeName.empty()) {
      const TypeRef type = resolveType(s.typeName, s.typeAt).value_or(TypeRef{});
      s.local = declare(s.name, s.at, type.type, type.cls);
    } else {
      s.local = findLocal(s.name);
      if (!s.local) diagnostics_.error(s.at, msg::undefinedName(s.name));
    }
    // The element variable must be a non-array, non-constant variable of the element's exact value
    // type, or an object class the element class derives from.
    if (s.local && array && s.local->type != Type::none && array->type != Type::none) {
      const bool fits = s.local->array == false && !s.local->constant &&
                        (s.local->type == Type::object ? array->type == Type::object && derivesFrom(array->cls, s.local->cls)
                                                       : s.local->type == array->type);
      if (!fits) diagnostics_.error(s.at, msg::typeMismatch(typeName(array->type, array->cls), typeName(s.local->type, s.local->cls)));
    }
    // A hidden Integer for the position. The loop registers as "for", so Exit For and Continue For
    // apply to it.
    s.limitLocal = hidden(Type::integer);
    loop("for", s.body);
    scopes_.pop_back();
  }

  // ---- objects
  static bool isSelf(const std::string& name) {
    // Me and Self, in any case, both name the current object.
    const std::string lower = fold(name);
    return lower == "me" || lower == "self";
  }
  void self(Expr& e) {
    if (!currentClass_) {
      diagnostics_.error(e.at, msg::selfOutsideClass(e.name));
      return;
    }
    e.kind = Expr::Kind::self;
    e.type = Type::object;
    e.cls = currentClass_;
  }

  // a.b.c read as the member c of the member b of a.
  void dotted(ExprPtr& e) {
    // The node's contents are replaced by the built path, so the caller's pointer now holds the
    // member c of the member b of a.
    const std::vector<std::string> parts = splitDots(e->name);
    ExprPtr path = objectPath(parts, parts.size(), e->at);
    *e = std::move(*path);
  }
  // The first `count` parts of a dotted name as a checked expression.
  ExprPtr objectPath(const std::vector<std::string>& parts, size_t count, Position at) {
    // The head is checked as an ordinary name, so it may be a local, a field, Me, a call without
    // arguments or an own member.
    auto head = std::make_unique<Expr>(Expr::Kind::name, at);
    head->name = parts[0];
    expression(head);
    for (size_t i = 1; i < count; ++i) {
      auto next = std::make_unique<Expr>(Expr::Kind::member, at);
      next->name = parts[i];
      next->target = std::move(head);
      member(next);
      head = std::move(next);
    }
    return head;
  }
  // target.name, its target checked: a field, or a method called without arguments.
  void member(ExprPtr& e) {
    // Members of an engine class are read as engine calls with no arguments, such as a property.
    if (!objectTarget(*e)) return;
    if (e->target->cls->engine) {
      e->kind = Expr::Kind::call;
      return engineCall(*e, false);
    }
    // Fields come before methods of the same name; an array field must be indexed.
    if (Local* field = classField(e->target->cls, fold(e->name))) {
      if (field->array) {
        diagnostics_.error(e->at, msg::arrayNeedsIndex(e->name));
        return;
      }
      e->kind = Expr::Kind::member;
      e->local = field;
      e->type = field->type;
      e->cls = field->cls;
      return;
    }
    e->kind = Expr::Kind::call;
    methodCall(*e, false);
  }
  // A class of the program that derives from an engine class (a window, a
  // control) reaches the engine's members it does not declare itself.
  static const TypeDecl* engineBase(const TypeDecl* cls) {
    while (cls && !cls->engine) cls = cls->super;
    // The first engine class at or above cls, or null when the chain has none (an interface, or
    // the application class, whose super is null).
    return cls;
  }
  bool inheritsEngineMember(const TypeDecl* cls, const std::string& name) {
    // True only for a program class that declares no field, method or setter of this name anywhere
    // up its chain while its engine base has such a member; the program's own declarations win
    // over the engine's.
    const TypeDecl* base = engineBase(cls);
    return base && !cls->engine && !classField(cls, fold(name)) && !classMethod(cls, fold(name)) &&
           !classMethod(cls, fold(name) + "=") && !findEngineMembers(fold(base->name), fold(name)).empty();
  }
  // Inside a class a name that is no local or field is first the class's
  // own: its method, or (with that many arguments) a member of the engine
  // class it derives from, such as a window's Title or Close; module
  // variables and engine globals of the same name come after.
  bool isOwnEngineMember(const std::string& name, size_t arguments) {
    // Dotted names, locals and the class's own declarations are never taken as engine members.
    if (!currentClass_ || name.find('.') != std::string::npos || isScopeLocal(name) ||
        !inheritsEngineMember(currentClass_, name))
      return false;
    // The number of arguments picks the form. Example: for a window, "Close" with no arguments is
    // own only if some form of Close takes none.
    for (const EngineMember* m : findEngineMembers(fold(engineBase(currentClass_)->name), fold(name)))
      if (m->parameters.size() == arguments) return true;
    return false;
  }
  bool isScopeLocal(const std::string& name) {
    const std::string lower = fold(name);
    for (auto& scope : scopes_)
      if (scope.count(lower)) return true;
    return false;
  }
  Expr::Kind ownMemberKind(const std::string& name) {
    // Locals and fields stay as names, engine members taking no arguments become members of Me,
    // and the class's methods become calls.
    if (!currentClass_ || isScopeLocal(name) || classField(currentClass_, fold(name))) return Expr::Kind::name;
    if (isOwnEngineMember(name, 0)) return Expr::Kind::member;
    if (classMethod(currentClass_, fold(name))) return Expr::Kind::call;
    return Expr::Kind::name;
  }
  // A bare name read as the class's own member; false when it is not one.
  bool ownMember(Expr& e, bool statement) {
    // A member kind gets Me as its target and goes to the engine through methodCall. A call kind
    // has no target, so call() finds the method through findMethod.
    const Expr::Kind kind = ownMemberKind(e.name);
    if (kind == Expr::Kind::name) return false;
    if (kind == Expr::Kind::member) e.target = selfNode(e.at);
    e.kind = Expr::Kind::call;
    if (e.target) methodCall(e, statement);
    else call(e, statement);
    return true;
  }
  ExprPtr selfNode(Position at) {
    auto self = std::make_unique<Expr>(Expr::Kind::self, at);
    self->type = Type::object;
    self->cls = currentClass_;
    return self;
  }
  // Reports a target that has no members; true when it is an object.
  bool objectTarget(const Expr& e) {
    // none means an earlier error, so only other value types are reported.
    const Type t = e.target->type;
    if (t == Type::object) return true;
    if (t != Type::none) diagnostics_.error(e.at, msg::notAnObject(typeName(t, e.target->cls)));
    return false;
  }
  // target.name(args): a method of the target's class or its ancestors.
  void methodCall(Expr& e, bool statement) {
    // Arguments are checked before the target, so their errors show even when the target is not an
    // object.
    arguments(e);
    if (!objectTarget(e)) return;
    // An engine class, or a program class reaching an engine member it does not declare, goes to
    // the engine's forms.
    if (e.target->cls->engine || inheritsEngineMember(e.target->cls, e.name)) return engineCall(e, statement);
    MethodDecl* m = classMethod(e.target->cls, fold(e.name));
    // Constructor and Destructor cannot be called as members; they read as undefined.
    if (!m || m == m->owner->constructor || m == m->owner->destructor) {
      diagnostics_.error(e.at, msg::undefinedMember(e.target->cls->name, e.name));
      return;
    }
    methodArguments(e, *m, statement);
  }
  void methodArguments(Expr& e, MethodDecl& m, bool statement) {
    // e.method is set first and cleared on any failure, so only a fully checked call keeps it.
    e.method = &m;
    if (e.args.size() != m.parameterTypes.size()) {
      diagnostics_.error(e.at, msg::argumentCount(m.name, m.parameterTypes.size(), e.args.size()));
      e.method = nullptr;
      return;
    }
    if (!arrayArguments(e, &m.parameterDimensions, &m)) {
      e.method = nullptr;
      return;
    }
    // Array parameters were matched exactly by arrayArguments, so only scalar parameters are
    // converted.
    for (size_t i = 0; i < e.args.size(); ++i)
      if (!m.parameterDimensions[i]) convertTo(e.args[i], m.parameterTypes[i], m.parameterClasses[i]);
    e.type = m.returnType;
    e.cls = m.returnClass;
    // A Function giving an array carries its dimensions, so expression accepts the result only
    // where an array is wanted.
    e.dimensions = m.returnDimensions;
    if (!statement && e.type == Type::none) {
      diagnostics_.error(e.at, msg::notAValue(e.name));
      e.method = nullptr;
    }
  }

  // A member of an engine class: the form whose parameters take the
  // arguments (a property is read when it is not a method).
  void engineCall(Expr& e, bool statement) {
    if (!arrayArguments(e, nullptr, nullptr)) return;
    // Program classes use the forms of their engine base, while messages name the program class.
    const std::vector<const EngineMember*> forms = findEngineMembers(fold(engineBase(e.target->cls)->name), fold(e.name));
    if (forms.empty()) {
      diagnostics_.error(e.at, msg::undefinedMember(e.target->cls->name, e.name));
      return;
    }
    // The first form whose parameters take the arguments; failing that, the
    // first with their number, so that the mismatch is reported against it.
    const EngineMember *chosen = nullptr, *counted = nullptr;
    // Example: for forms Add(Object) and Add(Object, String), a call with two arguments takes the
    // second. If its arguments were (x, 5), that form is still chosen by count, and convertTo
    // reports the Integer.
    for (const EngineMember* f : forms) {
      if (f->parameters.size() != e.args.size()) continue;
      if (!counted) counted = f;
      bool fits = true;
      for (size_t i = 0; i < e.args.size(); ++i) {
        const Type t = e.args[i]->type, p = f->parameters[i];
        // An object parameter takes any object or Nil here, and a value parameter takes the same
        // type or any numeric for a numeric one. Finer class checks come in convertTo.
        if (t != Type::none && !(p == Type::object ? objectLike(t) : t == p || (numeric(t) && numeric(p)))) fits = false;
      }
      if (fits) {
        chosen = f;
        break;
      }
    }
    if (!chosen) chosen = counted;
    if (!chosen) {
      // When every form takes the same number, the message gives that number; otherwise it says
      // that no form takes this many.
      bool sameCount = true;
      for (const EngineMember* f : forms) sameCount &= f->parameters.size() == forms[0]->parameters.size();
      diagnostics_.error(e.at, sameCount ? msg::argumentCount(e.name, forms[0]->parameters.size(), e.args.size())
                                         : msg::noOverload(e.name, e.args.size()));
      return;
    }
    for (size_t i = 0; i < e.args.size(); ++i)
      convertTo(e.args[i], chosen->parameters[i],
                chosen->parameterClasses[i] ? findClass(fold(chosen->parameterClasses[i])) : nullptr);
    e.engineMember = chosen;
    e.type = chosen->result;
    e.cls = chosen->resultClass ? findClass(fold(chosen->resultClass)) : nullptr;
    if (!statement && e.type == Type::none) {
      diagnostics_.error(e.at, msg::notAValue(e.name));
      e.engineMember = nullptr;
    }
  }

  // Super.Method(args): the superclass's method (or Constructor) for Me.
  void superCall(Expr& e, const std::string& name, bool statement) {
    arguments(e);
    // The application class has no Super, and neither has a class right below an engine class.
    const TypeDecl* super = currentClass_ && !currentClass_->isApplication ? currentClass_->super : nullptr;
    if (!super || super->engine) {
      diagnostics_.error(e.at, msg::selfOutsideClass("Super"));
      return;
    }
    const std::string lower = fold(name);
    // Super.Constructor reaches the nearest Constructor above the class; the Destructor cannot be
    // called this way.
    MethodDecl* m = lower == "constructor" ? const_cast<MethodDecl*>(constructorOf(super)) : classMethod(super, lower);
    if (!m || m == m->owner->destructor) {
      diagnostics_.error(e.at, msg::undefinedMember(super->name, name));
      return;
    }
    e.target = std::make_unique<Expr>(Expr::Kind::self, e.at);
    e.target->type = Type::object;
    e.target->cls = currentClass_;
    e.name = name;
    // The target is Me, while e.method names the superclass's method found above, not a lookup
    // from Me's class.
    e.direct = true;
    methodArguments(e, *m, statement);
  }

  // New C or New C(args): the arguments go to the nearest Constructor.
  void create(Expr& e) {
    // Arguments are checked before the class, so their errors show even when the class is unknown.
    arguments(e);
    TypeDecl* cls = findClass(fold(e.name));
    if (!cls) {
      diagnostics_.error(e.at, msg::undefinedType(e.name));
      return;
    }
    // Engine classes must be creatable, and application and interface classes are never made with
    // New.
    if ((cls->engine && !findEngineClass(fold(cls->name))->creatable) || cls->isApplication || cls->isInterface) {
      diagnostics_.error(e.at, msg::cannotCreate(cls->name));
      return;
    }
    // statement=true, since a Constructor is a Sub; the type is set after it. Without a
    // Constructor anywhere up the chain, New takes no arguments.
    if (const MethodDecl* ctor = constructorOf(cls)) {
      methodArguments(e, *const_cast<MethodDecl*>(ctor), true);
    } else if (!e.args.empty()) {
      diagnostics_.error(e.at, msg::argumentCount(cls->name, 0, e.args.size()));
      return;
    }
    // Set even after an argument error, so the expression still has its class.
    e.type = Type::object;
    e.cls = cls;
  }

  void isa(Expr& e) {
    // The operand is checked even when the class name is unknown.
    expression(e.args[0]);
    TypeDecl* cls = findClass(fold(e.name));
    if (!cls) {
      diagnostics_.error(e.at, msg::undefinedType(e.name));
      return;
    }
    e.cls = cls;
    const Type t = e.args[0]->type;
    if (t == Type::none) return;
    // Any object or Nil may be tested; a value is reported.
    if (!objectLike(t)) {
      diagnostics_.error(e.args[0]->at, msg::typeMismatch("an object", typeName(t)));
      return;
    }
    e.type = Type::boolean;
  }

  // A property's Set runs as a call of its setter with the value.
  void propertySet(Stmt& s, MethodDecl& setter) {
    // Example: "x.Size = 3" becomes the statement x.Size=(3), with Me as the object when no target
    // is written.
    auto call = std::make_unique<Expr>(Expr::Kind::call, s.at);
    call->name = setter.name;
    if (s.target) {
      call->target = std::move(s.target);
    } else {
      call->target = std::make_unique<Expr>(Expr::Kind::self, s.at);
      call->target->type = Type::object;
      call->target->cls = currentClass_;
    }
    call->args.push_back(std::move(s.value));
    // The statement becomes a call, and its local is cleared so nothing stores into a variable.
    s.kind = Stmt::Kind::call;
    s.local = nullptr;
    s.value = std::move(call);
    methodArguments(*s.value, setter, true);
  }

  // obj.field = value
  void assignMember(Stmt& s) {
    const std::vector<std::string> parts = splitDots(s.name);
    // All the parts but the last form the object; the last names the field or property.
    s.target = objectPath(parts, parts.size() - 1, s.at);
    assignMemberOf(s, parts.back());
  }
  // s.target.member = value, the target checked.
  void assignMemberOf(Stmt& s, const std::string& member) {
    // Only objects have members; none means an earlier error.
    if (s.target->type != Type::object) {
      if (s.target->type != Type::none) diagnostics_.error(s.at, msg::notAnObject(typeName(s.target->type)));
      return;
    }
    // Indexed engine members (x.Cell(r, c) = v) go to assignIndexedMember.
    if ((s.target->cls->engine || inheritsEngineMember(s.target->cls, member)) && !s.indexes.empty())
      return assignIndexedMember(s, member);
    if (s.target->cls->engine || inheritsEngineMember(s.target->cls, member)) {
      propertyValue(s);
      const std::string engineClass = fold(engineBase(s.target->cls)->name);
      // The last property form with a setter is taken.
      for (const EngineMember* m : findEngineMembers(engineClass, fold(member)))
        if (m->property && !m->setter.empty()) s.engineMember = m;
      if (!s.engineMember) {
        diagnostics_.error(s.at, findEngineMembers(engineClass, fold(member)).empty()
                                     ? msg::undefinedMember(s.target->cls->name, member)
                                     : msg::notAssignable(member));
        return;
      }
      // The value takes the property's read type and class.
      convertTo(s.value, s.engineMember->result,
                s.engineMember->resultClass ? findClass(fold(s.engineMember->resultClass)) : nullptr);
      return;
    }
    // A program class: first a field up the chain, then a setter method, then the error.
    s.local = classField(s.target->cls, fold(member));
    if (!s.local) {
      // x.P = v with P a property of a program class runs its setter.
      if (MethodDecl* setter = classMethod(s.target->cls, fold(member) + "=")) {
        propertyValue(s);
        return propertySet(s, *setter);
      }
      diagnostics_.error(s.at, classMethod(s.target->cls, fold(member))
                                   ? msg::notAssignable(member)
                                   : msg::undefinedMember(s.target->cls->name, member));
      return;
    }
    // An indexed field or a whole array field is reported, and the value is still checked.
    if (!s.indexes.empty() || s.local->array) diagnostics_.error(s.at, msg::notAssignable(member));
    assignedValue(s, s.local->type);
  }

  // x.Cell(r, c) = v: an engine method that also sets, given its arguments
  // and then the value.
  void assignIndexedMember(Stmt& s, const std::string& member) {
    // The indexes act as the member's arguments, checked before the value.
    for (ExprPtr& index : s.indexes) expression(index);
    const std::string engineClass = fold(engineBase(s.target->cls)->name);
    const std::vector<const EngineMember*> forms = findEngineMembers(engineClass, fold(member));
    // The last method form (not a property) with a setter and as many parameters as indexes is
    // taken.
    for (const EngineMember* m : forms)
      if (!m->property && !m->setter.empty() && m->parameters.size() == s.indexes.size()) s.engineMember = m;
    // Compound assignment (x.Cell(r, c) += 1) is not supported on these, even when a setter form
    // exists.
    if (!s.engineMember || !s.compound.empty()) {
      diagnostics_.error(s.at, forms.empty() ? msg::undefinedMember(s.target->cls->name, member)
                               : s.engineMember ? msg::compoundIndexed(member)
                                                : msg::notAssignable(member));
      s.engineMember = nullptr;
      return;
    }
    // Indexes convert to the chosen form's parameter types, and the value to its result type and
    // class.
    for (size_t i = 0; i < s.indexes.size(); ++i) convertTo(s.indexes[i], s.engineMember->parameters[i]);
    convertTo(s.value, s.engineMember->result,
              s.engineMember->resultClass ? findClass(fold(s.engineMember->resultClass)) : nullptr);
  }

  // x.P op= v for a property P: the setter is given `x.P op v`, which reads
  // the property (the path to x is worked out again).
  void propertyValue(Stmt& s) {
    // Simple assignments pass through unchanged.
    if (s.compound.empty()) return;
    auto combined = std::make_unique<Expr>(Expr::Kind::binary, s.at);
    combined->name = s.compound;
    // Example: "Me.Title &= "!"" gives the setter `Me.Title & "!"`. The name "Me.Title" is dotted,
    // so it reads the property through the object path again.
    if (s.reread) {
      // a(i).P op= v reads a(i).P from the target as written.
      auto current = std::make_unique<Expr>(Expr::Kind::member, s.at);
      current->name = s.name;
      current->target = std::move(s.reread);
      combined->args.push_back(std::move(current));
    } else {
      combined->args.push_back(std::make_unique<Expr>(Expr::Kind::name, s.at));
      combined->args[0]->name = s.name;
    }
    combined->args.push_back(std::move(s.value));
    // The value now already includes the old property value.
    s.value = std::move(combined);
    // Clearing the operator makes the later steps treat this as a simple assignment.
    s.compound.clear();
    expression(s.value);
  }

  // The value an assignment stores, of the target's `type` (s.local is the
  // variable, field or array). `x op= v` stores `x op v`, whose left operand
  // reads the variable itself, or for a field of another object or an array
  // element the hidden variable the target's value is first copied into.
  // A String variable or field given `&` or `+` is appended to in place.
  void assignedValue(Stmt& s, Type type) {
    // For an element, s.local is the array, so cls is the element class.
    TypeDecl* cls = s.local->cls;
    if (s.compound.empty()) return convertTo(s.value, type, cls);
    const bool element = !s.indexes.empty();
    // An element or a field of an object other than Me cannot be reread by name, so its current
    // value goes through a hidden local.
    const bool viaObject = element || (s.target && s.target->kind != Expr::Kind::self);
    // Example: s &= "x" on a String variable or field is marked s.append instead of building s &
    // "x"; elements are never appended to in place.
    if (type == Type::string && (s.compound == "&" || s.compound == "+") && !element) {
      expression(s.value);
      convertTo(s.value, Type::string);
      s.append = true;
      return;
    }
    // Example: a(i) += 1 on an Integer array gives current = a(i), then stores current + 1.
    if (viaObject) {
      s.current = hidden(type);
      s.current->cls = cls;
    }
    // The left operand is a name node with no name, read like a Select
    // Case subject.
    auto combined = std::make_unique<Expr>(Expr::Kind::binary, s.at);
    combined->name = s.compound;
    combined->args.push_back(std::make_unique<Expr>(Expr::Kind::name, s.at));
    combined->args.push_back(std::move(s.value));
    s.value = std::move(combined);
    // The nameless left operand reads the local pushed here, the same way a Select Case subject is
    // read.
    subjects_.push_back(viaObject ? s.current : s.local);
    binary(*s.value);
    subjects_.pop_back();
    // The result converts back to the target's type. Example: n += 0.5 on an Integer gives a
    // Double sum converted to Integer.
    convertTo(s.value, type, cls);
  }

  void call(Expr& e, bool statement) {
    // An explicit target is checked as an expression, then its method is looked up.
    if (e.target) {
      expression(e.target);
      return methodCall(e, statement);
    }
    // A name matching an engine member of the class by its argument count becomes a call on Me.
    if (isOwnEngineMember(e.name, e.args.size())) {
      e.target = selfNode(e.at);
      return methodCall(e, statement);
    }
    // Array element reads, UBound and array operations come before methods and globals.
    if (arrayCall(e, statement)) return;
    // Super.M(...) goes to superCall; any other dotted name is split into an object path and a
    // method name.
    if (e.name.find('.') != std::string::npos && findBuiltins(fold(e.name)).empty()) {
      const std::vector<std::string> parts = splitDots(e.name);
      if (parts.size() == 2 && fold(parts[0]) == "super") return superCall(e, parts[1], statement);
      e.target = objectPath(parts, parts.size() - 1, e.at);
      e.name = parts.back();
      return methodCall(e, statement);
    }
    arguments(e);
    // A window's name is also the reader of its implicit instance; with one
    // argument it is still a cast.
    MethodDecl* named = findMethod(e.name);
    // Example: with a parameterless method MainWindow and a class MainWindow, MainWindow(x) is a
    // cast and not a call.
    if (named && named->parameters.empty() && e.args.size() == 1 && findClass(fold(e.name))) named = nullptr;
    if (MethodDecl* m = named) {
      if (m == m->owner->constructor || m == m->owner->destructor) {
        diagnostics_.error(e.at, msg::undefinedMethod(e.name));
        return;
      }
      return methodArguments(e, *m, statement);
    } else if (e.name.find('.') == std::string::npos && findClass(fold(e.name))) {
      // Foo(x): x as an object of Foo, checked when it runs.
      TypeDecl* cls = findClass(fold(e.name));
      // A cast takes exactly one object or Nil argument that is not an array. When a lone argument
      // already failed, nothing more is reported.
      if (e.args.size() != 1 || !objectLike(e.args[0]->type) || e.args[0]->wholeArray || e.args[0]->dimensions) {
        if (e.args.size() != 1 || e.args[0]->type != Type::none) diagnostics_.error(e.at, msg::castArgument(cls->name));
        return;
      }
      e.kind = Expr::Kind::cast;
      e.type = Type::object;
      e.cls = cls;
      return;
    } else {
      // Globals take no whole arrays.
      if (!arrayArguments(e, nullptr, nullptr)) return;
      auto forms = findBuiltins(fold(e.name));
      if (forms.empty()) {
        diagnostics_.error(e.at, findLocal(e.name) ? msg::undefinedMethod(e.name) : msg::undefinedName(e.name));
        return;
      }
      const Builtin* chosen = nullptr;
      // The loop does not stop, so the last form with that many parameters is chosen.
      for (const Builtin* b : forms)
        if (b->parameters.size() == e.args.size()) chosen = b;
      if (!chosen) {
        diagnostics_.error(e.at, forms.size() == 1
                                     ? msg::argumentCount(e.name, forms[0]->parameters.size(), e.args.size())
                                     : msg::noOverload(e.name, e.args.size()));
        return;
      }
      e.builtin = chosen;
      for (size_t i = 0; i < e.args.size(); ++i)
        convertTo(e.args[i], chosen->parameters[i], chosen->parameterClass ? findClass(fold(chosen->parameterClass)) : nullptr);
      // The last argument of such a global must be a variable the engine can store into.
      if (chosen->referenceLast && !e.args.empty()) referenceArgument(e, *e.args.back());
      e.type = chosen->result;
      if (chosen->resultClass) e.cls = findClass(fold(chosen->resultClass));
    }
    // Clearing method and builtin marks a call giving no value as unresolved.
    if (!statement && e.type == Type::none) {
      diagnostics_.error(e.at, msg::notAValue(e.name));
      e.method = nullptr;
      e.builtin = nullptr;
    }
  }

  // ParseDate(text, d): d must be a variable the engine can store into.
  void referenceArgument(const Expr& call, Expr& a) {
    if (a.type == Type::none) return;
    // Only a plain name resolved to a variable qualifies; member paths, calls and literals do not.
    const Local* variable = a.kind == Expr::Kind::name ? a.local : nullptr;
    // Constants and arrays are refused, and so are fields outside a class.
    if (!variable || variable->constant || variable->array || (variable->field && !currentClass_)) {
      diagnostics_.error(a.at, msg::referenceArgument(call.name));
      return;
    }
    a.reference = true;
  }

  void unary(Expr& e) {
    // The operand comes first; none stops here without a second error.
    expression(e.args[0]);
    const Type t = e.args[0]->type;
    if (t == Type::none) return;
    // Example: -v becomes the binary 0 - v, with 0 boxed as a Variant; the result is a Variant,
    // and no variantPair check follows.
    if (isVariant(t, e.args[0]->cls)) {
      // Not takes the Variant as a Boolean; -v is 0 - v between Variants,
      // Integer or Double by what v holds when the code runs.
      if (e.name == "not") {
        convertTo(e.args[0], Type::boolean);
        e.type = Type::boolean;
        return;
      }
      auto zero = std::make_unique<Expr>(Expr::Kind::integer, e.at);
      zero->type = Type::integer;
      convertTo(zero, Type::object, findClass("variant"));
      e.args.insert(e.args.begin(), std::move(zero));
      e.kind = Expr::Kind::binary;
      e.type = Type::object;
      e.cls = findClass("variant");
      return;
    }
    // Minus keeps the operand's numeric type, and Not keeps Boolean or Integer; other operands are
    // reported.
    if (e.name == "-" && numeric(t)) e.type = t;
    else if (e.name == "not" && (t == Type::boolean || t == Type::integer)) e.type = t;
    else diagnostics_.error(e.at, msg::unaryType(e.name == "not" ? "Not" : e.name, typeName(t)));
  }

  void binary(Expr& e) {
    expression(e.args[0]);
    expression(e.args[1]);
    // Two Variants have their own rules; otherwise a Variant beside a value is unboxed to that
    // value's type. Example: v + 1 unboxes v to Integer, giving an Integer sum.
    if (variantPair(e)) return;
    // A Variant beside a value is taken as a value of that type.
    if (isVariant(e.args[0]->type, e.args[0]->cls) && isValue(e.args[1]->type)) convertTo(e.args[0], e.args[1]->type);
    else if (isVariant(e.args[1]->type, e.args[1]->cls) && isValue(e.args[0]->type)) convertTo(e.args[1], e.args[0]->type);
    const Type l = e.args[0]->type, r = e.args[1]->type;
    if (l == Type::none || r == Type::none) return;
    const std::string& op = e.name;
    auto both = [&](Type t) {
      convertTo(e.args[0], t);
      convertTo(e.args[1], t);
    };
    // Any float operand widens to Double, so Single + Single gives Double and Integer + Integer
    // stays Integer.
    const Type wider = isFloat(l) || isFloat(r) ? Type::real : Type::integer;
    // Objects and Nil compare only with =, <> and Is, and give a Boolean.
    if ((op == "=" || op == "<>" || op == "is") && objectLike(l) && objectLike(r)) e.type = Type::boolean;
    else if (op == "+" && l == Type::string && r == Type::string) e.type = Type::string;
    else if (op == "&" && l == Type::string && r == Type::string) e.type = Type::string;
    else if ((op == "+" || op == "-" || op == "*") && numeric(l) && numeric(r)) {
      // Example: 2 + 1.5 converts 2 to Double and gives a Double.
      both(wider);
      e.type = wider;
    } else if ((op == "/" || op == "^") && numeric(l) && numeric(r)) {
      // / and ^ always give Double: 3 / 2 converts both sides and gives Double.
      both(Type::real);
      e.type = Type::real;
    } else if ((op == "\\" || op == "mod") && numeric(l) && numeric(r)) {
      both(Type::integer);
      e.type = Type::integer;
    } else if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      // Mixed numbers compare after widening. Strings allow every comparison, while Boolean and
      // Color allow only = and <>, and each needs both sides of that same type.
      if (numeric(l) && numeric(r)) both(wider);
      else if (!(l == r && (l == Type::string || ((l == Type::boolean || l == Type::color) && (op == "=" || op == "<>")))))
        return mismatch(e, l, r);
      e.type = Type::boolean;
    } else if ((op == "and" || op == "or" || op == "xor") && l == r && (l == Type::boolean || l == Type::integer)) {
      // And, Or and Xor need both sides Boolean or both Integer, and keep that type.
      e.type = l;
    } else {
      mismatch(e, l, r);
    }
  }
  // Two Variants: & joins their texts; + - * / and the comparisons look
  // at what the Variants hold when the code runs (text, Double or Integer,
  // in that order) and give a Variant or a Boolean.
  bool variantPair(Expr& e) {
    const Expr &l = *e.args[0], &r = *e.args[1];
    // Both sides must be Variants; one Variant beside a value is handled by unboxing in binary.
    if (!isVariant(l.type, l.cls) || !isVariant(r.type, r.cls)) return false;
    const std::string& op = e.name;
    if (op == "&") {
      convertTo(e.args[0], Type::string);
      convertTo(e.args[1], Type::string);
      e.type = Type::string;
    } else if (op == "+" || op == "-" || op == "*" || op == "/") {
      e.type = Type::object;
      e.cls = findClass("variant");
    } else if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      e.type = Type::boolean;
    } else {
      // Other operators fall back to binary's rules. With two Variants, Is compares them as
      // objects, and the rest are reported.
      return false;
    }
    return true;
  }
  void mismatch(Expr& e, Type l, Type r) {
    std::string shown = e.name;
    // Word operators are shown capitalized: "mod" appears as "Mod".
    if (shown == "and" || shown == "or" || shown == "xor" || shown == "mod" || shown == "is") {
      shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
    }
    diagnostics_.error(e.at, msg::operatorTypes(shown, typeName(l, e.args[0]->cls), typeName(r, e.args[1]->cls)));
  }

  Project& project_;
  Diagnostics& diagnostics_;
  // The folded name of each method of any module, in one table shared by all modules.
  std::map<std::string, MethodDecl*> moduleMethods_;
  std::map<std::string, Local*> globals_;
  // Fields by class, each map keyed by folded name.
  std::map<TypeDecl*, std::map<std::string, Local*>> classFields_;
  std::map<TypeDecl*, std::map<std::string, MethodDecl*>> classMethods_;
  std::map<std::string, TypeDecl*> classes_;   // user classes and the engine classes named so far
  TypeDecl* currentClass_ = nullptr;
  MethodDecl* method_ = nullptr;
  // The front scope of a body holds its parameters, and the back scope is the innermost block.
  std::vector<std::map<std::string, Local*>> scopes_;
  std::vector<LoopScope> loops_;
  std::vector<Local*> subjects_;   // of the Select Case statements being checked
  const Expr* arrayWanted_ = nullptr;   // see expression
};

}  // namespace

// Whether an object of cls fits where base is wanted; false when cls is null.
bool derivesFrom(const TypeDecl* cls, const TypeDecl* base) {
  // Every object is an Object, whatever its engine ancestry.
  if (base && base->engine && base->name == "Object") return true;
  // Interfaces named by any class up the chain count, not only those of cls itself.
  for (; cls; cls = cls->super) {
    if (cls == base) return true;
    for (const TypeDecl* iface : cls->interfaces)
      if (iface == base) return true;
  }
  return false;
}

// One Checker for each run, so none of its tables outlive the check of one project.
CheckedProject checkProject(Project& project, Diagnostics& diagnostics) {
  return Checker(project, diagnostics).run();
}

}  // namespace kova::compiler
