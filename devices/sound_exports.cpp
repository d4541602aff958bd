// The Sound and NotePlayer entries in the runtime export table.
#include "devices/sound_entries.h"
#include "runtime/exports.h"

namespace kova::devices {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(FolderItemOpenSound), KOVA_EXPORT(soundPlay),
    KOVA_EXPORT(soundPlayLooping),    KOVA_EXPORT(soundStop),
    KOVA_EXPORT(soundIsPlaying),      KOVA_EXPORT(notePlayerPlayNote),
    KOVA_EXPORT(notePlayerInstrumentSetter), KOVA_EXPORT(RuntimeBeep),
};
}  // namespace

extern const runtime::ExportList soundExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::devices
