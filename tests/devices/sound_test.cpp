// Sounds and notes: which files open as sounds, a real WAV file played
// once and in a loop through MCI and stopped, sample data played through
// DirectSound, and MIDI notes on their channels. Where the machine has no
// audio device the calls must still return without harm. Engine calls go
// through linked call sites of a kit-built image.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "devices/folder_item.h"
#include "devices/sound_entries.h"
#include "objects/builtin_classes.h"
#include "tests/support/linked_calls.h"

using kova::objects::Object;

namespace {

// A table built once on first use. It names each engine call this file makes, paired with the
// number of arguments the calls below pass to it: notePlayerPlayNote gets a player, a note and one
// more number, and RuntimeBeep gets none. `object` is used where the result is an object, and
// `word` where it is an integer.
const kova::test::LinkedCalls& calls() {
  static const kova::test::LinkedCalls instance({
      {"FolderItemOpenSound", 1}, {"soundPlay", 1},          {"soundPlayLooping", 1}, {"soundStop", 1},
      {"soundIsPlaying", 1},      {"notePlayerPlayNote", 3}, {"notePlayerInstrumentSetter", 2},
      {"RuntimeBeep", 0},         {"RuntimeUnlockObject", 1},
  });
  return instance;
}

// Builds a path in the temporary folder. The process id in the name keeps two test processes
// running at once from sharing a file. GetTempPathA's result ends in a backslash, so the name is
// appended directly.
std::string scratch(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "kvsound_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// CREATE_ALWAYS replaces an existing file, so a path reused from an earlier case holds only the
// new bytes. Share mode 0 keeps other openers out until CloseHandle.
void writeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Appends the value's bytes in machine order. On Windows that is little-endian, which is the order
// RIFF fields use.
void put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }

// A WAV file of 8-bit mono samples at 22050 Hz lasting the given milliseconds.
std::string waveFile(int milliseconds) {
  // Integer division truncates: waveFile(10) gives 22050*10/1000 = 220 samples, and waveFile(150)
  // gives 3307.
  uint32_t samples = 22050u * uint32_t(milliseconds) / 1000u;
  std::string file = "RIFF";
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 8 of the fmt chunk header,
  // its 16 bytes and 8 of the data chunk header make 36, plus one byte per sample. For 220 samples
  // that is 256.
  put32(file, 36 + samples);
  file += "WAVEfmt ";
  put32(file, 16);
  // PCM format tag 1, one channel and 22050 samples per second. The byte rate is 22050 and the
  // block alignment 1 because each sample is one byte of 8 bits.
  put16(file, 1), put16(file, 1), put32(file, 22050), put32(file, 22050), put16(file, 1), put16(file, 8);
  file += "data";
  put32(file, samples);
  // 8-bit WAV samples are unsigned around 128. Every 25 samples the value flips between 168 and
  // 88, giving a square wave of 22050/50 = 441 cycles per second.
  for (uint32_t i = 0; i < samples; ++i) file += char(128 + ((i / 25) % 2 ? 40 : -40));
  return file;
}

// The folder item is released at once. The returned sound, or nullptr when the file did not open,
// is the caller's to unlock.
Object* openSound(const std::string& path) {
  Object* item = kova::devices::newFolderItemAt(path);
  Object* sound = calls().object("FolderItemOpenSound", item);
  calls().word("RuntimeUnlockObject", item);
  return sound;
}

class SoundTest : public ::testing::Test {
 protected:
  // The classes are registered before calls() builds its call sites, once for the whole suite.
  static void SetUpTestSuite() {
    kova::objects::registerBuiltinClasses();
    kova::devices::registerFolderItemClass();
    kova::devices::registerSoundClasses();
    calls();
  }
};

TEST_F(SoundTest, OnlyKnownHeadersOpenAsSounds) {
  const struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"wave", waveFile(10), true},
      {"midi", std::string("MThd\0\0\0\6", 8), true},
      {"mpeg frame", std::string("\xFF\xFB\x90\x64", 4) + std::string(400, '\0'), true},
      {"mpeg behind a tag", "ID3\x03" + std::string(400, '\0'), false},
      {"reserved version bits", std::string("\xFF\xEB\x90\x64", 4), false},   // bits 4-3 of b1 are 01
      {"no layer", std::string("\xFF\xF9\x90\x64", 4), false},               // bits 2-1 of b1 are 00
      {"bad bit rate", std::string("\xFF\xFB\xF0\x64", 4), false},
      {"reserved sample rate", std::string("\xFF\xFB\x9C\x64", 4), false},
      {"reserved emphasis", std::string("\xFF\xFB\x90\x66", 4), false},
      {"text", "hello", false},
      {"three bytes", "RIF", false},
  };
  // Every case writes the same scratch path and deletes it afterwards, so no case sees an earlier
  // one's bytes. Only a sound that opened is unlocked.
  for (const Case& c : cases) {
    std::string path = scratch("header.bin");
    writeFile(path, c.bytes);
    Object* sound = openSound(path);
    EXPECT_EQ(sound != nullptr, c.opens) << c.what;
    if (sound) calls().word("RuntimeUnlockObject", sound);
    DeleteFileA(path.c_str());
  }
  // A path that was never written must give no sound.
  EXPECT_EQ(openSound(scratch("missing.wav")), nullptr);
}

TEST_F(SoundTest, FilesPlayOnceOrLoopUntilStopped) {
  std::string path = scratch("tone.wav");
  writeFile(path, waveFile(150));
  Object* sound = openSound(path);
  ASSERT_TRUE(sound);
  // Played once, it ends by itself: the completion notice comes as a message.
  calls().word("soundPlay", sound);
  EXPECT_NE(kova::objects::field<int32_t>(sound, kova::devices::soundAliasField), kova::devices::noAlias)
      << "MCI opened the file";
  // The 150 ms tone gets five seconds to end. Each wait lasts at most 20 ms, or less when input
  // arrives for this thread, before soundIsPlaying is asked again. Only the low byte of its result
  // is tested, as a flag.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((calls().word("soundIsPlaying", sound) & 0xFF) && std::chrono::steady_clock::now() < until)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  EXPECT_FALSE(calls().word("soundIsPlaying", sound) & 0xFF);
  // Looping, it starts again each time it ends, until stopped.
  calls().word("soundPlayLooping", sound);
  // 400 ms covers more than two passes of the 150 ms tone, so restarts fall inside this window and
  // every check must still see it playing.
  until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(calls().word("soundIsPlaying", sound) & 0xFF);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  calls().word("soundStop", sound);
  EXPECT_FALSE(calls().word("soundIsPlaying", sound) & 0xFF);
  calls().word("RuntimeUnlockObject", sound);
  DeleteFileA(path.c_str());
}

TEST_F(SoundTest, AFileThatLiesAboutItsFormatPlaysNothingAndHarmsNothing) {
  std::string path = scratch("liar.wav");
  // Only the opening bytes look like a WAV file. The length field and what follows the fmt tag are
  // filler, 5000 bytes of it.
  std::string bytes = "RIFF" + std::string("\xFF\xFF\xFF\x7F", 4) + "WAVEfmt " + std::string(5000, '\xAB');
  writeFile(path, bytes);
  Object* sound = openSound(path);
  ASSERT_TRUE(sound) << "its first bytes name a sound";
  calls().word("soundPlay", sound);
  // The same five-second wait: whether soundPlay started anything or not, the sound must end up
  // not playing.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((calls().word("soundIsPlaying", sound) & 0xFF) && std::chrono::steady_clock::now() < until)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  EXPECT_FALSE(calls().word("soundIsPlaying", sound) & 0xFF);
  // Stop on a sound that is not playing must return quietly before the sound is released.
  calls().word("soundStop", sound);
  calls().word("RuntimeUnlockObject", sound);
  // A good file plays after it.
  std::string good = scratch("after.wav");
  writeFile(good, waveFile(50));
  Object* next = openSound(good);
  ASSERT_TRUE(next);
  calls().word("soundPlay", next);
  // The alias check shows MCI opened the good file, so the failed one left the player usable.
  EXPECT_NE(kova::objects::field<int32_t>(next, kova::devices::soundAliasField), kova::devices::noAlias);
  calls().word("soundStop", next);
  calls().word("RuntimeUnlockObject", next);
  DeleteFileA(path.c_str());
  DeleteFileA(good.c_str());
}

TEST_F(SoundTest, SampleDataAndNotesNeverFailLoudly) {
  // The vector owns the bytes the sound points at, so it must outlive every call on the sound; the
  // sound is stopped and unlocked below while the vector still lives. uint8_t(i * 7) wraps at 256.
  std::vector<uint8_t> samples(2205);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
  Object* sound = kova::objects::createObject(kova::objects::findBuiltinClass("Sound"));
  kova::objects::field<uint32_t>(sound, kova::devices::soundByteCountField) = uint32_t(samples.size());
  kova::objects::field<const uint8_t*>(sound, kova::devices::soundDataField) = samples.data();
  // The fields are set by hand instead of opening a file, with the alias left at noAlias.
  kova::objects::field<int32_t>(sound, kova::devices::soundAliasField) = kova::devices::noAlias;
  calls().word("soundPlayLooping", sound);
  // `playing` is only reported. On a machine without an audio device it may be false, and the test
  // demands only that stop leaves the sound not playing.
  bool playing = calls().word("soundIsPlaying", sound) & 0xFF;
  calls().word("soundStop", sound);
  EXPECT_FALSE(calls().word("soundIsPlaying", sound) & 0xFF) << "stopped (it was playing: " << playing << ")";
  calls().word("RuntimeUnlockObject", sound);

  // Sixteen players take the sixteen channels, a seventeenth gets none; all
  // of them take notes and instruments without harm.
  std::vector<Object*> players;
  for (int i = 0; i < 17; ++i) players.push_back(kova::objects::createObject(kova::objects::findBuiltinClass("NotePlayer")));
  // A negative channel on the first player is taken to mean no channels were handed out, and then
  // the sixteen-channel check is skipped. The seventeenth player must read -1 either way.
  int32_t channel0 = kova::objects::field<int32_t>(players[0], kova::devices::noteChannelField);
  if (channel0 >= 0) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kova::objects::field<int32_t>(players[size_t(i)], kova::devices::noteChannelField), i);
  }
  EXPECT_EQ(kova::objects::field<int32_t>(players[16], kova::devices::noteChannelField), -1);
  for (Object* player : players) {
    calls().word("notePlayerInstrumentSetter", player, 12);
    // Note 60 is sent with 100 and then with 0 to every player, including the one with channel -1.
    calls().word("notePlayerPlayNote", player, 60, 100);
    calls().word("notePlayerPlayNote", player, 60, 0);
  }
  // Every player is released. RuntimeBeep, called with no arguments, must also return on a machine
  // without sound.
  for (Object* player : players) calls().word("RuntimeUnlockObject", player);
  calls().word("RuntimeBeep");
}

}  // namespace
