// Code generation. Values travel in one place per type: Integer, Boolean,
// String and object in eax (a String or object there is a reference the code
// owns), Double on top of the x87 stack. A value is never left in a register
// or on the x87 stack across a call: the left operand of a binary operator
// and every argument is parked in a frame temporary first. String and object
// temporaries, locals and result slots are all listed in the method's
// exception table; each is zero whenever it owns nothing. Methods of user
// classes are called through their class's virtual table.
#include "compiler/codegen.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <map>
#include <set>

#include "compiler/builtins.h"
#include "compiler/messages.h"
#include "compiler/window_classes.h"
#include "compiler/window_codegen.h"

namespace kova::compiler {
namespace {

using kit::Cond;
using kit::Label;
using kit::Reg;

// The standard frame: the word below the saved frame is the exception slot.
constexpr int32_t exceptionSlot = -4;
constexpr int32_t firstArgument = 8;
// A raised exception walks from frame to frame only while the next frame
// lies at most this far above the current one, so a method's locals,
// temporaries and outgoing arguments (with the return address and saved
// frame) must fit in it, or its callers' Catch clauses would be out of reach.
constexpr int32_t maxFrameDistance = 4096;
constexpr int32_t callLinkageBytes = 8;
// Instance sizes of the engine's Application and Object classes, header included.
constexpr uint32_t applicationInstanceSize = 28, objectInstanceSize = 24;
constexpr uint8_t catchEntry = 4, releaseStringEntry = 5, releaseObjectEntry = 6;
// Raise records: release the object in outgoing argument word 0; try no
// catch clause of this frame.
constexpr uint8_t siteReleaseObject = 2, siteNoCatch = 7;
// Fixed positions in the image's class list: the engine's Application, the
// project's application class, then the user classes, then the engine
// classes the code names.
constexpr int32_t applicationClassIndex = 0, projectClassIndex = 1, firstUserClassIndex = 2;

const char* lockEntry(Type type) { return type == Type::string ? "RuntimeLockString" : "RuntimeLockObject"; }
const char* unlockEntry(Type type) { return type == Type::string ? "RuntimeUnlockString" : "RuntimeUnlockObject"; }

class MethodFrame {
 public:
  // Slots are handed out downward from below the exception slot.
  int32_t allocate(int32_t bytes) {
    next_ -= bytes;
    return next_;
  }
  int32_t bytes() const { return -next_; }

  // Temporaries: one stack per kind, reused last in, first out.
  enum Kind { word = 0, real = 1, text = 2, object = 3 };
  int32_t acquire(Kind kind) {
    auto& pool = pools_[kind];
    if (depth_[kind] == pool.size()) {
      pool.push_back(allocate(kind == real ? 8 : 4));
      if (kind == text) stringSlots.push_back(pool.back());
      if (kind == object) objectSlots.push_back(pool.back());
    }
    return pool[depth_[kind]++];
  }
  void release(Kind kind) { --depth_[kind]; }
  const std::vector<int32_t>& textTemps() const { return pools_[text]; }
  const std::vector<int32_t>& objectTemps() const { return pools_[object]; }
  void owns(Type type, int32_t slot) { (type == Type::string ? stringSlots : objectSlots).push_back(slot); }

  // Every frame word the table releases.
  std::vector<int32_t> stringSlots, objectSlots;

 private:
  int32_t next_ = exceptionSlot;
  std::vector<int32_t> pools_[4];
  size_t depth_[4] = {0, 0, 0, 0};
};

class Generator {
 public:
  Generator(Project& project, const CheckedProject& checked, Diagnostics& diagnostics)
      : project_(project), checked_(checked), diagnostics_(diagnostics) {}

  kit::Image run() {
    for (auto& global : project_.globals) placeGlobal(*global);
    // Interfaces come before the classes: the engine links a class to
    // interfaces already made.
    int32_t next = firstUserClassIndex;
    for (bool interfaces : {true, false}) {
      for (auto& type : project_.types) {
        if (!type->isClass || type->isInterface != interfaces) continue;
        type->classIndex = type->isApplication ? projectClassIndex : next++;
        userClasses_.push_back(type.get());
      }
    }
    firstReferenceIndex_ = next;
    for (TypeDecl* cls : userClasses_) {
      layout(*cls);
      buildVirtualTable(*cls);
    }
    for (auto& type : project_.types)
      for (auto& m : type->methods)
        if (!m->abstract) labels_[m.get()] = code_.newLabel();
    for (auto& type : project_.types)
      for (auto& m : type->methods)
        if (!m->abstract) method(*m);
    moduleArrayRoutines();
    variantRoutines();
    if (diagnostics_.any()) return {};
    return image();
  }

 private:
  // ---- raw instructions the kit has no emitter for
  void raw(std::initializer_list<uint8_t> bytes) { code_.raw(kit::Bytes(bytes)); }
  void call(const std::string& entry) {
    code_.callNamed(entry);
    code_.callSite({});
  }
  void fldReal(double value) {
    uint32_t words[2];
    std::memcpy(words, &value, sizeof words);
    code_.pushImm(int32_t(words[1]));
    code_.pushImm(int32_t(words[0]));
    raw({0xDD, 0x04, 0x24});   // fld qword [esp]
    code_.addEsp(8);
  }
  // x87 loads and stores of frame words: a Double takes 8 bytes, a Single 4.
  void frameFloat(uint8_t opcode, uint8_t regField, int32_t disp) {
    if (disp >= -128 && disp <= 127) {
      raw({opcode, uint8_t(0x45 | regField << 3), uint8_t(disp)});
    } else {
      raw({opcode, uint8_t(0x85 | regField << 3)});
      for (int i = 0; i < 4; ++i) raw({uint8_t(uint32_t(disp) >> (8 * i))});
    }
  }
  void loadFloat(Type type, int32_t disp) {
    if (type == Type::real) code_.fldFrame(disp);
    else frameFloat(0xD9, 0, disp);   // fld dword
  }
  void storeFloat(Type type, int32_t disp) {
    if (type == Type::real) code_.fstpFrame(disp);
    else frameFloat(0xD9, 3, disp);   // fstp dword
  }
  void pushReal(int32_t slot) {
    code_.pushFrame(slot + 4);
    code_.pushFrame(slot);
  }
  void setBoolean(Cond cond) {
    raw({0x0F, uint8_t(0x90 + uint8_t(cond)), 0xC0});   // setcc al
    raw({0x0F, 0xB6, 0xC0});                            // movzx eax, al
  }
  void unlockFrame(Type type, int32_t slot) {
    code_.pushFrame(slot);
    call(unlockEntry(type));
    code_.addEsp(4);
  }
  void unlockFrameString(int32_t slot) { unlockFrame(Type::string, slot); }
  // Releases a String or object temporary and clears it.
  void dropTemp(int32_t slot, Type type = Type::string) {
    unlockFrame(type, slot);
    code_.movFrameImm(slot, 0);
  }
  void dropObject(int32_t slot) { dropTemp(slot, Type::object); }

  // ---- module variables and constants: data words holding their first
  // value. A String one points at a constant record whose count includes the
  // variable's reference, so that releasing it never frees the constant.
  void placeGlobal(Local& global) {
    const Expr* initial = global.initial;
    if (initial && initial->kind == Expr::Kind::convert) initial = initial->args[0].get();
    const bool negative = initial && initial->kind == Expr::Kind::unary;
    if (negative) initial = initial->args[0].get();
    double real = 0;
    int32_t integer = 0;
    if (initial) {
      real = initial->kind == Expr::Kind::real ? initial->real : double(initial->integer);
      integer = initial->kind == Expr::Kind::real ? int32_t(real) : int32_t(initial->integer);
      if (negative) {
        real = -real;
        integer = -integer;
      }
    }
    data_.align4();
    if (global.array) {
      global.dataOffset = data_.word(0);   // made on first use, see pushArray
      return;
    }
    switch (global.type) {
      case Type::real: {
        uint32_t words[2];
        std::memcpy(words, &real, sizeof words);
        global.dataOffset = data_.word(words[0]);
        data_.word(words[1]);
        break;
      }
      case Type::single: {
        const float value = float(real);
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        global.dataOffset = data_.word(word);
        break;
      }
      case Type::string:
        if (initial && !initial->text.empty()) {
          const uint32_t record = constant(initial->text);
          const kit::Bytes& bytes = data_.data();
          const uint32_t count = bytes[record] | bytes[record + 1] << 8 | bytes[record + 2] << 16 | uint32_t(bytes[record + 3]) << 24;
          data_.setWord(record, count + 1);
          global.dataOffset = data_.dataPointer(record);
        } else {
          global.dataOffset = data_.word(0);
        }
        break;
      default: global.dataOffset = data_.word(uint32_t(integer)); break;
    }
  }

  // ---- classes: instance layout (fields after the superclass's) and
  // virtual tables (inherited slots first; an override takes its slot).
  uint32_t layout(TypeDecl& cls) {
    if (cls.instanceSize) return cls.instanceSize;
    uint32_t size = cls.isApplication ? applicationInstanceSize
                    : cls.super && !cls.super->engine ? layout(*cls.super)
                                                      : objectInstanceSize;
    if (cls.super && cls.super->engine && windowClassInstanceBytes(foldName(cls.super->name)))
      size = windowClassInstanceBytes(foldName(cls.super->name));
    for (Local* field : cls.fields) {
      field->fieldOffset = int32_t(size);
      size += field->array ? 4 : 4 * typeWords(field->type);
    }
    cls.instanceSize = size;
    return size;
  }
  void buildVirtualTable(TypeDecl& cls) {
    if (cls.isApplication || cls.isInterface || cls.engine || !cls.vtable.empty() || builtTables_.count(&cls)) return;
    builtTables_.insert(&cls);
    if (cls.super && !cls.super->engine) {
      buildVirtualTable(*cls.super);
      cls.vtable = cls.super->vtable;
    }
    for (auto& m : cls.methods) {
      if (m.get() == cls.constructor || m.get() == cls.destructor) continue;
      const std::string lower = foldName(m->name);
      m->slot = -1;
      for (size_t i = 0; i < cls.vtable.size(); ++i) {
        if (foldName(cls.vtable[i]->name) == lower) {
          cls.vtable[i] = m.get();
          m->slot = int32_t(i);
        }
      }
      if (m->slot < 0) {
        m->slot = int32_t(cls.vtable.size());
        cls.vtable.push_back(m.get());
      }
    }
  }
  static std::string foldName(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  // ---- fields, reached through the object in ecx (a method's own object
  // is its first argument).
  void loadSelf() { code_.movRegFrame(Reg::ecx, firstArgument); }
  void fieldFloat(uint8_t opcode, uint8_t regField, int32_t disp) {
    raw({opcode, uint8_t(0x81 | regField << 3)});   // [ecx + disp32]
    for (int i = 0; i < 4; ++i) raw({uint8_t(uint32_t(disp) >> (8 * i))});
  }
  void readField(const Local& field) {
    if (isFloat(field.type)) {
      fieldFloat(field.type == Type::real ? 0xDD : 0xD9, 0, field.fieldOffset);   // fld
    } else {
      code_.movRegMem(Reg::eax, Reg::ecx, field.fieldOffset);
      if (isCounted(field.type)) lockEax(field.type);
    }
  }
  void lockEax(Type type) {
    code_.pushReg(Reg::eax);
    call(lockEntry(type));
    code_.popReg(Reg::eax);
  }
  // The value in eax (owned) or ST0 goes into the field; a counted value
  // the field held before is released.
  void writeField(const Local& field) {
    if (isFloat(field.type)) {
      fieldFloat(field.type == Type::real ? 0xDD : 0xD9, 3, field.fieldOffset);   // fstp
    } else if (isCounted(field.type)) {
      code_.movRegMem(Reg::edx, Reg::ecx, field.fieldOffset);
      code_.movMemReg(Reg::ecx, field.fieldOffset, Reg::eax);
      code_.pushReg(Reg::edx);
      call(unlockEntry(field.type));
      code_.addEsp(4);
    } else {
      code_.movMemReg(Reg::ecx, field.fieldOffset, Reg::eax);
    }
  }
  void loadField(const Local& field) {
    loadSelf();
    readField(field);
  }
  void storeField(const Local& field) {
    loadSelf();
    writeField(field);
  }
  // A class's constructor gives its own fields their first values; its
  // destructor runs the class's Destructor, then releases the String and
  // object fields. Both take (object, class record); the engine runs them
  // along the class chain. False when the class needs neither.
  bool classRoutines(const TypeDecl& cls, uint32_t& constructor, uint32_t& destructor) {
    bool needed = cls.destructor != nullptr;
    for (const Local* field : cls.fields) needed |= field->initial != nullptr || isCounted(field->type) || field->array;
    if (!needed) return false;
    constructor = code_.offset();
    code_.prologue(0);
    for (const Local* field : cls.fields) {
      if (field->array) {
        newArray(field->fieldBounds, false);
        loadSelf();
        code_.movMemReg(Reg::ecx, field->fieldOffset, Reg::eax);
      }
      if (!field->initial) continue;
      expression(*field->initial);
      storeField(*field);
    }
    code_.endFunction({});
    destructor = code_.offset();
    code_.prologue(0);
    if (cls.destructor) {
      code_.pushFrame(firstArgument);
      code_.callLabel(labels_.at(cls.destructor));
      code_.callSite({});
      code_.addEsp(4);
    }
    for (const Local* field : cls.fields) {
      if (!isCounted(field->type) && !field->array) continue;
      loadSelf();
      code_.movRegMem(Reg::eax, Reg::ecx, field->fieldOffset);
      code_.pushReg(Reg::eax);
      call(field->array ? "RuntimeDispose" + storageFamily(field->type) + "Array" : unlockEntry(field->type));
      code_.addEsp(4);
    }
    code_.endFunction({});
    return true;
  }

  void loadCounted(const Local& local) {
    if (local.field) return loadField(local);
    if (local.global) code_.pushDataWord(local.dataOffset);
    else code_.pushFrame(local.frameOffset);
    call(lockEntry(local.type));
    code_.popReg(Reg::eax);
  }

  // ---- arrays: an array is the engine's array record, held in a frame word
  // (a local, which the method owns and disposes, or a parameter, borrowed
  // from the caller) or in a field (owned by the object). 0: none yet.
  static std::string arrayFamily(Type element) {
    switch (element) {
      case Type::real: return "Double";
      case Type::single: return "Single";
      case Type::string: return "String";
      case Type::object: return "Object";
      default: return "Int";
    }
  }
  // Redim, Remove and dispose have no Single or Double forms.
  static std::string storageFamily(Type element) {
    return element == Type::string ? "String" : element == Type::object ? "Object" : "Int";
  }
  static bool ownsArray(const Local& local) { return local.array && !local.parameter && !local.field && !local.global; }
  // The field array of another object is reached through the object's
  // temporary, arrayOwner_ (0: the method's own object).
  void pushArray(const Local& array) {
    if (array.field) {
      if (arrayOwner_) code_.movRegFrame(Reg::ecx, arrayOwner_);
      else loadSelf();
      code_.movRegMem(Reg::eax, Reg::ecx, array.fieldOffset);
      code_.pushReg(Reg::eax);
    } else if (array.global) {
      code_.callLabel(moduleArray(array));
      code_.callSite({});
      code_.pushReg(Reg::eax);
    } else {
      code_.pushFrame(array.frameOffset);
    }
  }
  // A module array lives from its first use to the end of the run: a
  // routine per array gives its record in eax, making it the first time.
  Label moduleArray(const Local& array) {
    auto found = moduleArrays_.find(&array);
    if (found != moduleArrays_.end()) return found->second;
    return moduleArrays_[&array] = code_.newLabel();
  }
  static bool isVariantClass(const TypeDecl* cls) { return cls && cls->engine && cls->name == "Variant"; }
  // Two Variants under + - * / or a comparison: a routine of the image
  // looks at what they hold.
  void variantBinary(const Expr& e) {
    const int32_t left = park(*e.args[0]);
    const int32_t right = park(*e.args[1]);
    code_.pushFrame(right);
    code_.pushFrame(left);
    auto found = variantRoutines_.find(e.name);
    const Label routine = found != variantRoutines_.end() ? found->second : variantRoutines_[e.name] = code_.newLabel();
    code_.callLabel(routine);
    code_.callSite({});
    code_.addEsp(8);
    maxArgumentBytes_ = std::max(maxArgumentBytes_, 8);
    holding(Type::integer, [&] {
      dropObject(right);
      dropObject(left);
    });
    frame_.release(MethodFrame::object);
    frame_.release(MethodFrame::object);
  }
  // variant$op(a, b): a Variant (or a Boolean for a comparison). Either
  // holding text makes + join and a comparison compare texts; else either
  // holding a Double (or the operator being /) works in Double; else in
  // Integer. What a Variant cannot be converted to raises as its
  // conversion does; the texts are released on the way out either way.
  void variantRoutines() {
    constexpr int32_t a = firstArgument, b = firstArgument + 4;
    constexpr int32_t typeA = -8, typeB = -12, textA = -16, textB = -20, joined = -24, real = -32;
    for (const auto& [op, label] : variantRoutines_) {
      const bool comparison = isComparison(op);
      code_.bind(label);
      code_.pushReg(Reg::ebp);
      code_.movRegReg(Reg::ebp, Reg::esp);
      for (int i = 0; i < 8; ++i) code_.pushImm(0);   // the exception slot, then the words above
      const Label text = code_.newLabel(), inReal = code_.newLabel(), done = code_.newLabel();
      for (auto [argument, slot] : {std::pair{a, typeA}, std::pair{b, typeB}}) {
        code_.pushFrame(argument);
        call("VarType");
        code_.addEsp(4);
        code_.movFrameReg(slot, Reg::eax);
      }
      if (op == "+" || comparison) {
        for (int32_t slot : {typeA, typeB}) {
          code_.movRegFrame(Reg::eax, slot);
          code_.cmpRegImm(Reg::eax, 8);
          code_.jcc(Cond::e, text);
        }
      }
      if (op == "/") code_.jmp(inReal);
      for (int32_t slot : {typeA, typeB}) {
        code_.movRegFrame(Reg::eax, slot);
        code_.cmpRegImm(Reg::eax, 5);
        code_.jcc(Cond::e, inReal);
      }
      // Integer.
      code_.pushFrame(a);
      call("variantToInt");
      code_.addEsp(4);
      code_.movFrameReg(typeA, Reg::eax);   // the type is no longer needed
      code_.pushFrame(b);
      call("variantToInt");
      code_.addEsp(4);
      code_.movRegReg(Reg::ecx, Reg::eax);
      code_.movRegFrame(Reg::eax, typeA);
      if (comparison) {
        code_.cmpRegReg(Reg::eax, Reg::ecx);
        setBoolean(signedCondition(op));
      } else {
        if (op == "+") code_.addRegReg(Reg::eax, Reg::ecx);
        else if (op == "-") code_.subRegReg(Reg::eax, Reg::ecx);
        else raw({0x0F, 0xAF, 0xC1});   // imul eax, ecx
        code_.pushReg(Reg::eax);
        call("intToVariant");
        code_.addEsp(4);
      }
      code_.jmp(done);
      // Double.
      code_.bind(inReal);
      code_.pushFrame(a);
      call("variantToDouble");
      code_.addEsp(4);
      code_.fstpFrame(real);
      code_.pushFrame(b);
      call("variantToDouble");
      code_.addEsp(4);
      code_.fldFrame(real);   // ST0 = a, ST1 = b
      if (comparison) {
        realComparison(op);
      } else {
        if (op == "+") raw({0xDE, 0xC1});        // faddp
        else if (op == "-") raw({0xDE, 0xE1});   // fsubrp: st1 = st0 - st1
        else if (op == "*") raw({0xDE, 0xC9});   // fmulp
        else raw({0xDE, 0xF1});                  // fdivrp: st1 = st0 / st1
        code_.subRegImm(Reg::esp, 8);
        raw({0xDD, 0x1C, 0x24});   // fstp qword [esp]
        call("doubleToVariant");
        code_.addEsp(8);
      }
      code_.jmp(done);
      // Text: + joins, a comparison compares as the language's String operators do.
      code_.bind(text);
      if (op == "+" || comparison) {
        for (auto [argument, slot] : {std::pair{a, textA}, std::pair{b, textB}}) {
          code_.pushFrame(argument);
          call("variantToString");
          code_.addEsp(4);
          code_.movFrameReg(slot, Reg::eax);
        }
        code_.pushFrame(textB);
        code_.pushFrame(textA);
        call(comparison ? "RuntimeStringCompare" : "RuntimeAddString");
        code_.addEsp(8);
        if (comparison) {
          code_.cmpRegImm(Reg::eax, 0);
          setBoolean(signedCondition(op));
        } else {
          code_.movFrameReg(joined, Reg::eax);
          code_.pushReg(Reg::eax);
          call("stringToVariant");
          code_.addEsp(4);
          code_.movFrameReg(real, Reg::eax);
          dropTemp(joined);
          code_.movRegFrame(Reg::eax, real);
        }
        code_.movFrameReg(real, Reg::eax);
        dropTemp(textB);
        dropTemp(textA);
        code_.movRegFrame(Reg::eax, real);
      }
      code_.bind(done);
      code_.endFunction({{releaseStringEntry, int16_t(textA)}, {releaseStringEntry, int16_t(textB)},
                         {releaseStringEntry, int16_t(joined)}});
    }
  }
  void moduleArrayRoutines() {
    for (const auto& [array, label] : moduleArrays_) {
      code_.bind(label);
      code_.prologue(0);
      const Label made = code_.newLabel();
      code_.movRegDataWord(Reg::eax, array->dataOffset);
      code_.testRegReg(Reg::eax, Reg::eax);
      code_.jcc(Cond::ne, made);
      newArray(array->fieldBounds, false);
      code_.movDataWordReg(array->dataOffset, Reg::eax);
      code_.bind(made);
      code_.endFunction({});
    }
  }
  void disposeArray(const Local& array) {
    const Label none = code_.newLabel();
    code_.movRegFrame(Reg::eax, array.frameOffset);
    code_.testRegReg(Reg::eax, Reg::eax);
    code_.jcc(Cond::e, none);
    code_.pushReg(Reg::eax);
    call("RuntimeDispose" + storageFamily(array.type) + "Array");
    code_.addEsp(4);
    code_.movFrameImm(array.frameOffset, 0);
    code_.bind(none);
  }
  // The array record in eax, unless there is none, is disposed.
  void disposeRecord(Type element) {
    const Label none = code_.newLabel();
    code_.testRegReg(Reg::eax, Reg::eax);
    code_.jcc(Cond::e, none);
    code_.pushReg(Reg::eax);
    call("RuntimeDispose" + storageFamily(element) + "Array");
    code_.addEsp(4);
    code_.bind(none);
  }
  // a = F() or Dim a() As T = F(): the array a held is disposed and a takes
  // the one F gives.
  void storeArray(const Local& array, const Expr& value) {
    expression(value);
    holding(Type::integer, [&] {
      if (array.field) {
        loadSelf();
        code_.movRegMem(Reg::eax, Reg::ecx, array.fieldOffset);
      } else if (array.global) {
        code_.movRegDataWord(Reg::eax, array.dataOffset);
      } else {
        code_.movRegFrame(Reg::eax, array.frameOffset);
      }
      disposeRecord(array.type);
    });
    if (array.field) {
      loadSelf();
      code_.movMemReg(Reg::ecx, array.fieldOffset, Reg::eax);
    } else if (array.global) {
      code_.movDataWordReg(array.dataOffset, Reg::eax);
    } else {
      code_.movFrameReg(array.frameOffset, Reg::eax);
    }
  }
  // A new record in eax with one dimension 0 .. bound per bound slot or value.
  void newArray(const std::vector<int32_t>& bounds, bool slots) {
    call("RuntimeCreateArray");
    for (int32_t bound : bounds) {
      if (slots) code_.pushFrame(bound);
      else code_.pushImm(bound);
      code_.pushImm(0);
      code_.pushReg(Reg::eax);
      call("RuntimeArrayCreateAddIndex");
      code_.addEsp(12);
    }
  }
  // Evaluates expressions into word temporaries (the caller releases them).
  std::vector<int32_t> parkIndexes(const std::vector<ExprPtr>& indexes) {
    std::vector<int32_t> slots;
    for (const ExprPtr& index : indexes) slots.push_back(park(*index));
    return slots;
  }
  void releaseWords(size_t count) {
    for (size_t i = 0; i < count; ++i) frame_.release(MethodFrame::word);
  }
  // Dim a(upper, ...): an earlier record of the same Dim, in a loop, is disposed first.
  void createArray(const Stmt& s) {
    const std::vector<int32_t> bounds = parkIndexes(s.indexes);
    disposeArray(*s.local);
    newArray(bounds, true);
    code_.movFrameReg(s.local->frameOffset, Reg::eax);
    releaseWords(bounds.size());
  }
  void redim(const Stmt& s) {
    const std::vector<int32_t> bounds = parkIndexes(s.indexes);
    for (size_t k = 0; k < bounds.size(); ++k) {
      code_.pushFrame(bounds[k]);
      code_.pushImm(int32_t(k));
      pushArray(*s.local);
      call("RuntimeRedim" + storageFamily(s.local->type) + "ArrayLevel");
      code_.addEsp(12);
    }
    releaseWords(bounds.size());
  }
  void pushValue(Type type, int32_t slot) {
    if (type == Type::real) pushReal(slot);
    else code_.pushFrame(slot);
  }
  // Every index but the last goes through the engine's multi-index access
  // (`mode` Read or Write); returns the entry that takes the last one.
  std::string elementAccess(const Local& array, const std::vector<int32_t>& indexes, const char* mode) {
    if (indexes.size() == 1) return std::string("RuntimeDirect") + mode + arrayFamily(array.type) + "Array";
    for (size_t k = 0; k + 1 < indexes.size(); ++k) {
      code_.pushFrame(indexes[k]);
      pushArray(array);
      call(std::string(k == 0 ? "RuntimeArrayStart" : "RuntimeArrayAdd") + mode + (k == 0 ? "Access" : "Index"));
      code_.addEsp(8);
    }
    return std::string("Runtime") + mode + arrayFamily(array.type) + "Array";
  }
  // The object whose field array an operation works on, parked and checked
  // against Nil (0: the method's own object).
  int32_t arrayTarget(const ExprPtr& target) {
    if (!target || target->kind == Expr::Kind::self) return 0;
    const int32_t slot = park(*target);
    code_.movRegFrame(Reg::ecx, slot);
    nilCheck(Reg::ecx);
    return slot;
  }
  void dropArrayTarget(int32_t slot) {
    if (!slot) return;
    dropObject(slot);
    frame_.release(MethodFrame::object);
  }
  void writeElement(const Stmt& s) {
    const int32_t owner = arrayTarget(s.target);
    const std::vector<int32_t> indexes = parkIndexes(s.indexes);
    if (s.current) {
      // a(i) op= v: the new value reads the element through the hidden variable.
      arrayOwner_ = owner;
      readElement(*s.local, indexes);
      arrayOwner_ = 0;
      storeLoaded(*s.current);
    }
    const int32_t value = park(*s.value);
    releaseCurrent(s);
    arrayOwner_ = owner;
    const std::string entry = elementAccess(*s.local, indexes, "Write");
    pushValue(s.value->type, value);
    code_.pushFrame(indexes.back());
    pushArray(*s.local);
    arrayOwner_ = 0;
    call(entry);
    code_.addEsp(4 * (2 + typeWords(s.value->type)));
    unpark(s.value->type, value);
    releaseWords(indexes.size());
    dropArrayTarget(owner);
  }
  void readElement(const Local& array, const std::vector<int32_t>& indexes) {
    const std::string entry = elementAccess(array, indexes, "Read");
    code_.pushFrame(indexes.back());
    pushArray(array);
    call(entry);
    code_.addEsp(8);
  }
  void arrayOperation(const Expr& e) {
    const int32_t owner = arrayTarget(e.target);
    arrayOperationOn(e, owner);
    arrayOwner_ = 0;
    if (owner) {
      if (e.type == Type::none) dropArrayTarget(owner);
      else holding(e.type, [&] { dropArrayTarget(owner); });
    }
  }
  // Operands are parked before arrayOwner_ is set: they may use arrays too.
  void arrayOperationOn(const Expr& e, int32_t owner) {
    const Local& array = *e.local;
    const std::string family = arrayFamily(array.type);
    switch (e.arrayOperation) {
      case Expr::ArrayOperation::bound:
        if (!e.args.empty()) storeArray(array, *e.args[0]);   // UBound(F())
        arrayOwner_ = owner;
        pushArray(array);
        call("RuntimeUBound");
        code_.addEsp(4);
        if (!e.args.empty()) {
          holding(Type::integer, [&] {
            code_.movRegFrame(Reg::eax, array.frameOffset);
            disposeRecord(array.type);
          });
          code_.movFrameImm(array.frameOffset, 0);
        }
        break;
      case Expr::ArrayOperation::read: {
        const std::vector<int32_t> indexes = parkIndexes(e.args);
        arrayOwner_ = owner;
        readElement(array, indexes);
        arrayOwner_ = 0;
        releaseWords(indexes.size());
        break;
      }
      case Expr::ArrayOperation::append: {
        const int32_t value = park(*e.args[0]);
        pushValue(e.args[0]->type, value);
        arrayOwner_ = owner;
        pushArray(array);
        call("Runtime" + family + "ArrayAppend");
        code_.addEsp(4 * (1 + typeWords(e.args[0]->type)));
        unpark(e.args[0]->type, value);
        break;
      }
      case Expr::ArrayOperation::insert: {
        const int32_t index = park(*e.args[0]);
        const int32_t value = park(*e.args[1]);
        pushValue(e.args[1]->type, value);
        code_.pushFrame(index);
        arrayOwner_ = owner;
        pushArray(array);
        call("Runtime" + family + "ArrayInsert");
        code_.addEsp(4 * (2 + typeWords(e.args[1]->type)));
        unpark(e.args[1]->type, value);
        frame_.release(MethodFrame::word);
        break;
      }
      case Expr::ArrayOperation::remove: {
        const int32_t index = park(*e.args[0]);
        code_.pushFrame(index);
        arrayOwner_ = owner;
        pushArray(array);
        call("Runtime" + storageFamily(array.type) + "ArrayRemove");
        code_.addEsp(8);
        frame_.release(MethodFrame::word);
        break;
      }
      default:
        arrayOwner_ = owner;
        pushArray(array);
        call("Runtime" + family + "ArraySort");
        code_.addEsp(4);
        break;
    }
  }
  // For Each: the bound is read again before each element, so that the
  // body may change the array.
  void forEach(const Stmt& s) {
    if (s.current) storeArray(*s.current, *s.value);   // For Each x In F()
    const Local& array = s.current ? *s.current : *s.value->local;
    const int32_t index = s.limitLocal->frameOffset;
    code_.movFrameImm(index, 0);
    const Label top = code_.newLabel(), next = code_.newLabel(), end = code_.newLabel();
    code_.bind(top);
    // The object of a field array is worked out again for each element, so
    // that nothing stays parked while the body runs.
    const int32_t owner = s.current ? 0 : arrayTarget(s.value->target);
    arrayOwner_ = owner;
    pushArray(array);
    arrayOwner_ = 0;
    call("RuntimeUBound");
    code_.addEsp(4);
    code_.movRegReg(Reg::ecx, Reg::eax);
    code_.movRegFrame(Reg::eax, index);
    code_.cmpRegReg(Reg::eax, Reg::ecx);
    const Label more = code_.newLabel();
    code_.jcc(Cond::le, more);
    if (owner) dropObject(owner);
    code_.jmp(end);
    code_.bind(more);
    arrayOwner_ = owner;
    readElement(array, {index});
    arrayOwner_ = 0;
    if (owner) {
      holding(s.value->type, [&] { dropObject(owner); });
      frame_.release(MethodFrame::object);
    }
    storeLoaded(*s.local);
    loops_.push_back({"for", end, next, currentTry_});
    block(s.body);
    loops_.pop_back();
    code_.bind(next);
    code_.movRegFrame(Reg::eax, index);
    code_.incReg(Reg::eax);
    code_.movFrameReg(index, Reg::eax);
    code_.jmp(top);
    code_.bind(end);
  }

  // ---- methods
  void method(MethodDecl& m) {
    frame_ = MethodFrame();
    method_ = &m;
    loops_.clear();
    maxArgumentBytes_ = 0;
    tries_.clear();
    hasArrays_ = false;
    savedRegisters_ = 0;
    currentTry_ = 0;
    tryState_ = 0;
    catchEntry_ = code_.newLabel();
    int32_t argumentOffset = firstArgument + (m.inClass ? 4 : 0);
    for (auto& local : m.locals) {
      if (local->parameter) {
        local->frameOffset = argumentOffset;
        argumentOffset += local->array ? 4 : 4 * typeWords(local->type);
      } else {
        local->frameOffset = frame_.allocate(local->array ? 4 : 4 * typeWords(local->type));
      }
      if (local->array) hasArrays_ |= ownsArray(*local);
      else if (isCounted(local->type)) frame_.owns(local->type, local->frameOffset);
    }
    resultSlot_ = m.isFunction ? frame_.allocate(4 * typeWords(m.returnType)) : 0;
    if (isCounted(m.returnType) && !m.returnDimensions) frame_.owns(m.returnType, resultSlot_);

    code_.bind(labels_[&m]);
    const Label setup = code_.newLabel(), bodyStart = code_.newLabel();
    exit_ = code_.newLabel();
    code_.pushReg(Reg::ebp);
    code_.movRegReg(Reg::ebp, Reg::esp);
    code_.jmp(setup);
    code_.bind(bodyStart);
    block(m.body);
    code_.jmp(exit_);

    // The frame's size is known only now: clear it, take the String and
    // object parameters' own references, then check the stack.
    code_.bind(setup);
    if (frame_.bytes() + maxArgumentBytes_ + callLinkageBytes > maxFrameDistance)
      diagnostics_.error(m.at, msg::tooManyLocals(frame_.bytes() + maxArgumentBytes_ + callLinkageBytes,
                                                  maxFrameDistance));
    const int32_t words = frame_.bytes() / 4;
    if (words > 0) {
      const Label clear = code_.newLabel();
      code_.movRegImm(Reg::ecx, words);
      code_.bind(clear);
      code_.pushImm(0);
      code_.decReg(Reg::ecx);
      code_.jcc(Cond::ne, clear);
    }
    for (auto& local : m.locals) {
      if (local->parameter && isCounted(local->type) && !local->array) {
        code_.pushFrame(local->frameOffset);
        call(lockEntry(local->type));
        code_.addEsp(4);
      }
    }
    call("RuntimeStackCheck");
    code_.jmp(bodyStart);
    if (!tries_.empty() || hasArrays_) catchDispatch();

    code_.bind(exit_);
    for (auto& local : m.locals) {
      if (ownsArray(*local)) disposeArray(*local);
      else if (isCounted(local->type) && !local->array) unlockFrame(local->type, local->frameOffset);
    }
    if (m.returnDimensions) {
      // An array Function that returned none gives an empty array.
      const Label given = code_.newLabel();
      code_.movRegFrame(Reg::eax, resultSlot_);
      code_.testRegReg(Reg::eax, Reg::eax);
      code_.jcc(Cond::ne, given);
      newArray(std::vector<int32_t>(size_t(m.returnDimensions), -1), false);
      code_.movFrameReg(resultSlot_, Reg::eax);
      code_.bind(given);
    }
    if (m.isFunction) {
      if (isFloat(m.returnType) && !m.returnDimensions) loadFloat(m.returnType, resultSlot_);
      else code_.movRegFrame(Reg::eax, resultSlot_);
    }
    std::vector<kit::TableEntry> table;
    // One clause for every exception; the dispatch code picks the Try.
    if (!tries_.empty() || hasArrays_)
      table.push_back({catchEntry, int16_t(exceptionClass("RuntimeException")), catchEntry_});
    for (int32_t slot : frame_.stringSlots) table.push_back({releaseStringEntry, int16_t(slot)});
    for (int32_t slot : frame_.objectSlots) table.push_back({releaseObjectEntry, int16_t(slot)});
    code_.endFunction(table);
  }

  // ---- statements
  struct Loop {
    std::string kind;
    Label end;
    Label next;      // where Continue goes: the loop's step or test
    int32_t tryId;   // the Try the loop itself is in
  };
  // A Try block: its catch clauses, tried in order by the dispatch code
  // that every exception caught in the method goes through.
  struct TryBlock {
    int32_t parent;                   // enclosing Try, 0 for none
    std::vector<int32_t> classes;     // per clause: class index, -1 for any
    std::vector<Label> clauses;       // per clause: its code
    std::vector<const Local*> locals;  // per clause: the variable given the exception, if any
    Label dispatch;
  };

  void block(const Block& statements) {
    for (const StmtPtr& s : statements) statement(*s);
  }

  void store(const Local& local, const ExprPtr& value) {
    expression(*value);
    storeLoaded(local);
  }
  // The value in eax (owned) or ST0 goes into the variable.
  void storeLoaded(const Local& local) {
    if (local.field) return storeField(local);
    if (local.global) return storeGlobal(local);
    switch (local.type) {
      case Type::real:
      case Type::single: storeFloat(local.type, local.frameOffset); break;
      case Type::string:
      case Type::object:
        code_.movRegFrame(Reg::ecx, local.frameOffset);
        code_.movFrameReg(local.frameOffset, Reg::eax);
        code_.pushReg(Reg::ecx);
        call(unlockEntry(local.type));
        code_.addEsp(4);
        break;
      default: storeWord(local, Reg::eax); break;
    }
  }

  void storeGlobal(const Local& local) {
    switch (local.type) {
      case Type::real:
        code_.movRegDataAddress(Reg::ecx, local.dataOffset);
        raw({0xDD, 0x19});   // fstp qword [ecx]
        break;
      case Type::single:
        code_.movRegDataAddress(Reg::ecx, local.dataOffset);
        raw({0xD9, 0x19});   // fstp dword [ecx]
        break;
      case Type::string:
      case Type::object:
        code_.movRegDataWord(Reg::ecx, local.dataOffset);
        code_.movDataWordReg(local.dataOffset, Reg::eax);
        code_.pushReg(Reg::ecx);
        call(unlockEntry(local.type));
        code_.addEsp(4);
        break;
      default: code_.movDataWordReg(local.dataOffset, Reg::eax); break;
    }
  }

  void clear(const Local& local) {
    if (const auto held = registers_.find(&local); held != registers_.end()) return code_.movRegImm(held->second, 0);
    if (isCounted(local.type)) unlockFrame(local.type, local.frameOffset);
    code_.movFrameImm(local.frameOffset, 0);
    if (local.type == Type::real) code_.movFrameImm(local.frameOffset + 4, 0);
  }

  void branchIfFalse(const Expr& condition, Label target) { branchIf(condition, false, target); }
  // Jumps to `target` when the condition comes out as `when`. A comparison
  // of words jumps on the flags it sets; And and Or jump as they go, each
  // operand worked out only when it decides.
  void branchIf(const Expr& condition, bool when, Label target) {
    if (condition.kind == Expr::Kind::binary) {
      const std::string& op = condition.name;
      const Type operand = condition.args[0]->type;
      if (isComparison(op) && (operand == Type::integer || operand == Type::boolean || operand == Type::color)) {
        compare(integerOperands(condition));
        const Cond cond = signedCondition(op);
        code_.jcc(when ? cond : Cond(uint8_t(cond) ^ 1), target);
        return;
      }
      if ((op == "and" || op == "or") && operand == Type::boolean) {
        if ((op == "and") != when) {
          // And jumping when false, Or jumping when true: either operand decides.
          branchIf(*condition.args[0], when, target);
          branchIf(*condition.args[1], when, target);
        } else {
          const Label decided = code_.newLabel();
          branchIf(*condition.args[0], !when, decided);
          branchIf(*condition.args[1], when, target);
          code_.bind(decided);
        }
        return;
      }
    }
    if (condition.kind == Expr::Kind::unary && condition.name == "not" && condition.type == Type::boolean)
      return branchIf(*condition.args[0], !when, target);
    expression(condition);
    code_.testRegReg(Reg::eax, Reg::eax);
    code_.jcc(when ? Cond::ne : Cond::e, target);
  }

  void statement(const Stmt& s) {
    if (registers_.empty() && (s.kind == Stmt::Kind::forLoop || s.kind == Stmt::Kind::whileLoop ||
                               s.kind == Stmt::Kind::doLoop) && loopInRegisters(s))
      return;
    switch (s.kind) {
      case Stmt::Kind::dim:
        if (!s.indexes.empty() && s.value) storeArray(*s.local, *s.value);
        else if (!s.indexes.empty()) createArray(s);
        else if (s.value) store(*s.local, s.value);
        else clear(*s.local);
        break;
      case Stmt::Kind::assign:
        if (s.append) appendString(s);
        else if (s.engineMember) writeProperty(s);
        else if (s.value->dimensions && s.local) storeArray(*s.local, *s.value);
        else if (!s.indexes.empty()) writeElement(s);
        else if (s.target) writeMember(s);
        else store(*s.local, s.value);
        break;
      case Stmt::Kind::call:
        callExpression(*s.value);
        if (s.value->dimensions) {
          disposeRecord(s.value->type);
        } else if (isCounted(s.value->type)) {
          code_.pushReg(Reg::eax);
          call(unlockEntry(s.value->type));
          code_.addEsp(4);
        } else if (isFloat(s.value->type)) {
          raw({0xDD, 0xD8});   // fstp st0
        }
        break;
      case Stmt::Kind::selectCase:
      case Stmt::Kind::ifElse: {
        if (s.kind == Stmt::Kind::selectCase) store(*s.local, s.value);
        const Label end = code_.newLabel();
        for (size_t i = 0; i < s.bodies.size(); ++i) {
          if (i < s.conditions.size()) {
            const Label next = code_.newLabel();
            branchIfFalse(*s.conditions[i], next);
            block(s.bodies[i]);
            code_.jmp(end);
            code_.bind(next);
          } else {
            block(s.bodies[i]);
          }
        }
        code_.bind(end);
        break;
      }
      case Stmt::Kind::whileLoop: {
        const Label top = code_.newLabel(), end = code_.newLabel();
        code_.bind(top);
        branchIfFalse(*s.conditions[0], end);
        loops_.push_back({"while", end, top, currentTry_});
        block(s.body);
        loops_.pop_back();
        code_.jmp(top);
        code_.bind(end);
        break;
      }
      case Stmt::Kind::doLoop: {
        const Label top = code_.newLabel(), end = code_.newLabel();
        code_.bind(top);
        if (s.value && !s.conditionAtEnd) branchIf(*s.value, s.until, end);
        const Label next = code_.newLabel();
        loops_.push_back({"do", end, next, currentTry_});
        block(s.body);
        loops_.pop_back();
        code_.bind(next);
        if (s.value && s.conditionAtEnd) {
          branchIf(*s.value, !s.until, top);
        } else if (!s.value || !s.conditionAtEnd) {
          code_.jmp(top);
        }
        code_.bind(end);
        break;
      }
      case Stmt::Kind::forLoop: forLoop(s); break;
      case Stmt::Kind::forEach: forEach(s); break;
      case Stmt::Kind::redim: redim(s); break;
      case Stmt::Kind::tryCatch: tryCatch(s); break;
      case Stmt::Kind::raise:
        expression(*s.value);
        code_.pushReg(Reg::eax);
        code_.callNamed("RuntimeRaiseException");
        code_.callSite({{siteReleaseObject, 0}});
        code_.addEsp(4);
        break;
      case Stmt::Kind::ret:
        if (s.value) {
          expression(*s.value);
          // A local array returned is the caller's now.
          if (s.value->wholeArray) code_.movFrameImm(s.value->local->frameOffset, 0);
          if (isFloat(method_->returnType) && !method_->returnDimensions) storeFloat(method_->returnType, resultSlot_);
          else code_.movFrameReg(resultSlot_, Reg::eax);
        }
        code_.jmp(exit_);
        break;
      case Stmt::Kind::continueLoop:
        for (auto l = loops_.rbegin(); l != loops_.rend(); ++l) {
          if (s.name.empty() || l->kind == s.name) {
            if (l->tryId != currentTry_) code_.movFrameImm(tryState_, l->tryId);
            code_.jmp(l->next);
            break;
          }
        }
        break;
      case Stmt::Kind::exit: {
        if (s.name == "sub" || s.name == "function" || (s.name.empty() && loops_.empty())) {
          code_.jmp(exit_);
          break;
        }
        for (auto l = loops_.rbegin(); l != loops_.rend(); ++l) {
          if (s.name.empty() || l->kind == s.name) {
            if (l->tryId != currentTry_) code_.movFrameImm(tryState_, l->tryId);
            code_.jmp(l->end);
            break;
          }
        }
        break;
      }
    }
  }

  // ---- loops that call nothing: their most used Integer and Boolean
  // locals live in ebx, esi and edi while the loop runs. Nothing in such a
  // loop can call out or raise, so the registers (the caller's, saved in
  // the frame) are given back on the one way out, after the loop's end.
  static bool isWord(Type type) { return type == Type::integer || type == Type::boolean || type == Type::color; }
  static bool isFrameWord(const Local* local) {
    return local && isWord(local->type) && !local->global && !local->field && !local->array;
  }
  void loadWord(Reg reg, const Local& local) {
    if (const auto held = registers_.find(&local); held != registers_.end()) code_.movRegReg(reg, held->second);
    else code_.movRegFrame(reg, local.frameOffset);
  }
  void storeWord(const Local& local, Reg reg) {
    if (const auto held = registers_.find(&local); held != registers_.end()) code_.movRegReg(held->second, reg);
    else code_.movFrameReg(local.frameOffset, reg);
  }
  using UseCounts = std::map<const Local*, int32_t>;
  static bool callsNothing(const Expr& e, UseCounts& uses) {
    switch (e.kind) {
      case Expr::Kind::integer:
      case Expr::Kind::boolean:
      case Expr::Kind::color: return true;
      case Expr::Kind::name:
        if (e.wholeArray || !isFrameWord(e.local)) return false;
        ++uses[e.local];
        return true;
      case Expr::Kind::unary: return isWord(e.type) && callsNothing(*e.args[0], uses);
      case Expr::Kind::binary:
        return isWord(e.type) && isWord(e.args[0]->type) && callsNothing(*e.args[0], uses) &&
               callsNothing(*e.args[1], uses);
      default: return false;
    }
  }
  // `loops`: the kinds of the loops around the statement inside the loop
  // being judged, so that Exit and Continue stay inside it.
  static bool callsNothing(const Stmt& s, UseCounts& uses, std::vector<std::string>& loops) {
    auto body = [&](const Block& statements, const char* kind) {
      if (kind) loops.push_back(kind);
      bool plain = true;
      for (const StmtPtr& inner : statements) plain = plain && callsNothing(*inner, uses, loops);
      if (kind) loops.pop_back();
      return plain;
    };
    switch (s.kind) {
      case Stmt::Kind::dim:
        if (!s.indexes.empty() || !isFrameWord(s.local) || (s.value && !callsNothing(*s.value, uses))) return false;
        ++uses[s.local];
        return true;
      case Stmt::Kind::assign:
        if (s.append || s.current || !s.indexes.empty() || s.target || !isFrameWord(s.local) ||
            !callsNothing(*s.value, uses))
          return false;
        ++uses[s.local];
        return true;
      case Stmt::Kind::ifElse:
        for (const ExprPtr& c : s.conditions)
          if (!callsNothing(*c, uses)) return false;
        for (const Block& b : s.bodies)
          if (!body(b, nullptr)) return false;
        return true;
      case Stmt::Kind::whileLoop: return callsNothing(*s.conditions[0], uses) && body(s.body, "while");
      case Stmt::Kind::doLoop: return (!s.value || callsNothing(*s.value, uses)) && body(s.body, "do");
      case Stmt::Kind::forLoop:
        if ((s.step && !(s.step->kind == Expr::Kind::integer && s.step->integer > 0)) || !isFrameWord(s.local) ||
            !callsNothing(*s.value, uses) || !callsNothing(*s.limit, uses))
          return false;
        uses[s.local] += 2;
        return body(s.body, "for");
      case Stmt::Kind::exit:
      case Stmt::Kind::continueLoop:
        return s.name.empty() || std::find(loops.begin(), loops.end(), s.name) != loops.end();
      default: return false;
    }
  }
  bool loopInRegisters(const Stmt& loop) {
    UseCounts uses;
    std::vector<std::string> loops;
    if (!callsNothing(loop, uses, loops) || uses.empty()) return false;
    std::vector<std::pair<int32_t, const Local*>> ranked;
    for (const auto& [local, count] : uses) ranked.push_back({count, local});
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    static constexpr Reg held[] = {Reg::ebx, Reg::esi, Reg::edi};
    if (!savedRegisters_) savedRegisters_ = frame_.allocate(4 * int32_t(std::size(held)));
    for (size_t i = 0; i < std::size(held); ++i) code_.movFrameReg(savedRegisters_ + 4 * int32_t(i), held[i]);
    for (size_t i = 0; i < ranked.size() && i < std::size(held); ++i) {
      registers_[ranked[i].second] = held[i];
      code_.movRegFrame(held[i], ranked[i].second->frameOffset);
    }
    statement(loop);
    for (const auto& [local, reg] : registers_) code_.movFrameReg(local->frameOffset, reg);
    registers_.clear();
    for (size_t i = 0; i < std::size(held); ++i) code_.movRegFrame(held[i], savedRegisters_ + 4 * int32_t(i));
    return true;
  }

  // The counter runs from start while it has not passed the limit in the
  // step's direction; the limit and step are read once; a counter that would
  // overflow ends the loop.
  void forLoop(const Stmt& s) {
    const int32_t counter = s.local->frameOffset, limit = s.limitLocal->frameOffset,
                  step = s.stepLocal->frameOffset;
    store(*s.local, s.value);
    store(*s.limitLocal, s.limit);
    if (!s.step || (s.step->kind == Expr::Kind::integer && s.step->integer > 0))
      return forLoopBy(s, int32_t(s.step ? s.step->integer : 1) * (s.downward ? -1 : 1));
    if (s.step) {
      expression(*s.step);
      if (s.downward) raw({0xF7, 0xD8});   // neg eax
      code_.movFrameReg(step, Reg::eax);
    } else {
      code_.movFrameImm(step, s.downward ? -1 : 1);
    }
    const Label top = code_.newLabel(), down = code_.newLabel(), body = code_.newLabel(),
                end = code_.newLabel();
    code_.bind(top);
    code_.movRegFrame(Reg::eax, counter);
    code_.movRegFrame(Reg::ecx, limit);
    code_.movRegFrame(Reg::edx, step);
    code_.testRegReg(Reg::edx, Reg::edx);
    code_.jcc(Cond::s, down);
    code_.cmpRegReg(Reg::eax, Reg::ecx);
    code_.jcc(Cond::g, end);
    code_.jmp(body);
    code_.bind(down);
    code_.cmpRegReg(Reg::eax, Reg::ecx);
    code_.jcc(Cond::l, end);
    code_.bind(body);
    const Label next = code_.newLabel();
    loops_.push_back({"for", end, next, currentTry_});
    block(s.body);
    loops_.pop_back();
    code_.bind(next);
    code_.movRegFrame(Reg::eax, counter);
    code_.movRegFrame(Reg::edx, step);
    code_.addRegReg(Reg::eax, Reg::edx);
    code_.jcc(Cond::o, end);
    code_.movFrameReg(counter, Reg::eax);
    code_.jmp(top);
    code_.bind(end);
  }

  // A For loop whose step is known: the counter is tested against the limit
  // at the bottom, one jump back per round.
  void forLoopBy(const Stmt& s, int32_t step) {
    const Label body = code_.newLabel(), next = code_.newLabel(), test = code_.newLabel(), end = code_.newLabel();
    loadWord(Reg::eax, *s.local);
    code_.jmp(test);
    code_.bind(body);
    loops_.push_back({"for", end, next, currentTry_});
    block(s.body);
    loops_.pop_back();
    code_.bind(next);
    loadWord(Reg::eax, *s.local);
    code_.addRegImm(Reg::eax, step);
    code_.jcc(Cond::o, end);
    storeWord(*s.local, Reg::eax);
    code_.bind(test);
    loadWord(Reg::ecx, *s.limitLocal);
    code_.cmpRegReg(Reg::eax, Reg::ecx);
    code_.jcc(step > 0 ? Cond::le : Cond::ge, body);
    code_.bind(end);
  }

  // The frame word tryState_ holds the innermost Try being run (0: none).
  void tryCatch(const Stmt& s) {
    if (!tryState_) tryState_ = frame_.allocate(4);
    const int32_t id = int32_t(tries_.size()) + 1, parent = currentTry_;
    tries_.push_back({parent, {}, {}, {}, code_.newLabel()});
    for (size_t i = 0; i < s.catchTypes.size(); ++i) {
      tries_[id - 1].classes.push_back(s.catchTypes[i] ? classIndex(*s.catchTypes[i]) : -1);
      tries_[id - 1].clauses.push_back(code_.newLabel());
      tries_[id - 1].locals.push_back(s.catchLocals[i]);
    }
    const Label end = code_.newLabel();
    code_.movFrameImm(tryState_, id);
    currentTry_ = id;
    block(s.body);
    currentTry_ = parent;
    code_.movFrameImm(tryState_, parent);
    code_.jmp(end);
    for (size_t i = 0; i < s.bodies.size(); ++i) {
      code_.bind(tries_[id - 1].clauses[i]);
      block(s.bodies[i]);
      code_.jmp(end);
    }
    code_.bind(end);
  }

  // Where every caught exception lands, with the frame register set and the
  // exception in the exception slot: the stack pointer is put back, String
  // temporaries of the interrupted statement released, and the clauses of
  // the innermost Try, then of the enclosing ones, are tried. The exception
  // object is released before a clause runs; with no clause for it, the
  // method's arrays are disposed and it is raised again past this method's
  // catch entry. Methods with arrays and no Try come here too.
  void catchDispatch() {
    code_.bind(catchEntry_);
    const int32_t frameBytes = frame_.bytes();
    raw({0x8D, 0xA5});   // lea esp, [ebp - frameBytes]
    for (int i = 0; i < 4; ++i) raw({uint8_t(uint32_t(-frameBytes) >> (8 * i))});
    for (int32_t slot : frame_.textTemps()) dropTemp(slot);
    for (int32_t slot : frame_.objectTemps()) dropObject(slot);
    const Label rethrow = code_.newLabel();
    if (tryState_) code_.movRegFrame(Reg::eax, tryState_);
    for (size_t i = 0; i < tries_.size(); ++i) {
      code_.cmpRegImm(Reg::eax, int32_t(i + 1));
      code_.jcc(Cond::e, tries_[i].dispatch);
    }
    code_.jmp(rethrow);
    for (const TryBlock& t : tries_) {
      code_.bind(t.dispatch);
      std::vector<Label> entries;
      for (size_t k = 0; k < t.classes.size(); ++k) {
        entries.push_back(code_.newLabel());
        if (t.classes[k] < 0) {
          code_.jmp(entries.back());
          break;
        }
        code_.pushImm(t.classes[k]);
        code_.pushFrame(exceptionSlot);
        call("RuntimeObjectIsa");
        code_.addEsp(8);
        raw({0x84, 0xC0});   // test al, al
        code_.jcc(Cond::ne, entries.back());
      }
      code_.movFrameImm(tryState_, t.parent);
      code_.jmp(t.parent ? tries_[t.parent - 1].dispatch : rethrow);
      for (size_t k = 0; k < entries.size(); ++k) {
        code_.bind(entries[k]);
        code_.movFrameImm(tryState_, t.parent);
        if (const Local* local = t.locals[k]) {
          // The clause's variable takes the exception's reference.
          code_.movRegFrame(Reg::eax, exceptionSlot);
          code_.movFrameImm(exceptionSlot, 0);
          code_.movRegFrame(Reg::ecx, local->frameOffset);
          code_.movFrameReg(local->frameOffset, Reg::eax);
          code_.pushReg(Reg::ecx);
          call("RuntimeUnlockObject");
          code_.addEsp(4);
        } else {
          code_.pushFrame(exceptionSlot);
          call("RuntimeUnlockObject");
          code_.addEsp(4);
          code_.movFrameImm(exceptionSlot, 0);
        }
        code_.jmp(t.clauses[k]);
      }
    }
    // Passing on: arrays have no entry in the exception table.
    code_.bind(rethrow);
    for (auto& local : method_->locals)
      if (ownsArray(*local)) disposeArray(*local);
    code_.pushFrame(exceptionSlot);
    code_.movFrameImm(exceptionSlot, 0);
    code_.callNamed("RuntimeReraiseException");
    code_.callSite({{siteReleaseObject, 0}, {siteNoCatch}});
  }

  // The class list position of an engine class the code names.
  int32_t exceptionClass(const std::string& name) {
    for (size_t i = 0; i < exceptionClasses_.size(); ++i)
      if (exceptionClasses_[i] == name) return firstReferenceIndex_ + int32_t(i);
    exceptionClasses_.push_back(name);
    return firstReferenceIndex_ + int32_t(exceptionClasses_.size() - 1);
  }
  int32_t classIndex(const TypeDecl& cls) { return cls.engine ? exceptionClass(cls.name) : cls.classIndex; }

  // ---- expressions
  MethodFrame::Kind tempKind(Type type) {
    if (type == Type::object || type == Type::nil) return MethodFrame::object;
    return type == Type::real ? MethodFrame::real : type == Type::string ? MethodFrame::text : MethodFrame::word;
  }
  // Evaluates into a new temporary of the value's kind.
  // A whole array travels as its record, a plain word.
  static Type valueType(const Expr& e) { return e.wholeArray || e.dimensions || e.reference ? Type::integer : e.type; }
  int32_t park(const Expr& e) {
    if (e.reference) variableAddress(*e.local);
    else expression(e);
    const int32_t slot = frame_.acquire(tempKind(valueType(e)));
    if (isFloat(valueType(e))) storeFloat(e.type, slot);
    else code_.movFrameReg(slot, Reg::eax);
    return slot;
  }
  // The address of a variable in eax, for an engine entry that stores into it.
  void variableAddress(const Local& variable) {
    if (variable.global) {
      code_.movRegDataAddress(Reg::eax, variable.dataOffset);
    } else if (variable.field) {
      loadSelf();
      raw({0x8D, 0x81});   // lea eax, [ecx + disp32]
      imm32(variable.fieldOffset);
    } else {
      code_.leaRegFrame(Reg::eax, variable.frameOffset);
    }
  }
  void unpark(Type type, int32_t slot) {
    if (type == Type::string) dropTemp(slot);
    if (type == Type::object || type == Type::nil) dropObject(slot);
    frame_.release(tempKind(type));
  }

  void expression(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::integer:
      case Expr::Kind::color:
      case Expr::Kind::boolean: code_.movRegImm(Reg::eax, int32_t(e.integer)); break;
      case Expr::Kind::real: fldReal(e.real); break;
      case Expr::Kind::text:
        if (e.text.empty()) {
          code_.movRegImm(Reg::eax, 0);
        } else {
          code_.pushDataAddress(constant(e.text));
          call("RuntimeLockString");
          code_.popReg(Reg::eax);
        }
        break;
      case Expr::Kind::nil: code_.movRegImm(Reg::eax, 0); break;
      case Expr::Kind::self:
        code_.movRegFrame(Reg::eax, firstArgument);
        lockEax(Type::object);
        break;
      case Expr::Kind::member: memberRead(e); break;
      case Expr::Kind::create: create(e); break;
      case Expr::Kind::isa: isa(e); break;
      case Expr::Kind::cast: cast(e); break;
      case Expr::Kind::name:
        if (e.wholeArray) {
          pushArray(*e.local);
          code_.popReg(Reg::eax);
        } else if (isCounted(e.type) || e.local->field) {
          loadCounted(*e.local);
        } else if (e.local->global) {
          if (isFloat(e.type)) {
            code_.movRegDataAddress(Reg::ecx, e.local->dataOffset);
            raw({uint8_t(e.type == Type::real ? 0xDD : 0xD9), 0x01});   // fld qword/dword [ecx]
          } else {
            code_.movRegDataWord(Reg::eax, e.local->dataOffset);
          }
        } else if (isFloat(e.type)) {
          loadFloat(e.type, e.local->frameOffset);
        } else {
          loadWord(Reg::eax, *e.local);
        }
        break;
      case Expr::Kind::call: callExpression(e); break;
      case Expr::Kind::convert: convert(e); break;
      case Expr::Kind::unary: unary(e); break;
      case Expr::Kind::binary: binary(e); break;
    }
  }

  // Integer to floating point loads it on the x87 stack; floating point to
  // Integer goes through the engine; Double and Single are both on the x87
  // stack already (a Single is rounded when it is stored).
  void convert(const Expr& e) {
    // Conversions that involve an object are into or out of a Variant.
    const Type from = e.args[0]->type;
    const bool toVariant = e.type == Type::object && e.cls && e.cls->engine && e.cls->name == "Variant";
    if (toVariant) return from == Type::object ? boxObject(e) : box(e);
    if (from == Type::object) return unbox(e);
    expression(*e.args[0]);
    const bool fromFloat = isFloat(e.args[0]->type);
    if (fromFloat && isFloat(e.type)) return;
    if (isFloat(e.type)) {
      code_.pushReg(Reg::eax);
      raw({0xDB, 0x04, 0x24});   // fild dword [esp]
      code_.addEsp(4);
    } else {
      code_.subRegImm(Reg::esp, 8);
      raw({0xDD, 0x1C, 0x24});   // fstp qword [esp]
      call("FPToInt");
      code_.addEsp(8);
    }
  }

  // A value into a new Variant. The engine takes its own reference to a
  // String or object, so the code's one is released after.
  void box(const Expr& e) {
    const Type from = e.args[0]->type;
    const int32_t slot = park(*e.args[0]);
    if (isFloat(from)) {
      loadFloat(from, slot);
      code_.subRegImm(Reg::esp, 8);
      raw({0xDD, 0x1C, 0x24});   // fstp qword [esp]
    } else {
      code_.pushFrame(slot);
    }
    const char* entry = from == Type::string ? "stringToVariant" : isFloat(from) ? "doubleToVariant"
                        : from == Type::boolean ? "booleanToVariant" : "intToVariant";
    call(entry);
    code_.addEsp(isFloat(from) ? 8 : 4);
    if (from == Type::string) holding(Type::object, [&] { dropTemp(slot); });
    frame_.release(tempKind(from));
  }
  void boxObject(const Expr& e) {
    const int32_t slot = park(*e.args[0]);
    code_.pushFrame(slot);
    call("objectToVariant");
    code_.addEsp(4);
    holding(Type::object, [&] { dropObject(slot); });
    frame_.release(MethodFrame::object);
  }
  // A Variant into a value, or into an object of the wanted class (checked
  // as a cast); the engine raises typeMismatchException when it cannot.
  void unbox(const Expr& e) {
    const int32_t slot = park(*e.args[0]);
    code_.pushFrame(slot);
    const Type to = e.type;
    call(to == Type::string ? "variantToString" : isFloat(to) ? "variantToDouble" : to == Type::boolean ? "variantToBoolean"
         : to == Type::object ? "variantToObject" : "variantToInt");
    code_.addEsp(4);
    if (to == Type::boolean) raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    if (to == Type::object) {
      // The object goes into the Variant's slot, which then holds what the cast checks.
      holding(Type::object, [&] { dropObject(slot); });
      code_.movFrameReg(slot, Reg::eax);
      code_.pushImm(classIndex(*e.cls));
      code_.pushReg(Reg::eax);
      call("RuntimeCheckCast");
      code_.addEsp(8);
      code_.movRegFrame(Reg::eax, slot);
      code_.movFrameImm(slot, 0);
    } else {
      holding(to == Type::single ? Type::real : to, [&] { dropObject(slot); });
    }
    frame_.release(MethodFrame::object);
  }

  void unary(const Expr& e) {
    expression(*e.args[0]);
    if (e.name == "-") {
      if (isFloat(e.type)) raw({0xD9, 0xE0});        // fchs
      else raw({0xF7, 0xD8});                         // neg eax
    } else if (e.type == Type::boolean) {
      raw({0x83, 0xF0, 0x01});                        // xor eax, 1
    } else {
      raw({0xF7, 0xD0});                              // not eax
    }
  }

  // ---- objects
  // Raises NilObjectException when the register holds no object.
  void nilCheck(Reg reg) {
    const Label ok = code_.newLabel();
    code_.testRegReg(reg, reg);
    code_.jcc(Cond::ne, ok);
    call("RuntimeNilObject");
    code_.bind(ok);
  }
  // The object of `target` in ecx, checked against Nil. A local or Me is
  // read in place; anything else is parked in an object temporary, whose
  // slot is returned (0 for none) for the caller to drop.
  int32_t targetInEcx(const Expr& target) {
    if (target.kind == Expr::Kind::self) {
      loadSelf();
      return 0;
    }
    if (target.kind == Expr::Kind::name && target.local && !target.local->global && !target.local->field) {
      code_.movRegFrame(Reg::ecx, target.local->frameOffset);
      nilCheck(Reg::ecx);
      return 0;
    }
    const int32_t slot = park(target);
    code_.movRegFrame(Reg::ecx, slot);
    nilCheck(Reg::ecx);
    code_.movRegFrame(Reg::ecx, slot);
    return slot;
  }
  // Keeps the value in eax or ST0 of `type` aside while `between` runs.
  template <typename Between>
  void holding(Type type, Between between) {
    const MethodFrame::Kind kind = type == Type::real || type == Type::single ? MethodFrame::real : MethodFrame::word;
    const int32_t slot = frame_.acquire(kind);
    if (isFloat(type)) storeFloat(type, slot);
    else code_.movFrameReg(slot, Reg::eax);
    between();
    if (isFloat(type)) loadFloat(type, slot);
    else code_.movRegFrame(Reg::eax, slot);
    frame_.release(kind);
  }
  void memberRead(const Expr& e) {
    const int32_t slot = targetInEcx(*e.target);
    readField(*e.local);
    if (!slot) return;
    holding(e.type, [&] { dropObject(slot); });
    frame_.release(MethodFrame::object);
  }
  // target.Property = value for an engine class: the setter takes the
  // object, the property's constants, then the value (borrowed).
  // An engine method that also sets (x.Cell(r, c) = v) takes its
  // arguments before the value.
  void writeProperty(const Stmt& s) {
    const EngineMember& property = *s.engineMember;
    const Type valueType = s.value->type;
    const int32_t value = park(*s.value);
    const std::vector<int32_t> indexes = parkIndexes(s.indexes);
    const int32_t slot = targetInEcx(*s.target);
    int32_t words = typeWords(valueType);
    pushValue(valueType, value);
    for (size_t i = indexes.size(); i-- > 0;) {
      code_.pushFrame(indexes[i]);
      ++words;
    }
    for (auto c = property.leadingConstants.rbegin(); c != property.leadingConstants.rend(); ++c) {
      code_.pushImm(*c);
      ++words;
    }
    code_.pushReg(Reg::ecx);
    ++words;
    call(property.setter);
    code_.addEsp(4 * words);
    maxArgumentBytes_ = std::max(maxArgumentBytes_, 4 * words);
    if (slot) {
      dropObject(slot);
      frame_.release(MethodFrame::object);
    }
    releaseWords(indexes.size());
    unpark(valueType, value);
  }
  // A compound assignment's copy of a String or object target is let go
  // once the new value is made, so it keeps nothing alive.
  void releaseCurrent(const Stmt& s) {
    if (s.current && isCounted(s.current->type)) clear(*s.current);
  }
  // The object targetInEcx worked out, in ecx again.
  void reloadTarget(const Expr& target, int32_t slot) {
    if (slot) code_.movRegFrame(Reg::ecx, slot);
    else if (target.kind == Expr::Kind::self) loadSelf();
    else code_.movRegFrame(Reg::ecx, target.local->frameOffset);
  }
  // target.field = value: the value is worked out first, then the target.
  // target.field op= value: the target first, its field read into the
  // hidden variable the new value reads, then the value.
  void writeMember(const Stmt& s) {
    if (s.engineMember) return writeProperty(s);
    const Local& field = *s.local;
    const Type valueType = s.value->type;
    int32_t slot = 0;
    if (s.current) {
      slot = targetInEcx(*s.target);
      readField(field);
      storeLoaded(*s.current);
    }
    const int32_t value = park(*s.value);
    releaseCurrent(s);
    if (s.current) reloadTarget(*s.target, slot);
    else slot = targetInEcx(*s.target);
    if (isFloat(field.type)) {
      loadFloat(valueType, value);
    } else {
      code_.movRegFrame(Reg::eax, value);
      if (isCounted(field.type)) code_.movFrameImm(value, 0);   // the field takes the reference
    }
    writeField(field);
    if (slot) {
      dropObject(slot);
      frame_.release(MethodFrame::object);
    }
    frame_.release(tempKind(valueType));
  }
  // s &= piece on a String variable or field: the engine appends to the
  // variable through its address, in place when the variable alone holds
  // its record. The piece is borrowed and released after.
  void appendString(const Stmt& s) {
    const Local& variable = *s.local;
    const bool viaTarget = s.target && s.target->kind != Expr::Kind::self;
    const int32_t owner = viaTarget ? targetInEcx(*s.target) : 0;
    // A literal piece is a constant of the image, which holds it for the
    // whole run: it is passed as it is, without a lock and a release.
    const bool literal = s.value->kind == Expr::Kind::text && !s.value->text.empty();
    const int32_t piece = literal ? 0 : park(*s.value);
    if (literal) code_.pushDataAddress(constant(s.value->text));
    else code_.pushFrame(piece);
    if (variable.field) {
      if (viaTarget) reloadTarget(*s.target, owner);
      else loadSelf();
      raw({0x8D, 0x81});   // lea eax, [ecx + disp32]
      for (int i = 0; i < 4; ++i) raw({uint8_t(uint32_t(variable.fieldOffset) >> (8 * i))});
    } else if (variable.global) {
      code_.movRegDataAddress(Reg::eax, variable.dataOffset);
    } else {
      code_.leaRegFrame(Reg::eax, variable.frameOffset);
    }
    code_.pushReg(Reg::eax);
    call("RuntimeStringAppend");
    code_.addEsp(8);
    if (!literal) unpark(Type::string, piece);
    dropArrayTarget(owner);
  }
  // New C: the engine makes the object and runs the class constructors;
  // then the Constructor method, if any, runs for it.
  void create(const Expr& e) {
    code_.pushImm(classIndex(*e.cls));
    call("RuntimeNewObject");
    code_.addEsp(4);
    const int32_t slot = frame_.acquire(MethodFrame::object);
    code_.movFrameReg(slot, Reg::eax);
    if (e.method) callExpression(e, slot);
    code_.movRegFrame(Reg::eax, slot);
    code_.movFrameImm(slot, 0);
    frame_.release(MethodFrame::object);
  }
  void isa(const Expr& e) {
    const int32_t slot = park(*e.args[0]);
    code_.pushImm(classIndex(*e.cls));
    code_.pushFrame(slot);
    call("RuntimeObjectIsa");
    code_.addEsp(8);
    raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    holding(Type::boolean, [&] { dropObject(slot); });
    frame_.release(MethodFrame::object);
  }
  // C(x): the engine raises IllegalCastException unless x is Nil or a C.
  void cast(const Expr& e) {
    const int32_t slot = park(*e.args[0]);
    code_.pushImm(classIndex(*e.cls));
    code_.pushFrame(slot);
    call("RuntimeCheckCast");
    code_.addEsp(8);
    code_.movRegFrame(Reg::eax, slot);
    code_.movFrameImm(slot, 0);
    frame_.release(MethodFrame::object);
  }
  // =, <> and Is compare references.
  void objectComparison(const Expr& e) {
    const int32_t left = park(*e.args[0]);
    const int32_t right = park(*e.args[1]);
    code_.movRegFrame(Reg::eax, left);
    code_.movRegFrame(Reg::ecx, right);
    code_.cmpRegReg(Reg::eax, Reg::ecx);
    setBoolean(e.name == "<>" ? Cond::ne : Cond::e);
    holding(Type::boolean, [&] {
      dropObject(right);
      dropObject(left);
    });
    frame_.release(MethodFrame::object);
    frame_.release(MethodFrame::object);
  }

  // Arguments are evaluated left to right into temporaries, then the object
  // a method runs for, then all are pushed right to left; the result is kept
  // aside while String and object temporaries are released. `created` is the
  // slot of an object New has just made, for its Constructor.
  void callExpression(const Expr& e, int32_t created = 0) {
    if (e.arrayOperation != Expr::ArrayOperation::none) return arrayOperation(e);
    std::vector<int32_t> slots;
    bool anyString = false;
    for (const ExprPtr& a : e.args) {
      slots.push_back(park(*a));
      anyString |= isCounted(valueType(*a)) || a->type == Type::nil || a->dimensions;
    }
    const bool objectMethod = e.method && e.method->inClass;
    int32_t target = firstArgument, ownedTarget = 0;
    if (created) {
      target = created;
    } else if ((objectMethod || e.engineMember) && e.target && e.target->kind != Expr::Kind::self) {
      ownedTarget = target = park(*e.target);
      code_.movRegFrame(Reg::ecx, target);
      nilCheck(Reg::ecx);
    }
    int32_t words = 0;
    if (e.engineMember) {
      for (int32_t i = 0; i < e.engineMember->trailingZeros; ++i) code_.pushImm(0);
      words += e.engineMember->trailingZeros;
    }
    for (size_t i = e.args.size(); i-- > 0;) {
      if (valueType(*e.args[i]) == Type::real) pushReal(slots[i]);
      else code_.pushFrame(slots[i]);
      words += typeWords(valueType(*e.args[i]));
    }
    if (e.builtin) {
      for (auto c = e.builtin->leadingConstants.rbegin(); c != e.builtin->leadingConstants.rend(); ++c) {
        code_.pushImm(*c);
        ++words;
      }
      code_.callNamed(e.builtin->entry);
    } else if (e.engineMember) {
      for (auto c = e.engineMember->leadingConstants.rbegin(); c != e.engineMember->leadingConstants.rend(); ++c) {
        code_.pushImm(*c);
        ++words;
      }
      code_.pushFrame(target);
      ++words;
      code_.callNamed(e.engineMember->entry);
    } else if (objectMethod && e.method->owner->isInterface) {
      // The class's code for the interface method, found by the engine.
      maxArgumentBytes_ = std::max(maxArgumentBytes_, 4 * (words + 3));
      code_.pushImm(classIndex(*e.method->owner));
      code_.pushImm(e.method->slot);
      code_.pushFrame(target);
      code_.callNamed("FindInterfaceVTableCode");
      code_.addEsp(12);
      code_.pushFrame(target);
      ++words;
      code_.callReg(Reg::eax);
    } else if (objectMethod && e.method->slot >= 0 && !created && !e.direct) {
      // The code of the method for the object's own class.
      maxArgumentBytes_ = std::max(maxArgumentBytes_, 4 * (words + 2));
      code_.pushImm(e.method->slot);
      code_.pushFrame(target);
      code_.callNamed("FindVTableCode");
      code_.addEsp(8);
      code_.pushFrame(target);
      ++words;
      code_.callReg(Reg::eax);
    } else {
      if (objectMethod) {
        code_.pushFrame(target);   // the object this method runs for
        ++words;
      }
      code_.callLabel(labels_.at(e.method));
    }
    code_.callSite({});
    if (words) code_.addEsp(4 * words);
    // Only the low byte of an engine Boolean is significant.
    if (e.type == Type::boolean && (e.engineMember || e.builtin)) raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    maxArgumentBytes_ = std::max(maxArgumentBytes_, 4 * words);
    int32_t result = 0;
    const Type resultType = valueType(e);
    const bool keep = (anyString || ownedTarget) && resultType != Type::none;
    if (keep) {
      result = frame_.acquire(resultType == Type::real ? MethodFrame::real : MethodFrame::word);
      if (isFloat(resultType)) storeFloat(resultType, result);
      else code_.movFrameReg(result, Reg::eax);
    }
    for (size_t i = e.args.size(); i-- > 0;) {
      const Type type = valueType(*e.args[i]);
      // An array a Function gave for the argument is the call's to dispose.
      if (e.args[i]->dimensions) {
        code_.movRegFrame(Reg::eax, slots[i]);
        disposeRecord(e.args[i]->type);
      }
      if (type == Type::string) dropTemp(slots[i]);
      else if (type == Type::object || type == Type::nil) dropObject(slots[i]);
    }
    if (ownedTarget) dropObject(ownedTarget);
    if (keep) {
      if (isFloat(resultType)) loadFloat(resultType, result);
      else code_.movRegFrame(Reg::eax, result);
      frame_.release(resultType == Type::real ? MethodFrame::real : MethodFrame::word);
    }
    if (ownedTarget) frame_.release(MethodFrame::object);
    for (size_t i = e.args.size(); i-- > 0;) frame_.release(tempKind(valueType(*e.args[i])));
  }

  static Cond signedCondition(const std::string& op) {
    if (op == "=") return Cond::e;
    if (op == "<>") return Cond::ne;
    if (op == "<") return Cond::l;
    if (op == ">") return Cond::g;
    if (op == "<=") return Cond::le;
    return Cond::ge;
  }
  static bool isComparison(const std::string& op) {
    return op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=";
  }

  void binary(const Expr& e) {
    const std::string& op = e.name;
    const Type operand = e.args[0]->type;
    if (operand == Type::object && op != "is" && op != "&" && isVariantClass(e.args[0]->cls) &&
        isVariantClass(e.args[1]->cls))
      return variantBinary(e);
    if (operand == Type::boolean && (op == "and" || op == "or")) return shortCircuit(e);
    if (operand == Type::object || operand == Type::nil) return objectComparison(e);
    if (operand == Type::string) return stringBinary(e);
    if (operand == Type::real) return realBinary(e);
    if (op == "+" && sumLast(e)) return;
    // Integer and Boolean: left in eax, right in a register or an immediate.
    const Operand right = integerOperands(e);
    const uint8_t withRight = uint8_t(0xC0 | uint8_t(right.reg) << 3);   // ModRM: eax, right.reg
    if (isComparison(op)) {
      compare(right);
      setBoolean(signedCondition(op));
    } else if (op == "+") {
      if (right.immediate) code_.addRegImm(Reg::eax, right.value);
      else code_.addRegReg(Reg::eax, right.reg);
    } else if (op == "-") {
      if (right.immediate) code_.subRegImm(Reg::eax, right.value);
      else code_.subRegReg(Reg::eax, right.reg);
    } else if (op == "*") {
      if (right.immediate) {
        raw({0x69, 0xC0});   // imul eax, eax, imm32
        imm32(right.value);
      } else {
        raw({0x0F, 0xAF, uint8_t(0xC0 | uint8_t(right.reg))});   // imul eax, reg
      }
    } else if ((op == "mod" || op == "\\") && right.immediate && right.value >= 1) {
      constantDivision(right.value, op == "mod");
    } else if (op == "and" || op == "or" || op == "xor") {
      if (right.immediate) code_.movRegImm(Reg::ecx, right.value);
      const uint8_t modrm = right.immediate ? 0xC8 : withRight;
      raw({uint8_t(op == "and" ? 0x21 : op == "or" ? 0x09 : 0x31), modrm});   // and/or/xor eax, reg
    } else {
      if (right.immediate) code_.movRegImm(Reg::ecx, right.value);
      else if (right.reg != Reg::ecx) code_.movRegReg(Reg::ecx, right.reg);
      integerDivision(op == "mod");
    }
  }

  // (p + x) + y, p a variable and x and y calling nothing, is worked out as
  // p + (x + y): Integer addition wraps, so the sum is the same, and a
  // variable that carries a sum from one round of a loop to the next waits
  // for one addition instead of two.
  bool sumLast(const Expr& e) {
    const Expr& inner = *e.args[0];
    if (e.type != Type::integer || inner.kind != Expr::Kind::binary || inner.name != "+" || inner.type != Type::integer ||
        !isPlainRead(*inner.args[0]))
      return false;
    UseCounts ignored;
    const Expr& x = *inner.args[1];
    const Expr& y = *e.args[1];
    if (!callsNothing(x, ignored) || !callsNothing(y, ignored)) return false;
    if (isLiteral(y) || isPlainRead(y)) {
      expression(x);
      addPlain(y);
    } else if (isLiteral(x) || isPlainRead(x)) {
      expression(y);
      addPlain(x);
    } else {
      const int32_t slot = park(x);
      expression(y);
      code_.movRegFrame(Reg::ecx, slot);
      code_.addRegReg(Reg::eax, Reg::ecx);
      frame_.release(MethodFrame::word);
    }
    addPlain(*inner.args[0]);
    return true;
  }
  // eax += a literal or a variable.
  void addPlain(const Expr& e) {
    if (isLiteral(e)) return code_.addRegImm(Reg::eax, int32_t(e.integer));
    if (const auto held = registers_.find(e.local); held != registers_.end()) return code_.addRegReg(Reg::eax, held->second);
    loadPlain(Reg::ecx, e);
    code_.addRegReg(Reg::eax, Reg::ecx);
  }

  // The right operand of an Integer or Boolean operator: a literal as an
  // immediate, anything else in ecx.
  struct Operand {
    bool immediate = false;
    int32_t value = 0;
    Reg reg = Reg::ecx;   // not immediate: where it is (ecx, or a register holding a loop's local)
  };
  static bool isLiteral(const Expr& e) {
    return e.kind == Expr::Kind::integer || e.kind == Expr::Kind::boolean || e.kind == Expr::Kind::color;
  }
  // A word read from a frame slot or a data word: no code runs for it, so it
  // may be read before or after the other operand.
  static bool isPlainRead(const Expr& e) {
    return e.kind == Expr::Kind::name && e.local && !e.wholeArray && !e.local->field && !e.local->array &&
           !isCounted(e.type) && !isFloat(e.type);
  }
  void loadPlain(Reg reg, const Expr& e) {
    if (isLiteral(e)) code_.movRegImm(reg, int32_t(e.integer));
    else if (e.local->global) code_.movRegDataWord(reg, e.local->dataOffset);
    else loadWord(reg, *e.local);
  }
  // The left operand in eax and the right one as returned. Only an operand
  // that runs no code is read out of order; otherwise the left one is
  // parked while the right one is worked out.
  Operand integerOperands(const Expr& e) {
    const Expr& left = *e.args[0];
    const Expr& right = *e.args[1];
    if (isLiteral(right)) {
      expression(left);
      return {true, int32_t(right.integer)};
    }
    if (isPlainRead(right)) {
      expression(left);
      if (const auto held = registers_.find(right.local); held != registers_.end()) return {false, 0, held->second};
      loadPlain(Reg::ecx, right);
    } else if (isLiteral(left) || isPlainRead(left)) {
      expression(right);
      code_.movRegReg(Reg::ecx, Reg::eax);
      loadPlain(Reg::eax, left);
    } else {
      const int32_t slot = park(left);
      expression(right);
      code_.movRegReg(Reg::ecx, Reg::eax);
      code_.movRegFrame(Reg::eax, slot);
      frame_.release(MethodFrame::word);
    }
    return {};
  }
  void compare(const Operand& right) {
    if (right.immediate) code_.cmpRegImm(Reg::eax, right.value);
    else code_.cmpRegReg(Reg::eax, right.reg);
  }
  void imm32(int32_t value) {
    for (int i = 0; i < 4; ++i) raw({uint8_t(uint32_t(value) >> (8 * i))});
  }

  // eax \ divisor or eax Mod divisor for a divisor of at least 1, without a
  // division: the quotient is the high word of eax times a magic number,
  // shifted, plus one for a negative dividend (truncating toward zero as
  // idiv does); the remainder is eax minus quotient times divisor.
  void constantDivision(int32_t divisor, bool remainder) {
    if (divisor == 1) {
      if (remainder) code_.movRegImm(Reg::eax, 0);
      return;
    }
    const uint32_t two31 = 0x80000000u, d = uint32_t(divisor);
    const uint32_t anc = two31 - 1 - two31 % d;
    uint32_t q1 = two31 / anc, r1 = two31 - q1 * anc, q2 = two31 / d, r2 = two31 - q2 * d, delta = 0;
    int32_t p = 31;
    do {
      ++p;
      q1 *= 2;
      r1 *= 2;
      if (r1 >= anc) {
        ++q1;
        r1 -= anc;
      }
      q2 *= 2;
      r2 *= 2;
      if (r2 >= d) {
        ++q2;
        r2 -= d;
      }
      delta = d - r2;
    } while (q1 < delta || (q1 == delta && r1 == 0));
    const uint32_t magic = q2 + 1;
    const int32_t shift = p - 32;
    code_.movRegReg(Reg::ecx, Reg::eax);
    code_.movRegImm(Reg::eax, int32_t(magic));
    raw({0xF7, 0xE9});                                // imul ecx: edx:eax = eax * ecx
    if (int32_t(magic) < 0) code_.addRegReg(Reg::edx, Reg::ecx);
    if (shift > 0) raw({0xC1, 0xFA, uint8_t(shift)});   // sar edx, shift
    code_.movRegReg(Reg::eax, Reg::ecx);
    raw({0xC1, 0xE8, 0x1F});                          // shr eax, 31
    code_.addRegReg(Reg::edx, Reg::eax);
    if (!remainder) {
      code_.movRegReg(Reg::eax, Reg::edx);
      return;
    }
    raw({0x69, 0xD2});                                // imul edx, edx, imm32
    imm32(divisor);
    code_.movRegReg(Reg::eax, Reg::ecx);
    code_.subRegReg(Reg::eax, Reg::edx);
  }

  // eax \ ecx or eax Mod ecx. A zero divisor gives 0, and -1 is handled
  // apart so that the smallest Integer divided by -1 cannot trap.
  void integerDivision(bool remainder) {
    const Label zero = code_.newLabel(), minusOne = code_.newLabel(), done = code_.newLabel();
    code_.testRegReg(Reg::ecx, Reg::ecx);
    code_.jcc(Cond::e, zero);
    code_.cmpRegImm(Reg::ecx, -1);
    code_.jcc(Cond::e, minusOne);
    raw({0x99, 0xF7, 0xF9});   // cdq; idiv ecx
    if (remainder) code_.movRegReg(Reg::eax, Reg::edx);
    code_.jmp(done);
    code_.bind(minusOne);
    if (remainder) code_.movRegImm(Reg::eax, 0);
    else raw({0xF7, 0xD8});    // neg eax
    code_.jmp(done);
    code_.bind(zero);
    code_.movRegImm(Reg::eax, 0);
    code_.bind(done);
  }

  void shortCircuit(const Expr& e) {
    const Label done = code_.newLabel();
    expression(*e.args[0]);
    code_.testRegReg(Reg::eax, Reg::eax);
    code_.jcc(e.name == "and" ? Cond::e : Cond::ne, done);
    expression(*e.args[1]);
    code_.bind(done);
  }

  void stringBinary(const Expr& e) {
    const int32_t left = park(*e.args[0]);
    const int32_t right = park(*e.args[1]);
    code_.pushFrame(right);
    code_.pushFrame(left);
    const bool compare = isComparison(e.name);
    call(compare ? "RuntimeStringCompare" : "RuntimeAddString");
    code_.addEsp(8);
    const int32_t result = frame_.acquire(MethodFrame::word);
    code_.movFrameReg(result, Reg::eax);
    dropTemp(right);
    dropTemp(left);
    code_.movRegFrame(Reg::eax, result);
    frame_.release(MethodFrame::word);
    frame_.release(MethodFrame::text);
    frame_.release(MethodFrame::text);
    if (compare) {
      code_.cmpRegImm(Reg::eax, 0);
      setBoolean(signedCondition(e.name));
    }
  }

  // Left parked, right on the x87 stack; then ST0 = left and ST1 = right.
  void realBinary(const Expr& e) {
    const std::string& op = e.name;
    if (op == "^") {
      const int32_t base = park(*e.args[0]);
      const int32_t exponent = park(*e.args[1]);
      pushReal(exponent);
      pushReal(base);
      call("RuntimePow");
      code_.addEsp(16);
      frame_.release(MethodFrame::real);
      frame_.release(MethodFrame::real);
      return;
    }
    const int32_t left = park(*e.args[0]);
    expression(*e.args[1]);
    code_.fldFrame(left);
    frame_.release(MethodFrame::real);
    if (isComparison(op)) {
      realComparison(op);
    } else if (op == "+") {
      raw({0xDE, 0xC1});   // faddp
    } else if (op == "-") {
      raw({0xDE, 0xE1});   // fsubrp: st1 = st0 - st1
    } else if (op == "*") {
      raw({0xDE, 0xC9});   // fmulp
    } else {
      raw({0xDE, 0xF1});   // fdivrp: st1 = st0 / st1
    }
  }

  // With ST0 = left and ST1 = right. An unordered pair (a NaN) sets every
  // flag, so only "above" and "above or equal" are false for it by
  // themselves: "<" and "<=" compare the other way round, "=" and "<>"
  // consult the parity flag.
  void realComparison(const std::string& op) {
    const bool swap = op == "<" || op == "<=";
    if (swap) raw({0xD9, 0xC9});   // fxch
    raw({0xDF, 0xF1});             // fcomip st0, st1
    raw({0xDD, 0xD8});             // fstp st0
    if (op == "=" || op == "<>") {
      const bool equal = op == "=";
      raw({0x0F, uint8_t(0x90 + uint8_t(equal ? Cond::e : Cond::ne)), 0xC0});   // setcc al
      raw({0x0F, uint8_t(0x90 + uint8_t(equal ? Cond::np : Cond::p)), 0xC1});   // setcc cl
      raw({uint8_t(equal ? 0x20 : 0x08), 0xC8});                                 // and/or al, cl
      raw({0x0F, 0xB6, 0xC0});                                                   // movzx eax, al
      return;
    }
    setBoolean(op == "<" || op == ">" ? Cond::a : Cond::ae);
  }

  uint32_t constant(const std::string& text) {
    auto it = constants_.find(text);
    if (it != constants_.end()) return it->second;
    const uint32_t at = data_.constString(text);
    constants_[text] = at;
    return at;
  }

  // ---- the image
  kit::Image image() {
    kit::ClassEntry application = kit::ClassEntry::reference("Application");
    std::vector<kit::ClassEntry> entries(userClasses_.size());
    for (TypeDecl* user : userClasses_) {
      kit::ClassEntry& entry = entries[size_t(user->classIndex - projectClassIndex)];
      entry.name = user->name;
      entry.instanceSize = user->instanceSize;
      if (user->isInterface) {
        entry.isInterface = true;
        for (auto& m : user->methods) entry.methods.push_back({m->name, std::nullopt});
        continue;
      }
      entry.superIndex = user->isApplication ? applicationClassIndex : classIndex(*user->super);
      // Every interface of the chain, so that the engine's dispatch table of
      // this class picks up its own overrides.
      for (const TypeDecl* cls = user; cls; cls = cls->super)
        for (const TypeDecl* iface : cls->interfaces)
          if (std::find(entry.interfaces.begin(), entry.interfaces.end(), uint32_t(iface->classIndex)) == entry.interfaces.end())
            entry.interfaces.push_back(uint32_t(iface->classIndex));
      uint32_t constructor = 0, destructor = 0;
      if (classRoutines(*user, constructor, destructor)) {
        entry.constructor = constructor;
        entry.destructor = destructor;
      }
      for (auto& m : user->methods) {
        const uint32_t at = code_.labelOffset(labels_.at(m.get()));
        entry.methods.push_back({m->name, at});
        if (m->isEventHandler) entry.handlers.push_back({handledEvent(m->name), at});
      }
      for (const MethodDecl* m : user->vtable) entry.vtable.push_back(code_.labelOffset(labels_.at(m)));
    }
    TypeDecl* cls = checked_.applicationClass;
    kit::Settings settings;
    settings.messages = {"", "", "", "",
                         "An exception of class %1 was not handled.\rThe application must shut down."};
    settings.title = cls->name;
    const WindowProject noWindows;
    const WindowProject& windows = project_.windows ? *project_.windows : noWindows;
    addMenuHandlers(windows, entries, projectClassIndex,
                    [&](const MethodDecl* m) { return code_.labelOffset(labels_.at(m)); });
    applySettings(windows, settings);
    const WindowImage windowImage =
        placeWindows(windows, project_, data_, [&](const std::string& name) { return exceptionClass(name); });
    const uint32_t applicationEntry = data_.classEntry(application);
    std::vector<uint32_t> classes = {applicationEntry};
    for (const kit::ClassEntry& entry : entries) classes.push_back(data_.classEntry(entry));
    for (const std::string& name : exceptionClasses_) classes.push_back(data_.classEntry(kit::ClassEntry::reference(name)));
    const uint32_t settingsItem = data_.settingsItem(kit::settingsStream(settings));
    std::vector<std::optional<uint32_t>> items = {settingsItem};
    items.insert(items.end(), windowImage.items.begin(), windowImage.items.end());
    const uint32_t descriptor = data_.imageDescriptor(classes, items);
    startWindowedApplication(code_, data_, descriptor, windowImage);
    code_.endFunction({});
    return kit::assemble(code_, data_);
  }

  Project& project_;
  const CheckedProject& checked_;
  Diagnostics& diagnostics_;
  kit::CodeEmitter code_;
  kit::DataBuilder data_;
  std::map<const MethodDecl*, Label> labels_;
  std::map<std::string, uint32_t> constants_;
  MethodFrame frame_;
  MethodDecl* method_ = nullptr;
  int32_t resultSlot_ = 0;
  Label exit_;
  std::vector<Loop> loops_;
  std::vector<TryBlock> tries_;
  int32_t maxArgumentBytes_ = 0;   // the most any call of the method pushes
  int32_t currentTry_ = 0;
  bool hasArrays_ = false;
  int32_t arrayOwner_ = 0;                // see pushArray
  std::map<const Local*, Reg> registers_;   // locals held in registers by the loop being generated
  std::map<const Local*, Label> moduleArrays_;   // see moduleArray
  std::map<std::string, Label> variantRoutines_;   // see variantBinary
  int32_t savedRegisters_ = 0;            // frame slots of ebx, esi and edi while they hold locals
  std::vector<TypeDecl*> userClasses_;   // in class list order from the project class
  std::set<const TypeDecl*> builtTables_;
  int32_t firstReferenceIndex_ = firstUserClassIndex;
  int32_t tryState_ = 0;
  Label catchEntry_;
  std::vector<std::string> exceptionClasses_;   // class list positions from firstReferenceIndex_
};

}  // namespace

kit::Image generateImage(Project& project, const CheckedProject& checked, Diagnostics& diagnostics) {
  return Generator(project, checked, diagnostics).run();
}

}  // namespace kova::compiler
