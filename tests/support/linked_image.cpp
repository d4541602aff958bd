// In-process linking of kit-built images for tests.
#include "tests/support/linked_image.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

#include "objects/builtin_classes.h"
#include "objects/image_classes.h"
#include "runtime/linker.h"
#include "runtime/relocation.h"

namespace kova::test {

LinkedImage::LinkedImage(const kit::Image& image) {
  // The code goes into memory that is both writable and executable, because linking patches it in
  // place and tests then run it.
  code_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, image.code.size() + 1, MEM_COMMIT | MEM_RESERVE,
                                             PAGE_EXECUTE_READWRITE));
  data_ = new uint8_t[image.data.size() + 1];
  dataLength_ = uint32_t(image.data.size());
  std::memcpy(code_, image.code.data(), image.code.size());
  std::memcpy(data_, image.data.data(), image.data.size());
  std::string message;
  auto status = runtime::linkImage(image.linkTable.data(), uint32_t(image.linkTable.size()),
                                   runtime::CodeBlock{code_, uint32_t(image.code.size())}, data_, message);
  if (status != runtime::LinkStatus::linked) {
    // A constructor that throws never runs its own destructor, so it is called here to free both
    // blocks before the exception leaves.
    this->~LinkedImage();
    throw std::runtime_error("link failed: " + message);
  }
  // Relocations write the copies' real addresses as 32-bit values into the data.
  if (!runtime::applyRelocations(image.relocations.data(), uint32_t(image.relocations.size()), data_,
                                 uint32_t(image.data.size()), uint32_t(uintptr_t(code_)),
                                 uint32_t(uintptr_t(data_)), message)) {
    this->~LinkedImage();
    throw std::runtime_error("relocation failed: " + message);
  }
  // The flush makes the processor run the patched bytes rather than stale ones.
  FlushInstructionCache(GetCurrentProcess(), code_, image.code.size());
}

LinkedImage::~LinkedImage() {
  if (code_) VirtualFree(code_, 0, MEM_RELEASE);
  delete[] data_;
  // The pointers are nulled so the later destructor run, after an explicit call from a failed
  // constructor, frees nothing twice.
  code_ = nullptr;
  data_ = nullptr;
}

void LinkedImage::buildClasses(uint32_t descriptorOffset) const {
  // Built-in classes are registered before the image's own classes are built. The word at the
  // descriptor offset and the words after it are what buildImageClasses receives.
  objects::registerBuiltinClasses();
  objects::buildImageClasses(reinterpret_cast<const uint32_t*>(data(descriptorOffset + 4)), word(descriptorOffset),
                             data_, dataLength_);
}

uint32_t LinkedImage::word(uint32_t dataOffset) const {
  uint32_t value;
  // Copying the bytes reads a word at any offset, aligned or not.
  std::memcpy(&value, data_ + dataOffset, 4);
  return value;
}

}  // namespace kova::test
