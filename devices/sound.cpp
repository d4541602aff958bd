// Sounds: files played one at a time through MCI command strings with a
// hidden window for the completion notice, and sample data played through
// DirectSound buffers. Invariants: at most one MCI alias plays; a Sound
// marked playing with an alias owns that alias until stopped or finished;
// the DirectSound object lives from the first data sound to shutdown.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>
#include <string>

#include "devices/folder_item.h"
#include "devices/sound_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/main_loop.h"
#include "runtime/stream.h"
#include "ui/window_classes.h"

namespace kova::devices {
namespace {

using objects::Object;

// Window classes: one for the message-only windows that get a file sound's MCI notices, one for a
// hidden popup that can own DirectSound.
constexpr char notificationClass[] = "KVMCISoundWnd";
constexpr char ownerClass[] = "KVSoundWnd";
// With 8-bit mono one sample is one byte, so this is also the byte rate: a data sound of 44100
// bytes lasts two seconds.
constexpr DWORD sampleRate = 22050;

// Process-wide state. nextAlias only grows, so each file play gets an alias number not used
// before. playingAlias and playingLoops describe the one play MCI is running.
struct SoundState {
  IDirectSound* directSound = nullptr;
  bool mciOpen = false;
  int32_t nextAlias = 0;
  int32_t playingAlias = noAlias;
  bool playingLoops = false;
  HWND ownerWindow = nullptr;
};
SoundState state;

// True only when MCI returns zero; a notify window receives MM_MCINOTIFY for commands that include
// "notify".
bool mci(const std::string& command, HWND notify = nullptr) {
  return mciSendStringA(command.c_str(), nullptr, 0, notify) == 0;
}

int32_t& aliasOf(Object* sound) { return objects::field<int32_t>(sound, soundAliasField); }
uint8_t& playingOf(Object* sound) { return objects::field<uint8_t>(sound, soundPlayingField); }
uint8_t& loopingOf(Object* sound) { return objects::field<uint8_t>(sound, soundLoopingField); }
HWND& windowOf(Object* sound) { return objects::field<HWND>(sound, soundWindowField); }
IDirectSoundBuffer*& bufferOf(Object* sound) { return objects::field<IDirectSoundBuffer*>(sound, soundBufferField); }
Object* itemOf(Object* sound) { return objects::field<Object*>(sound, soundItemField); }

// A looping play is restarted with a fresh notify to the same window, so looping is a chain of
// notices: alias 3 sends "seek 3 to start" then "play 3 notify". Otherwise the global alias is
// cleared.
LRESULT CALLBACK notificationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MM_MCINOTIFY && wParam == MCI_NOTIFY_SUCCESSFUL) {
    auto* sound = reinterpret_cast<Object*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    int32_t alias = state.playingAlias;
    if (alias != noAlias && state.playingLoops) {
      std::string number = std::to_string(alias);
      mci("seek " + number + " to start");
      mci("play " + number + " notify", window);
    } else {
      state.playingAlias = noAlias;
    }
    // The pointer comes from the user data playFile set; a looping sound keeps its flag because it
    // was just restarted.
    if (sound && !loopingOf(sound)) playingOf(sound) = 0;
    return 0;
  }
  if (message == MM_MCINOTIFY && wParam == MCI_NOTIFY_FAILURE) {
    // The device could not play it (no audio output, say): the sound is
    // over, or it would count as playing for ever.
    auto* sound = reinterpret_cast<Object*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Cleared only when the alias is this sound's, so a newer play stays recorded.
    if (sound && aliasOf(sound) == state.playingAlias) state.playingAlias = noAlias;
    if (sound) playingOf(sound) = 0;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void registerWindowClassOnce(const char* name, WNDPROC procedure) {
  WNDCLASSA existing;
  if (GetClassInfoA(GetModuleHandleA(nullptr), name, &existing)) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = name;
  RegisterClassA(&windowClass);
}

// Closing every MCI device first stops any other file sound, which keeps at most one alias open.
// Each failure returns with the sound's fields unchanged. nextAlias advances only on success, so a
// failed attempt's number is used again.
void playFile(Object* sound, bool looping) {
  if (state.mciOpen) {
    mci("close all");
    state.mciOpen = false;
  }
  std::string path = folderItemPath(itemOf(sound));
  int32_t alias = state.nextAlias;
  std::string number = std::to_string(alias);
  if (!mci("open \"" + path + "\" alias " + number)) return;
  registerWindowClassOnce(notificationClass, notificationProcedure);
  if (!windowOf(sound)) {
    // A message-only window, never shown, made once per sound and kept until destroySound, so it
    // can receive this sound's notices.
    windowOf(sound) = CreateWindowA(notificationClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(windowOf(sound), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sound));
  }
  // Closes the alias just opened, so no device stays open without being recorded in state.
  if (!mci("play " + number + " notify", windowOf(sound))) {
    mci("close " + number);
    return;
  }
  state.playingAlias = alias;
  state.playingLoops = looping;
  state.mciOpen = true;
  playingOf(sound) = 1;
  loopingOf(sound) = looping ? 1 : 0;
  aliasOf(sound) = alias;
  ++state.nextAlias;
}

BOOL CALLBACK firstThreadWindow(HWND window, LPARAM found) {
  if (!IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// DirectSound's cooperative level needs a window. It takes the frame window, else the thread's
// first visible window, else a popup made once off screen; lacking WS_VISIBLE, that popup is never
// shown.
HWND soundOwner() {
  if (HWND frame = ui::frameWindow()) return frame;
  HWND first = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), firstThreadWindow, reinterpret_cast<LPARAM>(&first));
  if (first) return first;
  if (!state.ownerWindow) {
    registerWindowClassOnce(ownerClass, DefWindowProcA);
    state.ownerWindow = CreateWindowA(ownerClass, "", WS_POPUP, -100, -100, 20, 20, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
  }
  return state.ownerWindow;
}

// DirectSoundCreate is looked up in dsound.dll at run time, and the null GUID picks the default
// device. On failure the pointer stays null, so the next data sound tries again.
bool directSoundReady() {
  if (state.directSound) return true;
  HMODULE library = LoadLibraryA("dsound.dll");
  auto create = library ? reinterpret_cast<HRESULT(WINAPI*)(LPCGUID, IDirectSound**, IUnknown*)>(
                              reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundCreate")))
                        : nullptr;
  if (!create || FAILED(create(nullptr, &state.directSound, nullptr))) {
    state.directSound = nullptr;
    return false;
  }
  state.directSound->SetCooperativeLevel(soundOwner(), DSSCL_NORMAL);
  return true;
}

// The buffer is made and filled on the first play and reused afterwards. Nothing plays without
// data, with zero bytes, or without DirectSound.
void playData(Object* sound, bool looping) {
  auto count = objects::field<uint32_t>(sound, soundByteCountField);
  const auto* data = objects::field<const uint8_t*>(sound, soundDataField);
  if (!data || count == 0 || !directSoundReady()) return;
  IDirectSoundBuffer*& buffer = bufferOf(sound);
  if (!buffer) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = sampleRate;
    format.nAvgBytesPerSec = sampleRate;
    format.nBlockAlign = 1;
    format.wBitsPerSample = 8;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwBufferBytes = count;
    description.lpwfxFormat = &format;
    if (FAILED(state.directSound->CreateSoundBuffer(&description, &buffer, nullptr))) {
      buffer = nullptr;
      return;
    }
    void *first = nullptr, *second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // Lock may split the range in two; the second part continues the source bytes after
    // firstBytes.
    if (SUCCEEDED(buffer->Lock(0, count, &first, &firstBytes, &second, &secondBytes, 0))) {
      std::memcpy(first, data, firstBytes);
      if (second) std::memcpy(second, data + firstBytes, secondBytes);
      buffer->Unlock(first, firstBytes, second, secondBytes);
    }
  }
  // Rewinding makes every play start at the beginning, even after a partial play.
  buffer->SetCurrentPosition(0);
  buffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
}

void play(Object* sound, bool looping) {
  if (!sound) return;
  if (itemOf(sound)) playFile(sound, looping);
  else playData(sound, looping);
}

// Stops MCI only when this sound owns the current alias, so finalising an idle sound leaves
// another sound's play alone. It then frees the notice window, clears the FolderItem field through
// assignObject, and stops and releases the buffer.
void destroySound(void* object, objects::ClassRecord*) {
  auto* sound = static_cast<Object*>(object);
  if (itemOf(sound) && aliasOf(sound) != noAlias && aliasOf(sound) == state.playingAlias) soundStop(sound);
  if (windowOf(sound)) DestroyWindow(windowOf(sound));
  windowOf(sound) = nullptr;
  objects::assignObject(objects::field<Object*>(sound, soundItemField), nullptr);
  if (IDirectSoundBuffer* buffer = bufferOf(sound)) {
    buffer->Stop();
    buffer->Release();
  }
  bufferOf(sound) = nullptr;
}

// Installed as the main loop's releaseSound hook; it releases DirectSound and closes any MCI
// device still open.
void releaseSound() {
  if (state.directSound) state.directSound->Release();
  state.directSound = nullptr;
  if (state.mciOpen) mci("close all");
  state.mciOpen = false;
}

}  // namespace

bool soundFileHeader(const uint8_t* b, size_t count) {
  if (count < 4) return false;
  if (std::memcmp(b, "RIFF", 4) == 0 || std::memcmp(b, "MThd", 4) == 0) return true;
  // Standard MPEG audio frame header checks: all sync bits set, version and layer fields not
  // reserved, a bitrate index neither 0 nor 15, a sample-rate index other than 3 and an emphasis
  // other than 2.
  return b[0] == 0xFF && b[1] >= 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 && b[2] >= 0x10 &&
         b[2] < 0xF0 && ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

// An absent Sound class or an already set destructor returns early, so the methods are added once.
// The size 52 replaces the table's 48 to cover every field through the FolderItem.
void registerSoundClasses() {
  objects::ClassRecord* record = objects::findBuiltinClass("Sound");
  if (!record || record->destructor) return;
  record->instanceSize = soundSize;
  record->destructor = destroySound;
  const std::pair<const char*, const void*> methods[] = {
      {"Play", reinterpret_cast<const void*>(&soundPlay)},
      {"PlayLooping", reinterpret_cast<const void*>(&soundPlayLooping)},
      {"Stop", reinterpret_cast<const void*>(&soundStop)},
      {"IsPlaying", reinterpret_cast<const void*>(&soundIsPlaying)},
  };
  for (const auto& [name, code] : methods) objects::addMethod(record, name, code, nullptr);
  runtime::loopHooks().releaseSound = releaseSound;
  registerNotePlayerClass();
}

}  // namespace kova::devices

namespace devices = kova::devices;
using kova::objects::Object;

extern "C" {

// Only four bytes are read, and the stream is destroyed before they are tested; a short read fails
// the test. The alias starts at noAlias because 0 is a number playFile hands out.
Object* FolderItemOpenSound(Object* item) {
  if (!item) return nullptr;
  std::string path = devices::folderItemPath(item);
  kova::runtime::Stream* file = kova::runtime::openFileStream(path.c_str(), kova::runtime::FileAccess::read);
  if (!file) return nullptr;
  uint8_t header[4] = {};
  int32_t got = 0;
  file->read(header, 4, &got);
  file->close();
  file->destroy(kova::runtime::destroyFreesMemory);
  if (!devices::soundFileHeader(header, size_t(got))) return nullptr;
  Object* sound = kova::objects::createObject(kova::objects::findBuiltinClass("Sound"));
  if (!sound) return nullptr;
  devices::aliasOf(sound) = devices::noAlias;
  kova::objects::lockObject(item);
  kova::objects::field<Object*>(sound, devices::soundItemField) = item;
  return sound;
}

void soundPlay(Object* sound) { devices::play(sound, false); }
void soundPlayLooping(Object* sound) { devices::play(sound, true); }

// A data sound's buffer is only stopped, keeping its samples for the next play, which rewinds.
void soundStop(Object* sound) {
  if (!sound) return;
  if (devices::itemOf(sound)) {
    int32_t alias = devices::aliasOf(sound);
    devices::state.playingAlias = devices::noAlias;
    if (alias != devices::noAlias) {
      std::string number = std::to_string(alias);
      devices::mci("stop " + number);
      devices::mci("close " + number);
    }
  } else if (IDirectSoundBuffer* buffer = devices::bufferOf(sound)) {
    buffer->Stop();
  }
  devices::playingOf(sound) = 0;
}

// One message is dispatched per call, so polling IsPlaying in a loop still lets MM_MCINOTIFY reach
// notificationProcedure and clear a file sound's flag. A WM_QUIT taken here is posted again for
// the main loop.
uint8_t soundIsPlaying(Object* sound) {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) PostQuitMessage(int(message.wParam));   // the loop's to take
    else kova::runtime::dispatchLoopMessage(message);
  }
  if (!sound) return 0;
  if (devices::itemOf(sound)) return devices::playingOf(sound);
  IDirectSoundBuffer* buffer = devices::bufferOf(sound);
  DWORD status = 0;
  return buffer && SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

void RuntimeBeep() { MessageBeep(MB_OK); }

}  // extern "C"
