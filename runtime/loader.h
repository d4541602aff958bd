// The image loader: finds the application image, reads its four blocks,
// links and relocates them, checks the header and descriptor, and calls the
// image's entry point. Whatever goes wrong is shown to the user first.
#pragma once
#include <windows.h>

#include <cstdint>

#include "runtime/image.h"

namespace kova::runtime {

enum class LoadOutcome {
  ran,          // the entry point was called and returned
  linkFailed,   // a library, routine or runtime entry is missing
  damaged,      // the image is absent, truncated or inconsistent
};

// Exit codes of the engine process for each outcome.
constexpr int exitAfterLinkFailure = 0;
constexpr int exitAfterDamagedImage = 1;

LoadOutcome loadAndRunImage(HMODULE module);

// Damage found once the image runs (class entries, items, the descriptor
// handed to RuntimeInit): shows the damaged-image message with `reason` and
// ends the process with exitAfterDamagedImage, as a refusal at load does.
[[noreturn]] void refuseDamagedImage(const char* reason);

// Blocks of the image that was loaded (code and data stay for the process).
const ImageBlocks& loadedImage();
// The image descriptor's address in the data block, checked by the loader.
const uint32_t* imageDescriptor();

// Checks the data block header and the descriptor after relocation: the
// entry point lies in the code block, the descriptor and every class and
// item pointer in the data block. False with the reason otherwise.
bool checkImageHeader(const ImageBlocks& blocks, std::string& error);

}  // namespace kova::runtime
