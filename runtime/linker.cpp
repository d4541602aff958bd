// Link-table walk, loaded-library list and deferred member links.
#include "runtime/linker.h"

#include <cstdlib>
#include <cstring>

#include "runtime/allocator.h"
#include "runtime/exports.h"
#include "runtime/image.h"
#include "values/case_folding.h"

namespace kova::runtime {
namespace {

// Libraries loaded for link records, newest first. findLibrary matches names with foldCompare, so
// each library name is loaded only once.
LoadedLibrary* libraryList = nullptr;
// Links whose name starts with '!' but not "!X", left unpatched and held newest first until
// takeDeferredLinks hands them over.
DeferredLink* deferredList = nullptr;
// The code block of the latest linkImage call. It is set even when that link fails.
CodeBlock lastLinked{nullptr, 0};

// One bit per code byte: set once an operand covering it has been claimed.
struct PatchMap {
  // One bit per code byte. `length` is the code block's length in bytes.
  uint8_t* bits;
  uint32_t length;
  // Checks length < 4 first, so `length - 4` cannot underflow. Example with length 10: offsets 0
  // to 6 pass. Offset 13 gives byte 1 and mask 0xF << 5; bits 5 to 7 of byte 1 and bit 0 of byte 2
  // cover bytes 13 to 16.
  bool claim(uint32_t offset) {   // the 4 bytes at offset; false if outside or taken
    if (length < 4 || offset > length - 4) return false;
    uint8_t* at = bits + (offset >> 3);   // the operand's 4 bits lie within these two bytes
    uint32_t operand = 0xFu << (offset & 7);
    uint32_t window = at[0] | uint32_t(at[1]) << 8;
    if (window & operand) return false;
    window |= operand;
    at[0] = uint8_t(window);
    at[1] = uint8_t(window >> 8);
    return true;
  }
};

// Each site's operand holds the offset of the next site, and 0 ends the chain. Every site is
// claimed before its word is read, so an out-of-range site is never read. A chain that loops back
// meets a site it has already claimed, so it fails instead of looping forever.
bool checkChain(PatchMap& map, const CodeBlock& code, uint32_t head, const char* name,
                std::string& message) {
  for (uint32_t site = head; site != 0; site = readWord(code.code + site)) {
    if (!map.claim(site)) {
      message = std::string("a call site of ") + name +
                " lies outside the code block or overlaps another patched operand";
      return false;
    }
  }
  return true;
}

LoadedLibrary* findLibrary(const char* name) {
  for (LoadedLibrary* entry = libraryList; entry; entry = entry->next)
    if (values::foldCompare(entry->name, name) == 0) return entry;
  return nullptr;
}

// Splits `text` at the first '!' into a library name and a routine name. Without a '!' the library
// name is empty. A library that has not been loaded yet is loaded and recorded, so later routines
// from it reuse the module.
LinkStatus linkLibraryRoutine(const char* text, CodeBlock code, uint32_t head, std::string& message) {
  char library[linkNameBytes];
  const char* routine = text;
  const char* bang = std::strchr(text, '!');
  if (bang) {
    std::size_t length = std::size_t(bang - text);
    std::memcpy(library, text, length);
    library[length] = 0;
    routine = bang + 1;
  } else {
    library[0] = 0;
  }
  LoadedLibrary* entry = findLibrary(library);
  if (!entry) {
    HMODULE module = LoadLibraryA(library);
    if (!module) {
      message = std::string("The application could not be loaded because a necessary shared library ") +
                library + " could not be found.";
      return LinkStatus::missing;
    }
    std::size_t length = std::strlen(library);
    entry = static_cast<LoadedLibrary*>(createRecord(int32_t(sizeof(LoadedLibrary) + length)));
    entry->module = module;
    std::memcpy(entry->name, library, length + 1);
    entry->next = libraryList;
    libraryList = entry;
  }
  // The routine is looked up by its exact name in the module.
  FARPROC address = GetProcAddress(entry->module, routine);
  if (!address) {
    message = std::string("The application could not be loaded because the routine ") + routine +
              " could not be found in the shared library " + library + ".";
    return LinkStatus::missing;
  }
  patchChain(code, head, reinterpret_cast<const void*>(address));
  return LinkStatus::linked;
}

// Records the name without its leading '!' and the chain head, leaving the chain's operands
// unpatched.
void deferLink(const char* name, uint32_t head) {
  std::size_t length = std::strlen(name);
  auto* record = static_cast<DeferredLink*>(createRecord(int32_t(sizeof(DeferredLink) + length)));
  record->chainHead = head;
  std::memcpy(record->name, name, length + 1);
  record->next = deferredList;
  deferredList = record;
}

// A plain name is looked up in the runtime export table, ignoring case. "!X" followed by
// "library!routine" loads a routine from a shared library. Any other name that starts with '!' is
// deferred.
LinkStatus linkCall(const char* name, CodeBlock code, uint32_t head, std::string& message) {
  if (name[0] != '!') {
    const void* entry = findExport(name);
    if (!entry) {
      if (head == 0) return LinkStatus::linked;   // nothing would be left unpatched
      message = std::string("The application could not be loaded because the runtime entry ") + name +
                " could not be found.";
      return LinkStatus::missing;
    }
    patchChain(code, head, entry);
    return LinkStatus::linked;
  }
  if (name[1] == 'X') return linkLibraryRoutine(name + 2, code, head, message);
  deferLink(name + 1, head);
  return LinkStatus::linked;
}

}  // namespace

LoadedLibrary* loadedLibraries() { return libraryList; }
DeferredLink* deferredLinks() { return deferredList; }

CodeBlock linkedCode() { return lastLinked; }

// Empties the list, so a second call returns null until deferLink adds more.
DeferredLink* takeDeferredLinks() {
  DeferredLink* list = deferredList;
  deferredList = nullptr;
  return list;
}

// Each operand first holds the offset of the next site. It is replaced by a displacement relative
// to the end of the 4-byte operand. Example: operand at 0x1000 and target 0x5000 gives 0x5000 -
// 0x1004 = 0x3FFC. The chain is not checked here; linkImage runs checkChain first.
void patchChain(CodeBlock code, uint32_t chainHead, const void* target) {
  uint32_t site = chainHead;
  while (site != 0) {
    uint8_t* operand = code.code + site;
    uint32_t next = readWord(operand);   // read before the operand is overwritten
    writeWord(operand, uint32_t(reinterpret_cast<uintptr_t>(target)) -
                           uint32_t(reinterpret_cast<uintptr_t>(operand) + 4));
    site = next;
  }
}

// Reads records by their kind byte. A data reference is the kind byte plus a 4-byte code offset. A
// call link is the kind byte, a 4-byte chain head, a 1-byte name length and the name. Any other
// byte is skipped. The walk stops at the first status other than linked.
LinkStatus linkImage(const uint8_t* table, uint32_t tableLength, CodeBlock code,
                     const uint8_t* dataBase, std::string& message) {
  // One spare byte: claim reads two bytes from the one holding an operand's first bit.
  PatchMap map{static_cast<uint8_t*>(std::calloc(code.length / 8 + 2, 1)), code.length};
  lastLinked = code;
  if (!map.bits) outOfMemoryExit();
  LinkStatus status = LinkStatus::linked;
  uint32_t position = 0;
  while (status == LinkStatus::linked && position < tableLength) {
    uint8_t kind = table[position];
    uint32_t left = tableLength - position;
    if (kind == linkRecordDataReference) {
      if (left < dataReferenceBytes) {
        message = "a data reference runs past the end of the link table";
        status = LinkStatus::damaged;
        break;
      }
      uint32_t offset = readWord(table + position + 1);
      // Claiming the operand means two records can never add the data base to the same word twice.
      if (!map.claim(offset)) {
        message = "a data reference lies outside the code block or overlaps another patched operand";
        status = LinkStatus::damaged;
        break;
      }
      uint8_t* operand = code.code + offset;
      // The stored word is an offset into the data block; adding the data block's address makes it
      // absolute.
      writeWord(operand, readWord(operand) + uint32_t(reinterpret_cast<uintptr_t>(dataBase)));
      position += dataReferenceBytes;
    } else if (kind == linkRecordCall) {
      // `left` is checked against the header before the subtraction, so `left -
      // callLinkHeaderBytes` cannot underflow when the name length is compared.
      if (left < callLinkHeaderBytes || left - callLinkHeaderBytes < table[position + 5]) {
        message = "a call link runs past the end of the link table";
        status = LinkStatus::damaged;
        break;
      }
      uint32_t head = readWord(table + position + 1);
      uint32_t nameLength = table[position + 5];
      char name[linkNameBytes];
      std::memcpy(name, table + position + callLinkHeaderBytes, nameLength);
      name[nameLength] = 0;
      position += callLinkHeaderBytes + nameLength;
      // Every chain is checked before linkCall, including chains that end up deferred, so
      // patchChain only ever walks chains that were checked.
      if (!checkChain(map, code, head, name, message)) {
        status = LinkStatus::damaged;
        break;
      }
      status = linkCall(name, code, head, message);
    } else {
      position += 1;   // filler
    }
  }
  std::free(map.bits);
  return status;
}

}  // namespace kova::runtime
