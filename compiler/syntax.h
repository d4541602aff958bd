// The syntax tree of a project: modules and classes, their methods, the
// statements and expressions of method bodies. The parser fills in the shape;
// the checker fills in types, the local or method each name stands for, and
// the implicit conversions (as Convert nodes), so code generation only reads.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/source.h"

namespace kova::compiler {

// Value types of the language slice. `none` is a Sub's result and the type of
// an expression that already had an error.
// Single values are computed as Double and stored in 4 bytes; Color is a
// 32-bit RGB value that only compares for equality. An object value is a
// counted reference to an instance of its class (the `cls` beside the type);
// `nil` is the type of the Nil literal, which converts to every class.
enum class Type { none, integer, boolean, real, single, color, string, object, nil };
inline bool isFloat(Type type) { return type == Type::real || type == Type::single; }
inline int32_t typeWords(Type type) { return type == Type::real ? 2 : 1; }
// Values that hold a counted reference: locked when copied, released when dropped.
inline bool isCounted(Type type) { return type == Type::string || type == Type::object; }

struct MethodDecl;
struct Builtin;
struct EngineMember;
struct TypeDecl;
std::string typeName(Type type, const TypeDecl* cls = nullptr);

struct Expr;

// A variable: a method's parameter or local, or a module variable or
// constant (global), which lives in the data block.
struct Local {
  std::string name;
  Type type = Type::none;
  bool parameter = false;
  bool global = false;
  bool field = false;              // a field of an object of `owner`
  TypeDecl* owner = nullptr;        // fields: the class that declares it
  TypeDecl* cls = nullptr;          // object values: their class
  bool constant = false;
  bool array = false;              // an array of `type` elements with `dimensions` dimensions
  int32_t dimensions = 0;
  std::vector<int32_t> fieldBounds;  // field arrays: the upper bounds they are made with
  const Expr* initial = nullptr;   // globals: the literal they start with (null: zero)
  int32_t frameOffset = 0;         // set by code generation
  uint32_t dataOffset = 0;         // globals: set by code generation
  int32_t fieldOffset = 0;         // fields: from the object's start, set by code generation
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  // self: Me; member: a field of `target` (local is the field); create: New
  // of class `cls`; isa: args[0] IsA `cls`; cast: args[0] as `cls`.
  enum class Kind { integer, real, text, boolean, color, nil, name, call, unary, binary, convert, self, member, create, isa, cast };
  Expr(Kind k, Position p) : kind(k), at(p) {}
  Kind kind;
  Position at;
  std::string name;          // name and call: as written; unary, binary: operator (folded)
  int64_t integer = 0;       // integer, boolean and color literals
  double real = 0;
  std::string text;          // text literal
  std::vector<ExprPtr> args; // call arguments; unary: 1 operand; binary: 2; convert: 1
  ExprPtr target;            // call of a method of an object, member: the object
  int32_t depth = 1;         // levels of the tree below and including this node
  // Filled by the checker.
  Type type = Type::none;
  TypeDecl* cls = nullptr;             // object values: their class
  Local* local = nullptr;              // name, member; call: the array of arrayOperation
  enum class ArrayOperation { none, read, bound, append, insert, remove, sort };
  ArrayOperation arrayOperation = ArrayOperation::none;
  MethodDecl* method = nullptr;        // call of a project method; create: the constructor
  bool direct = false;                 // call: Super.Method, not through the virtual table
  bool wholeArray = false;             // name: an array passed as an argument
  int32_t dimensions = 0;              // call: of a Function giving an array, which the caller then owns
  bool reference = false;              // name: an argument passed as its variable's address
  const Builtin* builtin = nullptr;    // call of an engine global
  const EngineMember* engineMember = nullptr;   // call: a method or property read of an engine class
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct Stmt {
  enum class Kind { dim, assign, call, ifElse, selectCase, whileLoop, forLoop, doLoop, ret, exit, continueLoop, tryCatch, raise,
                    redim, forEach };
  Kind kind;
  Position at;
  std::string name;            // dim, assign, redim: the variable; for: the counter; exit, continue: the loop kind;
                               // raise: the exception object is `value`
  std::string typeName;        // dim
  Position typeAt;
  ExprPtr value;               // dim init, assign value, call expression, return value,
                               // for: start; for each: the array; do: the loop's condition
  ExprPtr limit, step;         // for
  std::vector<ExprPtr> indexes;   // dim, redim: an array's upper bounds; assign: the element's indexes
  ExprPtr target;              // assign: the object whose field is set (null: a variable)
  ExprPtr reread;              // assign to a member of an expression (a(i).f = v): the target as written,
                               // unchecked, read again by a compound assignment to a property
  std::string compound;        // assign: the operator of x += v ("+", "-", "*", "/", "\\", "&"); "" for x = v
  bool downward = false;       // for ... DownTo
  bool conditionAtEnd = false; // do: the condition follows Loop
  bool until = false;          // do: Until rather than While
  // if: one per branch; while: one; select: one per Case, each testing the
  // subject through name nodes with an empty name
  std::vector<ExprPtr> conditions;
  std::vector<Block> bodies;         // if, select: one per condition, plus the Else block when present
  Block body;                        // loops; try: the guarded block
  bool constant = false;             // dim: a Const
  std::vector<std::string> catchClasses;   // try: per Catch, the class caught ("" for any)
  std::vector<std::string> catchNames;     // try: per Catch, the name the exception takes ("" for none)
  std::vector<Position> catchAt;
  // Filled by the checker.
  Local* local = nullptr;            // dim, assign, for counter, select subject
  Local* limitLocal = nullptr;       // for: hidden limit and step
  Local* stepLocal = nullptr;
  std::vector<TypeDecl*> catchTypes;   // try: per Catch, the class (null for any)
  std::vector<Local*> catchLocals;     // try: per Catch, the exception's variable (null for none)
  const EngineMember* engineMember = nullptr;   // assign: a property of an engine class set
  // Compound assignment: `value` is the whole new value, its left operand a
  // name node reading `current`, the hidden variable given the target's value
  // once its object and indexes are worked out (a plain variable is read
  // in place and has none). `append`: a String variable or field grown by
  // `value` alone, through the engine's append entry.
  Local* current = nullptr;
  bool append = false;
};

struct Parameter {
  std::string name, typeName;
  Position at, typeAt;
  int32_t dimensions = 0;   // an array parameter: a() is one, a(,) two
};

struct MethodDecl {
  std::string name;
  Position at;
  bool isFunction = false;
  bool abstract = false;            // a method of an interface: no body
  std::vector<Parameter> parameters;
  std::string returnTypeName;
  Position returnTypeAt;
  int32_t returnDimensions = 0;     // a Function giving an array: As String() is one
  Block body;
  // The owner: a module method has no object; a class method takes it first.
  bool inClass = false;
  bool isEventHandler = false;
  // Filled by the checker.
  TypeDecl* owner = nullptr;        // the class or module
  Type returnType = Type::none;
  TypeDecl* returnClass = nullptr;
  std::vector<Type> parameterTypes;
  std::vector<TypeDecl*> parameterClasses;
  std::vector<int32_t> parameterDimensions;
  int32_t slot = -1;                // methods of user classes: virtual table slot;
                                    // of interfaces: 1-based position
  std::vector<std::unique_ptr<Local>> locals;   // parameters first, then every Dim and hidden slot
};

struct TypeDecl {
  bool isClass = false;             // classes and interfaces
  bool isInterface = false;
  std::string name;
  Position at;
  std::string superName;
  Position superAt;
  std::vector<std::string> interfaceNames;   // Implements
  std::vector<Position> interfaceAt;
  std::vector<std::unique_ptr<MethodDecl>> methods;
  std::vector<StmtPtr> variables;   // modules: Dim and Const statements; classes: Dim (fields)
  // Classes, filled by the checker. Engine classes are made by the checker
  // too, with no methods or fields of their own.
  bool engine = false;
  bool isApplication = false;       // the class that inherits Application
  TypeDecl* super = nullptr;        // null: Application or the engine's Object
  std::vector<TypeDecl*> interfaces;   // implemented here or by an ancestor
  std::vector<Local*> fields;       // declared here, in order
  MethodDecl* constructor = nullptr;   // own Constructor
  MethodDecl* destructor = nullptr;    // own Destructor
  std::vector<MethodDecl*> vtable;  // user classes: by slot, inherited slots first
  // Code generation.
  int32_t classIndex = -1;          // position in the image's class list
  uint32_t instanceSize = 0;
};
bool derivesFrom(const TypeDecl* cls, const TypeDecl* base);

struct WindowProject;   // windows, menus and settings declared in source

struct Project {
  std::vector<SourceFile> files;
  std::shared_ptr<WindowProject> windows;
  std::vector<std::unique_ptr<TypeDecl>> types;   // modules and classes of every file
  std::vector<std::unique_ptr<Local>> globals;    // filled by the checker
  std::vector<std::unique_ptr<Local>> fields;     // of every class, filled by the checker
  std::vector<std::unique_ptr<TypeDecl>> engineClasses;   // named by the program, filled by the checker
};

}  // namespace kova::compiler
