// MemoryBlock: a raw run of bytes read and written at byte offsets in the
// processor's little-endian order. A block either owns `size` bytes from the
// engine allocator (freed when it is finalised) or wraps a foreign pointer
// with size 0. Every access to a sized block must lie inside [0, size):
// outside it raises OutOfBoundsException and touches nothing. A wrapping
// block is not checked, except that it never reaches into the first 64 KiB
// of the address space, where nothing is ever mapped.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::values {

// Instance fields after the object header.
constexpr int32_t memoryBlockSizeField = 24;   // bytes; 0 for a wrapping block
constexpr int32_t memoryBlockDataField = 28;   // the first byte
constexpr int32_t memoryBlockOwnsField = 32;   // byte: 1 when `data` is the block's own

// Declares MemoryBlock's members and its destructor on the built-in record.
void registerMemoryBlockClass();

}  // namespace kova::values

extern "C" {
kova::objects::Object* newMemoryBlock(int32_t size);
kova::objects::Object* PtrToMemoryBlock(void* pointer);
void* memoryBlockGetPtr(kova::objects::Object* block);
int32_t memoryBlockGetSize(kova::objects::Object* block);

int32_t memoryGetLong(kova::objects::Object* block, int32_t offset);
void memorySetLong(kova::objects::Object* block, int32_t offset, int32_t value);
int32_t memoryGetShort(kova::objects::Object* block, int32_t offset);
int32_t memoryGetUShort(kova::objects::Object* block, int32_t offset);
void memorySetShort(kova::objects::Object* block, int32_t offset, int32_t value);
int32_t memoryGetByte(kova::objects::Object* block, int32_t offset);
void memorySetByte(kova::objects::Object* block, int32_t offset, int32_t value);
double memoryGetSingle(kova::objects::Object* block, int32_t offset);
void memorySetSingle(kova::objects::Object* block, int32_t offset, double value);
kova::objects::Object* memoryGetPtr(kova::objects::Object* block, int32_t offset);
void memorySetPtr(kova::objects::Object* block, int32_t offset, kova::objects::Object* pointee);
kova::values::String* memoryGetPString(kova::objects::Object* block, int32_t offset);
void memorySetPString(kova::objects::Object* block, int32_t offset, kova::values::String* text);
kova::values::String* memoryGetCString(kova::objects::Object* block, int32_t offset);
void memorySetCString(kova::objects::Object* block, int32_t offset, kova::values::String* text);
}
