// x86 code emitter of the image kit: encodes the instructions compiled image
// code is made of, the call-site records after calls that may raise and the
// exception table at the end of a function. Label references are resolved when
// the code is read; named call sites are only recorded here (the link table
// chains them).
#include "tools/kit/kit.h"

#include <stdexcept>
#include <string>

namespace kit {
namespace {

// Opcodes and ModRM fields used by more than one emitter.
constexpr uint8_t kOpCallRel32 = 0xE8;
constexpr uint8_t kOpJmpRel32 = 0xE9;
constexpr uint8_t kOpShortJmp = 0xEB;    // also the filler before call-site data
constexpr uint8_t kOpNop = 0x90;
constexpr uint8_t kOpLeave = 0xC9;
constexpr uint8_t kOpRet = 0xC3;
constexpr uint8_t kOpGroup81 = 0x81;     // ALU r/m32, imm32
constexpr uint8_t kOpGroupFF = 0xFF;     // inc/dec/call/jmp/push r/m32
constexpr uint8_t kExceptionTableMark = 0x2F;  // '/' after leave; ret

constexpr uint8_t kAluAdd = 0, kAluSub = 5, kAluCmp = 7;   // /digit of group 81
constexpr uint8_t kFfCall = 2, kFfPush = 6;                // /digit of group FF

constexpr uint8_t kModIndirect = 0x00, kModDisp8 = 0x40, kModDisp32 = 0x80,
                  kModRegister = 0xC0;
constexpr uint8_t kRmSib = 4;            // r/m = 100: a SIB byte follows
constexpr uint8_t kRmDisp32 = 5;         // mod 00, r/m = 101: absolute disp32
constexpr uint8_t kSibEspBase = 0x24;    // no index, base esp

// Exception-table entry codes that carry operands.
constexpr uint8_t kEntryCatch = 4, kEntryReleaseString = 5, kEntryReleaseObject = 6;

// A call-site record's first jump can skip at most 127 bytes.
constexpr uint32_t kMaxShortJump = 127;

uint8_t r(Reg reg) { return uint8_t(reg); }
bool fitsInt8(int32_t v) { return v >= -128 && v <= 127; }

}  // namespace

Label CodeEmitter::newLabel() {
  labels_.push_back(-1);
  return Label{int(labels_.size() - 1)};
}

void CodeEmitter::bind(Label label) {
  if (label.id < 0 || size_t(label.id) >= labels_.size())
    throw std::logic_error("bind: label was not created by this emitter");
  if (labels_[label.id] >= 0)
    throw std::logic_error("bind: label " + std::to_string(label.id) + " is bound twice");
  labels_[label.id] = int32_t(code_.size());
}

uint32_t CodeEmitter::labelOffset(Label label) const {
  if (label.id < 0 || size_t(label.id) >= labels_.size())
    throw std::logic_error("labelOffset: label was not created by this emitter");
  if (labels_[label.id] < 0)
    throw std::logic_error("labelOffset: label " + std::to_string(label.id) + " is not bound");
  return uint32_t(labels_[label.id]);
}

const Bytes& CodeEmitter::code() const {
  for (const Fixup& fixup : fixups_) {
    const uint32_t target = labelOffset(Label{fixup.label});
    if (fixup.kind == Fixup::rel32) {
      const uint32_t v = target - (fixup.at + 4);
      for (int i = 0; i < 4; ++i) code_[fixup.at + i] = uint8_t(v >> (8 * i));
    } else {
      // Relative to the field itself, stored big-endian.
      const uint32_t v = target - fixup.at;
      for (int i = 0; i < 4; ++i) code_[fixup.at + i] = uint8_t(v >> (24 - 8 * i));
    }
  }
  return code_;
}

void CodeEmitter::emit8(uint8_t b) { code_.push_back(b); }

void CodeEmitter::emit32(uint32_t v) {
  for (int i = 0; i < 4; ++i) code_.push_back(uint8_t(v >> (8 * i)));
}

// [ebp+disp]: disp8 when it fits, else disp32. (ebp as base always needs a
// displacement.)
void CodeEmitter::modrmFrame(uint8_t regField, int32_t disp) {
  const uint8_t rm = r(Reg::ebp);
  if (fitsInt8(disp)) {
    emit8(kModDisp8 | uint8_t(regField << 3) | rm);
    emit8(uint8_t(disp));
  } else {
    emit8(kModDisp32 | uint8_t(regField << 3) | rm);
    emit32(uint32_t(disp));
  }
}

namespace {
// [base+disp] for any base: no displacement when it is 0 (except ebp), disp8
// when it fits, else disp32; esp as base takes a SIB byte.
void modrmMemory(Bytes& out, uint8_t regField, Reg base, int32_t disp) {
  uint8_t mod = kModDisp32;
  if (disp == 0 && base != Reg::ebp) mod = kModIndirect;
  else if (fitsInt8(disp)) mod = kModDisp8;
  const uint8_t rm = base == Reg::esp ? kRmSib : r(base);
  out.push_back(mod | uint8_t(regField << 3) | rm);
  if (base == Reg::esp) out.push_back(kSibEspBase);
  if (mod == kModDisp8) {
    out.push_back(uint8_t(disp));
  } else if (mod == kModDisp32) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(disp) >> (8 * i)));
  }
}
}  // namespace

// ------------------------------------------------------------ frame

void CodeEmitter::prologue(uint32_t localBytes) {
  pushReg(Reg::ebp);
  movRegReg(Reg::ebp, Reg::esp);
  if (localBytes != 0) subRegImm(Reg::esp, int32_t(localBytes));
}

void CodeEmitter::leaveRet() {
  emit8(kOpLeave);
  emit8(kOpRet);
}

void CodeEmitter::endFunction(const std::vector<TableEntry>& table) {
  leaveRet();
  emit8(kExceptionTableMark);
  for (const TableEntry& entry : table) {
    emit8(entry.code);
    // Other codes are written alone: the engine passes over them.
    if (entry.code != kEntryCatch && entry.code != kEntryReleaseString &&
        entry.code != kEntryReleaseObject)
      continue;
    emit8(uint8_t(uint16_t(entry.value) >> 8));
    emit8(uint8_t(entry.value));
    if (entry.code == kEntryCatch) {
      if (entry.handler.id < 0 || size_t(entry.handler.id) >= labels_.size())
        throw std::logic_error("endFunction: catch entry without a handler label");
      fixups_.push_back({offset(), entry.handler.id, Fixup::be32FromField});
      emit32(0);
    }
  }
  emit8(0);
}

// ------------------------------------------------------------ stack

void CodeEmitter::pushImm(int32_t value) {
  if (fitsInt8(value)) {
    emit8(0x6A);
    emit8(uint8_t(value));
  } else {
    emit8(0x68);
    emit32(uint32_t(value));
  }
}

void CodeEmitter::pushReg(Reg reg) { emit8(0x50 + r(reg)); }
void CodeEmitter::popReg(Reg reg) { emit8(0x58 + r(reg)); }

void CodeEmitter::pushFrame(int32_t disp) {
  emit8(kOpGroupFF);
  modrmFrame(kFfPush, disp);
}

void CodeEmitter::pushDataAddress(uint32_t dataOffset) {
  emit8(0x68);
  dataRefs_.push_back(offset());
  emit32(dataOffset);
}

void CodeEmitter::pushDataWord(uint32_t dataOffset) {
  emit8(kOpGroupFF);
  emit8(kModIndirect | uint8_t(kFfPush << 3) | kRmDisp32);
  dataRefs_.push_back(offset());
  emit32(dataOffset);
}

void CodeEmitter::addEsp(int32_t bytes) { addRegImm(Reg::esp, bytes); }

// ------------------------------------------------------------ moves

void CodeEmitter::movRegImm(Reg dst, int32_t value) {
  emit8(0xB8 + r(dst));
  emit32(uint32_t(value));
}

void CodeEmitter::movRegReg(Reg dst, Reg src) {
  emit8(0x89);
  emit8(kModRegister | uint8_t(r(src) << 3) | r(dst));
}

void CodeEmitter::movRegFrame(Reg dst, int32_t disp) {
  emit8(0x8B);
  modrmFrame(r(dst), disp);
}

void CodeEmitter::movFrameReg(int32_t disp, Reg src) {
  emit8(0x89);
  modrmFrame(r(src), disp);
}

void CodeEmitter::movFrameImm(int32_t disp, int32_t value) {
  emit8(0xC7);
  modrmFrame(0, disp);
  emit32(uint32_t(value));
}

void CodeEmitter::leaRegFrame(Reg dst, int32_t disp) {
  emit8(0x8D);
  modrmFrame(r(dst), disp);
}

void CodeEmitter::movRegMem(Reg dst, Reg base, int32_t disp) {
  emit8(0x8B);
  modrmMemory(code_, r(dst), base, disp);
}

void CodeEmitter::movMemReg(Reg base, int32_t disp, Reg src) {
  emit8(0x89);
  modrmMemory(code_, r(src), base, disp);
}

void CodeEmitter::movRegDataWord(Reg dst, uint32_t dataOffset) {
  emit8(0x8B);
  emit8(kModIndirect | uint8_t(r(dst) << 3) | kRmDisp32);
  dataRefs_.push_back(offset());
  emit32(dataOffset);
}

void CodeEmitter::movRegDataAddress(Reg dst, uint32_t dataOffset) {
  emit8(0xB8 + r(dst));
  dataRefs_.push_back(offset());
  emit32(dataOffset);
}

void CodeEmitter::movDataWordReg(uint32_t dataOffset, Reg src) {
  emit8(0x89);
  emit8(kModIndirect | uint8_t(r(src) << 3) | kRmDisp32);
  dataRefs_.push_back(offset());
  emit32(dataOffset);
}

// ------------------------------------------------------------ arithmetic

void CodeEmitter::addRegImm(Reg dst, int32_t value) {
  emit8(kOpGroup81);
  emit8(kModRegister | (kAluAdd << 3) | r(dst));
  emit32(uint32_t(value));
}

void CodeEmitter::subRegImm(Reg dst, int32_t value) {
  emit8(kOpGroup81);
  emit8(kModRegister | (kAluSub << 3) | r(dst));
  emit32(uint32_t(value));
}

void CodeEmitter::cmpRegImm(Reg reg, int32_t value) {
  emit8(kOpGroup81);
  emit8(kModRegister | (kAluCmp << 3) | r(reg));
  emit32(uint32_t(value));
}

// Register-to-register forms use the "r/m, reg" opcodes: r/m is the first
// operand.
void CodeEmitter::addRegReg(Reg dst, Reg src) {
  emit8(0x01);
  emit8(kModRegister | uint8_t(r(src) << 3) | r(dst));
}

void CodeEmitter::subRegReg(Reg dst, Reg src) {
  emit8(0x29);
  emit8(kModRegister | uint8_t(r(src) << 3) | r(dst));
}

void CodeEmitter::cmpRegReg(Reg a, Reg b) {
  emit8(0x39);
  emit8(kModRegister | uint8_t(r(b) << 3) | r(a));
}

void CodeEmitter::testRegReg(Reg a, Reg b) {
  emit8(0x85);
  emit8(kModRegister | uint8_t(r(b) << 3) | r(a));
}

void CodeEmitter::incReg(Reg reg) { emit8(0x40 + r(reg)); }
void CodeEmitter::decReg(Reg reg) { emit8(0x48 + r(reg)); }

// ------------------------------------------------------------ x87

void CodeEmitter::fldFrame(int32_t disp) {
  emit8(0xDD);
  modrmFrame(0, disp);  // fld qword
}

void CodeEmitter::fstpFrame(int32_t disp) {
  emit8(0xDD);
  modrmFrame(3, disp);  // fstp qword
}

// ------------------------------------------------------------ control flow

void CodeEmitter::callNamed(std::string_view name) {
  if (name.empty() || name.size() > 255)
    throw std::logic_error("callNamed: a link name has 1 to 255 bytes, got " +
                           std::to_string(name.size()));
  emit8(kOpCallRel32);
  calls_[std::string(name)].push_back(offset());
  emit32(0);  // the link table chains the sites through these operands
}

void CodeEmitter::callLabel(Label target) {
  if (target.id < 0 || size_t(target.id) >= labels_.size())
    throw std::logic_error("callLabel: label was not created by this emitter");
  emit8(kOpCallRel32);
  fixups_.push_back({offset(), target.id, Fixup::rel32});
  emit32(0);
}

void CodeEmitter::callReg(Reg reg) {
  emit8(kOpGroupFF);
  emit8(kModRegister | (kFfCall << 3) | r(reg));
}

void CodeEmitter::jmp(Label target) {
  if (target.id < 0 || size_t(target.id) >= labels_.size())
    throw std::logic_error("jmp: label was not created by this emitter");
  emit8(kOpJmpRel32);
  fixups_.push_back({offset(), target.id, Fixup::rel32});
  emit32(0);
}

void CodeEmitter::jcc(Cond cond, Label target) {
  if (target.id < 0 || size_t(target.id) >= labels_.size())
    throw std::logic_error("jcc: label was not created by this emitter");
  emit8(0x0F);
  emit8(0x80 + uint8_t(cond));
  fixups_.push_back({offset(), target.id, Fixup::rel32});
  emit32(0);
}

void CodeEmitter::ret() { emit8(kOpRet); }

// EB n 90, then "EB datum" (and "EB operand") per datum, then "EB 00": every
// byte the engine reads after the 90 sits behind a harmless short jump.
void CodeEmitter::callSite(const std::vector<SiteDatum>& data) {
  uint32_t length = 3 + 2;  // EB n 90 ... EB 00
  for (const SiteDatum& datum : data) length += datum.hasOperand() ? 4 : 2;
  if (length - 2 > kMaxShortJump)
    throw std::logic_error("callSite: record of " + std::to_string(length) +
                           " bytes is too long for its short jump");
  emit8(kOpShortJmp);
  emit8(uint8_t(length - 2));
  emit8(kOpNop);
  for (const SiteDatum& datum : data) {
    emit8(kOpShortJmp);
    emit8(datum.code);
    if (datum.hasOperand()) {
      emit8(kOpShortJmp);
      emit8(datum.operand);
    }
  }
  emit8(kOpShortJmp);
  emit8(0);
}

void CodeEmitter::raw(const Bytes& bytes) { code_.insert(code_.end(), bytes.begin(), bytes.end()); }
void CodeEmitter::int3() { emit8(0xCC); }
void CodeEmitter::nop() { emit8(kOpNop); }

void startApplication(CodeEmitter& code, DataBuilder& data, uint32_t descriptor,
                      const std::function<void()>& afterInit) {
  data.setDescriptor(descriptor);
  data.setEntryPoint(code.offset());
  code.prologue(4);
  code.pushDataAddress(descriptor);
  code.callNamed("RuntimeInit");
  code.callSite({});
  code.addEsp(4);
  if (afterInit) afterInit();
  code.callNamed("RuntimeRun");
  code.callSite({});
}

}  // namespace kit
