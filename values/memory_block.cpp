// MemoryBlock: owned and wrapping blocks and their typed accessors. Every
// accessor finds its bytes through blockSpan, the one bounds test: a sized
// block admits [offset, offset + width) only inside [0, size); a wrapping
// block admits any range above the never-mapped low 64 KiB. A refused access
// raises before a byte is read or written. Values are stored unaligned, in
// the processor's little-endian order.
#include "values/memory_block.h"

#include <cstring>

#include "objects/builtin_classes.h"
#include "objects/raise.h"
#include "runtime/allocator.h"

namespace kova::values {
namespace {

using objects::Object;

// Windows never maps the first 64 KiB: a wrapping block whose range reaches
// into it holds a null (or nearly null) pointer.
constexpr int64_t firstMappedAddress = 0x10000;
constexpr int64_t addressSpaceEnd = int64_t(1) << 32;

const objects::ValueType integerType{"Integer"};
const objects::ValueType doubleType{"Double"};   // SingleValue is exchanged as a double
const objects::ValueType stringType{"String"};

int32_t& blockSize(Object* block) { return objects::field<int32_t>(block, memoryBlockSizeField); }
uint8_t*& blockData(Object* block) { return objects::field<uint8_t*>(block, memoryBlockDataField); }
uint8_t& ownsData(Object* block) { return objects::field<uint8_t>(block, memoryBlockOwnsField); }

// The address of `width` bytes at `offset`, or a raise (nothing touched).
uint8_t* blockSpan(Object* block, int32_t offset, int64_t width) {
  if (!block) objects::raiseNew("NilObjectException");
  if (int32_t size = blockSize(block)) {
    if (offset < 0 || offset + width > size) objects::raiseNew("OutOfBoundsException");
    return blockData(block) + offset;
  }
  int64_t first = int64_t(uintptr_t(blockData(block))) + offset;
  if (first < firstMappedAddress || first + width > addressSpaceEnd) objects::raiseNew("OutOfBoundsException");
  return reinterpret_cast<uint8_t*>(uintptr_t(first));
}

// A string read from a wrapping block whose address is 0 is the empty string.
bool readsNullAddress(Object* block, int32_t offset) {
  return block && blockSize(block) == 0 && uintptr_t(blockData(block)) + uint32_t(offset) == 0;
}

template <typename T>
T readAt(Object* block, int32_t offset) {
  T value;
  std::memcpy(&value, blockSpan(block, offset, sizeof value), sizeof value);
  return value;
}

template <typename T>
void writeAt(Object* block, int32_t offset, T value) {
  std::memcpy(blockSpan(block, offset, sizeof value), &value, sizeof value);
}

Object* wrap(void* pointer) {
  Object* block = objects::createObject(objects::findBuiltinClass("MemoryBlock"));
  blockData(block) = static_cast<uint8_t*>(pointer);
  return block;
}

void destroyBlock(void* object, objects::ClassRecord*) {
  auto* block = static_cast<Object*>(object);
  if (ownsData(block)) runtime::release(blockData(block), blockSize(block));
  blockData(block) = nullptr;
  ownsData(block) = 0;
}

}  // namespace

void registerMemoryBlockClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("MemoryBlock");
  if (!record || record->destructor == destroyBlock) return;
  record->destructor = destroyBlock;
  struct Member {
    const char* name;
    const void* type;
    bool typeIsClass;
    const void* getter;
    const void* setter;
  };
  const Member members[] = {
      {"Size", &integerType, false, reinterpret_cast<const void*>(&memoryBlockGetSize), nullptr},
      {"Long", &integerType, false, reinterpret_cast<const void*>(&memoryGetLong),
       reinterpret_cast<const void*>(&memorySetLong)},
      {"Short", &integerType, false, reinterpret_cast<const void*>(&memoryGetShort),
       reinterpret_cast<const void*>(&memorySetShort)},
      {"UShort", &integerType, false, reinterpret_cast<const void*>(&memoryGetUShort),
       reinterpret_cast<const void*>(&memorySetShort)},
      {"Byte", &integerType, false, reinterpret_cast<const void*>(&memoryGetByte),
       reinterpret_cast<const void*>(&memorySetByte)},
      {"SingleValue", &doubleType, false, reinterpret_cast<const void*>(&memoryGetSingle),
       reinterpret_cast<const void*>(&memorySetSingle)},
      {"Ptr", record, true, reinterpret_cast<const void*>(&memoryGetPtr),
       reinterpret_cast<const void*>(&memorySetPtr)},
      {"PString", &stringType, false, reinterpret_cast<const void*>(&memoryGetPString),
       reinterpret_cast<const void*>(&memorySetPString)},
      {"CString", &stringType, false, reinterpret_cast<const void*>(&memoryGetCString),
       reinterpret_cast<const void*>(&memorySetCString)},
  };
  for (const Member& m : members) objects::addProperty(record, m.name, m.type, m.typeIsClass, m.getter, m.setter, -1);
}

}  // namespace kova::values

using kova::objects::Object;
using kova::values::String;
using namespace kova::values;

extern "C" {

Object* newMemoryBlock(int32_t size) {
  if (size <= 0) return nullptr;
  void* bytes = kova::runtime::allocate(size, kova::runtime::AllocMode::mayFail);
  if (!bytes) return nullptr;
  std::memset(bytes, 0, size_t(size));
  Object* block = wrap(bytes);
  blockSize(block) = size;
  ownsData(block) = 1;
  return block;
}

Object* PtrToMemoryBlock(void* pointer) { return wrap(pointer); }

// A nil block stands for a null pointer.
void* memoryBlockGetPtr(Object* block) { return block ? blockData(block) : nullptr; }

int32_t memoryBlockGetSize(Object* block) { return block ? blockSize(block) : 0; }

int32_t memoryGetLong(Object* block, int32_t offset) { return readAt<int32_t>(block, offset); }
void memorySetLong(Object* block, int32_t offset, int32_t value) { writeAt(block, offset, value); }

int32_t memoryGetShort(Object* block, int32_t offset) { return readAt<int16_t>(block, offset); }
int32_t memoryGetUShort(Object* block, int32_t offset) { return readAt<uint16_t>(block, offset); }
void memorySetShort(Object* block, int32_t offset, int32_t value) { writeAt(block, offset, uint16_t(value)); }

int32_t memoryGetByte(Object* block, int32_t offset) { return readAt<uint8_t>(block, offset); }
void memorySetByte(Object* block, int32_t offset, int32_t value) { writeAt(block, offset, uint8_t(value)); }

double memoryGetSingle(Object* block, int32_t offset) { return readAt<float>(block, offset); }
void memorySetSingle(Object* block, int32_t offset, double value) { writeAt(block, offset, float(value)); }

Object* memoryGetPtr(Object* block, int32_t offset) {
  void* pointer = readAt<void*>(block, offset);
  return pointer ? wrap(pointer) : nullptr;
}

void memorySetPtr(Object* block, int32_t offset, Object* pointee) {
  writeAt(block, offset, pointee ? blockData(pointee) : static_cast<uint8_t*>(nullptr));
}

String* memoryGetPString(Object* block, int32_t offset) {
  if (readsNullAddress(block, offset)) return nullptr;
  int32_t length = *blockSpan(block, offset, 1);
  return makeString(blockSpan(block, offset, 1 + int64_t(length)) + 1, length);
}

// A longer string writes the low 8 bits of its length: the length byte then
// no longer describes it, as the format has no room for more.
void memorySetPString(Object* block, int32_t offset, String* text) {
  int32_t length = stringLength(text);
  uint8_t* at = blockSpan(block, offset, 1 + int64_t(length));
  at[0] = uint8_t(length);
  std::memcpy(at + 1, stringBytes(text), size_t(length));
}

// In a sized block the zero byte must lie inside the block: a run that would
// go on past its end is refused like any other access outside it.
String* memoryGetCString(Object* block, int32_t offset) {
  if (readsNullAddress(block, offset)) return nullptr;
  const uint8_t* first = blockSpan(block, offset, 1);
  size_t length;
  if (int32_t size = blockSize(block)) {
    const void* zero = std::memchr(first, 0, size_t(size - offset));
    if (!zero) kova::objects::raiseNew("OutOfBoundsException");
    length = size_t(static_cast<const uint8_t*>(zero) - first);
  } else {
    length = std::strlen(reinterpret_cast<const char*>(first));
  }
  return makeString(first, int32_t(length));
}

void memorySetCString(Object* block, int32_t offset, String* text) {
  int32_t length = stringLength(text);
  uint8_t* at = blockSpan(block, offset, 1 + int64_t(length));
  std::memcpy(at, stringBytes(text), size_t(length));
  at[length] = 0;
}

}  // extern "C"
