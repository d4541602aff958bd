// Loading, in order: locate, read, link, relocate, check, run. The link
// table and the relocation table are freed once applied; the code and data
// blocks live as long as the process.
#include "runtime/loader.h"

#include <string>

#include "runtime/compiled_call.h"
#include "runtime/linker.h"
#include "runtime/message_box.h"
#include "runtime/relocation.h"
#include "runtime/resources.h"
#include "runtime/startup.h"

namespace kova::runtime {
namespace {

// The data block starts with two words, the entry point's address and the descriptor's address, so
// checkImageHeader refuses a data block shorter than these 8 bytes.
constexpr uint32_t dataHeaderBytes = 8;   // entry point, descriptor pointer

// refuseDamaged frees these blocks on any refusal; after a successful load the code and data
// blocks are kept for the process and handed out by loadedImage.
ImageBlocks image;
// Stays nullptr until checkImageHeader has accepted the relocated header.
const uint32_t* descriptor = nullptr;

const char damagedPrefix[] = "The application could not be loaded because its image is damaged: ";

void showDamaged(const char* reason) {
  std::string text = damagedPrefix + std::string(reason) + ".";
  showMessageBox(nullptr, text.c_str(), "", MB_OK | MB_ICONSTOP);
}

// Shows the damaged-image message, frees whatever blocks were read and returns damaged, which the
// Windows entry turns into exitAfterDamagedImage.
LoadOutcome refuseDamaged(const std::string& reason) {
  showDamaged(reason.c_str());
  freeImageBlocks(image);
  return LoadOutcome::damaged;
}

}  // namespace

void refuseDamagedImage(const char* reason) {
  // The code block may be running this call: nothing is freed, the process ends.
  showDamaged(reason);
  ExitProcess(exitAfterDamagedImage);
}

const ImageBlocks& loadedImage() { return image; }
const uint32_t* imageDescriptor() { return descriptor; }

bool checkImageHeader(const ImageBlocks& blocks, std::string& error) {
  if (blocks.dataLength < dataHeaderBytes) {
    error = "the data block is shorter than its header";
    return false;
  }
  // Header words are absolute addresses that are only valid after relocation, so this check runs
  // after applyRelocations; the entry needs just one byte inside the code block.
  uint32_t entry = readWord(blocks.data);
  if (!spanInside(entry, 1, blocks.code, blocks.codeLength)) {
    error = "the entry point lies outside the code block";
    return false;
  }
  uint32_t at = readWord(blocks.data + 4);
  if (!spanInside(at, 4, blocks.data, blocks.dataLength)) {
    error = "the image descriptor lies outside the data block";
    return false;
  }
  uint32_t classCount = readWord(reinterpret_cast<const uint8_t*>(uintptr_t(at)));
  // The descriptor holds the class count, that many class pointers, then the item count. With 3
  // classes the span is 8 + 12 = 20 bytes, and the item count sits at offset 16. The product is
  // widened so that a huge count cannot wrap.
  if (!spanInside(at, 8 + uint64_t(classCount) * 4, blocks.data, blocks.dataLength)) {
    error = "the class list runs past the end of the data block";
    return false;
  }
  const auto* words = reinterpret_cast<const uint8_t*>(uintptr_t(at));
  for (uint32_t i = 0; i < classCount; ++i) {
    if (!spanInside(readWord(words + 4 + 4 * i), 8, blocks.data, blocks.dataLength)) {
      error = "a class entry lies outside the data block";
      return false;
    }
  }
  // The span checked above covers this word, so itemsAt points at the item count inside the data
  // block.
  uint32_t itemsAt = at + 4 + 4 * classCount;
  uint32_t itemCount = readWord(words + 4 + 4 * classCount);
  if (!spanInside(itemsAt, 4 + uint64_t(itemCount) * 4, blocks.data, blocks.dataLength)) {
    error = "the item list runs past the end of the data block";
    return false;
  }
  for (uint32_t i = 0; i < itemCount; ++i) {
    uint32_t item = readWord(reinterpret_cast<const uint8_t*>(uintptr_t(itemsAt)) + 4 + 4 * i);
    // A zero item word is accepted and skipped; any other item must have 8 bytes inside the data
    // block.
    if (item != 0 && !spanInside(item, 8, blocks.data, blocks.dataLength)) {
      error = "an item lies outside the data block";
      return false;
    }
  }
  return true;
}

LoadOutcome loadAndRunImage(HMODULE module) {
  std::string problem;
  ImageLocation location;
  if (!locateImage(module, location, problem)) return refuseDamaged(problem);

  char path[modulePathBytes];
  if (location.sideFiles) {
    if (!readSideFiles(image, problem)) return refuseDamaged(problem);
    setResourceTable(nullptr, 0);
  } else {
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // On truncation GetModuleFileNameA returns the buffer size, so a length equal to sizeof path
    // means the path did not fit.
    if (length == 0 || length >= sizeof path) return refuseDamaged("the executable's path is too long");
    if (!readOverlay(path, location.imageOffset, image, problem)) return refuseDamaged(problem);
    setResourceTable(path, location.resourceTableOffset);
  }

  std::string message;
  LinkStatus linked = linkImage(image.linkTable, image.linkTableLength, CodeBlock{image.code, image.codeLength},
                                image.data, message);
  // The link table is freed here, whatever linkImage returned, so none of the exits below still
  // holds it.
  freeLinkTable(image);
  if (linked == LinkStatus::damaged) return refuseDamaged(message);
  // A missing library or routine shows linkImage's message as it is, without the damaged-image
  // prefix.
  if (linked == LinkStatus::missing) {
    showMessageBox(nullptr, message.c_str(), "", MB_OK | MB_ICONSTOP);
    freeImageBlocks(image);
    return LoadOutcome::linkFailed;
  }

  bool relocated = applyRelocations(image.relocations, image.relocationsLength, image.data, image.dataLength,
                                    uint32_t(reinterpret_cast<uintptr_t>(image.code)),
                                    uint32_t(reinterpret_cast<uintptr_t>(image.data)), problem);
  freeRelocations(image);
  if (!relocated || !checkImageHeader(image, problem)) return refuseDamaged(problem);

  descriptor = reinterpret_cast<const uint32_t*>(uintptr_t(readWord(image.data + 4)));
  setDataBlockBounds(image.data, image.dataLength);
  // The linker patched call sites in the code block, so the instruction cache is flushed before
  // any of that code runs.
  FlushInstructionCache(GetCurrentProcess(), image.code, image.codeLength);
  // The entry point is called with no arguments; the application lives inside this call, and its
  // return means ran.
  callCompiled(reinterpret_cast<const void*>(uintptr_t(readWord(image.data))), nullptr, 0);
  return LoadOutcome::ran;
}

}  // namespace kova::runtime
