// The Sound and NotePlayer classes as compiled code reaches them. A Sound
// plays a file through MCI command strings or the application's own 8-bit
// samples through DirectSound; a NotePlayer sends single MIDI notes on a
// channel of its own. Failures are silent: what cannot play does not play.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::devices {

// Sound fields after the object header (a sound item of the image fills
// the first two and sets the alias to -1).
constexpr int32_t soundByteCountField = 24;   // samples of a data sound
constexpr int32_t soundDataField = 28;        // const uint8_t*
constexpr int32_t soundBufferField = 32;      // IDirectSoundBuffer*
constexpr int32_t soundWindowField = 36;      // HWND of a file sound's notifications
constexpr int32_t soundAliasField = 40;       // MCI alias in use, -1 when none
constexpr int32_t soundPlayingField = 44;     // byte
constexpr int32_t soundLoopingField = 45;     // byte
constexpr int32_t soundItemField = 48;        // FolderItem of a file sound, held
constexpr int32_t soundSize = 52;
constexpr int32_t noAlias = -1;

// NotePlayer fields.
constexpr int32_t noteChannelField = 100;     // after the Control fields: channel, -1 without one
constexpr int32_t noteInstrumentField = 104;
constexpr int32_t notePlayerSize = 108;

// True when the first bytes of a file name a sound this engine opens:
// "RIFF", "MThd", or an MPEG audio frame header at byte 0.
bool soundFileHeader(const uint8_t* bytes, size_t count);

void registerSoundClasses();
void registerNotePlayerClass();

}  // namespace kova::devices

extern "C" {
using KovaObject = kova::objects::Object;

KovaObject* FolderItemOpenSound(KovaObject* item);
void soundPlay(KovaObject* sound);
void soundPlayLooping(KovaObject* sound);
void soundStop(KovaObject* sound);
uint8_t soundIsPlaying(KovaObject* sound);
void notePlayerPlayNote(KovaObject* player, int32_t note, int32_t velocity);
void notePlayerInstrumentSetter(KovaObject* player, int32_t instrument);
int32_t notePlayerInstrumentGetter(KovaObject* player);
void RuntimeBeep();
}
