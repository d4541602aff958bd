// NotePlayer: single MIDI notes on the system's first MIDI output. The
// output is open while any NotePlayer lives; each player holds the lowest
// free of the sixteen channels, or none when all are taken or the output
// could not be opened (its calls then do nothing).
#include <windows.h>
#include <mmsystem.h>

#include "devices/sound_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"

namespace kova::devices {
namespace {

using objects::Object;

// A player's channel field holds 0 to 15 while it owns a channel and noChannel otherwise; the
// status bytes below are added to that channel number, so channel 3 plays with note-on 0x93 and
// changes program with 0xC3.
constexpr int32_t channelCount = 16;
constexpr int32_t noChannel = -1;
constexpr uint8_t noteOn = 0x90, noteOff = 0x80, programChange = 0xC0, releaseVelocity = 64;

// Shared by every player: the output handle is open while players is above zero and the output
// could be opened, and channelInUse marks the channels that live players hold.
struct MidiState {
  HMIDIOUT output = nullptr;
  int32_t players = 0;
  bool channelInUse[channelCount] = {};
};
MidiState midi;

int32_t& channelOf(Object* player) { return objects::field<int32_t>(player, noteChannelField); }

// Packs a short MIDI message with the status in the low byte and each data byte cut to seven bits.
// Note 60 at velocity 100 on channel 0 becomes 0x643C90; a note of 200 is sent as 200 & 0x7F = 72.
// Nothing is sent while the output is closed.
void send(uint8_t status, int32_t first, int32_t second) {
  if (midi.output) midiOutShortMsg(midi.output, DWORD(status) | DWORD(first & 0x7F) << 8 | DWORD(second & 0x7F) << 16);
}

void constructPlayer(void* object, objects::ClassRecord*) {
  auto* player = static_cast<Object*>(object);
  channelOf(player) = noChannel;
  // The output is opened only for the first player. If that open fails, players still rises, so
  // later players find no output and get no channel until the count falls back to zero.
  if (midi.players == 0 && midiOutOpen(&midi.output, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
    midi.output = nullptr;
  ++midi.players;
  if (!midi.output) return;
  // Takes the lowest channel not in use; a seventeenth player finds none and keeps noChannel, so
  // its calls send nothing.
  for (int32_t channel = 0; channel < channelCount; ++channel)
    if (!midi.channelInUse[channel]) {
      midi.channelInUse[channel] = true;
      channelOf(player) = channel;
      return;
    }
}

void destroyPlayer(void* object, objects::ClassRecord*) {
  auto* player = static_cast<Object*>(object);
  if (channelOf(player) != noChannel) midi.channelInUse[channelOf(player)] = false;
  channelOf(player) = noChannel;
  // The last player to go closes the output, so the next player made opens it again.
  if (--midi.players == 0 && midi.output) {
    midiOutClose(midi.output);
    midi.output = nullptr;
  }
}

const objects::ValueType integerType{"Integer"};

}  // namespace

void registerNotePlayerClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("NotePlayer");
  // A record that already has a constructor is left alone, so a second call registers nothing
  // twice.
  if (!record || record->constructor) return;
  record->instanceSize = notePlayerSize;
  record->constructor = constructPlayer;
  record->destructor = destroyPlayer;
  objects::addMethod(record, "PlayNote", reinterpret_cast<const void*>(&notePlayerPlayNote), nullptr);
  objects::addProperty(record, "Instrument", &integerType, false,
                       reinterpret_cast<const void*>(&notePlayerInstrumentGetter),
                       reinterpret_cast<const void*>(&notePlayerInstrumentSetter), -1);
}

}  // namespace kova::devices

namespace devices = kova::devices;
using kova::objects::Object;

extern "C" {

void notePlayerPlayNote(Object* player, int32_t note, int32_t velocity) {
  if (!player || devices::channelOf(player) == devices::noChannel) return;
  auto channel = uint8_t(devices::channelOf(player));
  // A velocity of 0 is sent as a note-off at the release velocity 64 instead of as a note-on.
  if (velocity != 0) devices::send(uint8_t(devices::noteOn + channel), note, velocity);
  else devices::send(uint8_t(devices::noteOff + channel), note, devices::releaseVelocity);
}

void notePlayerInstrumentSetter(Object* player, int32_t instrument) {
  if (!player) return;
  int32_t& current = kova::objects::field<int32_t>(player, devices::noteInstrumentField);
  // The instrument is stored even for a player without a channel, but a program change goes out
  // only when the value differs from the stored one; the second data byte is sent as 0.
  if (instrument == current) return;
  current = instrument;
  if (devices::channelOf(player) != devices::noChannel)
    devices::send(uint8_t(devices::programChange + devices::channelOf(player)), instrument, 0);
}

int32_t notePlayerInstrumentGetter(Object* player) {
  return player ? kova::objects::field<int32_t>(player, devices::noteInstrumentField) : 0;
}

}  // extern "C"
