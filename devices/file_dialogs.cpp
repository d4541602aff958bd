// The open and save dialogs: the common dialogs with a 256-byte file-name
// buffer and the filter built from the application's file types. Cancelling
// gives nil. The dialogs run a modal loop in which application handlers may
// run, so nothing with a destructor lives across them.
#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "devices/file_entries.h"
#include "devices/file_types.h"
#include "devices/folder_item.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

constexpr DWORD fileNameBytes = 256;

// The filter for the type names as a String (NULs included), or null when
// there is none; `extension` receives the default extension, or null.
String* filterFor(String* typeNames, String** extension) {
  std::string defaultExtension;
  std::string filter = dialogFilter(std::string(values::stringCText(typeNames), size_t(values::stringLength(typeNames))),
                                    &defaultExtension);
  if (extension) *extension = values::makeString(defaultExtension.data(), int32_t(defaultExtension.size()));
  return values::makeString(filter.data(), int32_t(filter.size()));
}

void prepare(OPENFILENAMEA& dialog, char* fileName, String* filter) {
  std::memset(&dialog, 0, sizeof dialog);
  // The first systems the engine runs on know only the shorter record.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = GetActiveWindow();
  dialog.lpstrFilter = filter ? values::stringCText(filter) : nullptr;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = fileName;
  dialog.nMaxFile = fileNameBytes;
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

Object* RuntimeGetOpenFolderItem(String* typeNames) {
  char fileName[devices::fileNameBytes] = "";
  String* filter = devices::filterFor(typeNames, nullptr);
  OPENFILENAMEA dialog;
  devices::prepare(dialog, fileName, filter);
  dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  BOOL chosen = GetOpenFileNameA(&dialog);
  kova::values::unlockString(filter);
  return chosen ? devices::newFolderItemAt(fileName) : nullptr;
}

Object* RuntimeGetSaveFolderItem(String* typeNames, String* defaultName) {
  char fileName[devices::fileNameBytes] = "";
  int32_t nameLength = kova::values::stringLength(defaultName);
  if (nameLength > int32_t(devices::fileNameBytes) - 1) nameLength = int32_t(devices::fileNameBytes) - 1;
  std::memcpy(fileName, kova::values::stringCText(defaultName), size_t(nameLength));
  fileName[nameLength] = '\0';
  String* extension = nullptr;
  String* filter = devices::filterFor(typeNames, &extension);
  OPENFILENAMEA dialog;
  devices::prepare(dialog, fileName, filter);
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  if (extension) dialog.lpstrDefExt = kova::values::stringCText(extension);
  BOOL chosen = GetSaveFileNameA(&dialog);
  kova::values::unlockString(filter);
  kova::values::unlockString(extension);
  return chosen ? devices::newFolderItemAt(fileName) : nullptr;
}

}  // extern "C"
