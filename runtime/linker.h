// Links the image's code block: walks the link table, patches call-site
// chains to engine entries ("Name") and library routines ("!Xlib!routine"),
// adds the data block's address at data references, and records the
// member links ("!M…", "!W…", "!G…", "!S…") for resolution once the class
// library exists. Every patched operand is checked to lie inside the code
// block and to overlap no other patched operand, so a damaged table can
// neither write outside the block nor loop forever.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace kova::runtime {

// Link-table record kinds; every other byte is a one-byte filler.
constexpr uint8_t linkRecordCall = 1;
constexpr uint8_t linkRecordDataReference = 2;
constexpr uint32_t callLinkHeaderBytes = 6;      // kind, chain head, name length
constexpr uint32_t dataReferenceBytes = 5;       // kind, code offset
constexpr uint32_t linkNameBytes = 256;

enum class LinkStatus { linked, missing, damaged };

struct CodeBlock {
  uint8_t* code;
  uint32_t length;
};


// Library routine lookups load each library once; the list lives for the process.
struct LoadedLibrary {
  LoadedLibrary* next;
  HMODULE module;
  char name[1];   // zero-terminated, allocated to fit
};
LoadedLibrary* loadedLibraries();

// Member links waiting for the class library, newest first.
struct DeferredLink {
  DeferredLink* next;
  uint32_t chainHead;
  char name[1];   // without the leading "!", zero-terminated, allocated to fit
};
DeferredLink* deferredLinks();
// Detaches the list; the caller destroys each record with destroyRecord.
DeferredLink* takeDeferredLinks();
// The code block linked last: the application's code, whose chains the
// deferred links patch and whose call sites the exception walk reads.
CodeBlock linkedCode();

// Walks the link table. On `missing` the message is the user-facing text;
// on `damaged` it says what is wrong with the image.
LinkStatus linkImage(const uint8_t* table, uint32_t tableLength, CodeBlock code,
                     const uint8_t* dataBase, std::string& message);

// Patches every site of a chain already checked by linkImage so that the
// calls reach `target`.
void patchChain(CodeBlock code, uint32_t chainHead, const void* target);

}  // namespace kova::runtime
