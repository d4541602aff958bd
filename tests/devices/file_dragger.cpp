// A program of the test suite that drags files: it puts the cursor at the
// point it is given and runs an OLE drag of the file list it is given,
// letting go at once, so the files drop on whatever window is there.
// Usage: file_dragger X Y PATH...
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An IDataObject offering the paths as CF_HDROP in global memory and nothing else. It lives on
// main's stack, so its count starts at 1 and Release never frees it; it only has to outlive
// DoDragDrop, which returns before main ends.
class Files final : public IDataObject {
 public:
  explicit Files(const std::vector<std::string>& paths) : paths_(paths) {}
  // Hands out only IUnknown and IDataObject, adding a reference for the caller as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  // Builds a DROPFILES block: the header, then each path with its terminating zero, then one more
  // zero ending the list, which the extra byte in size makes room for and GMEM_ZEROINIT fills. For
  // "a" and "bc" the size is sizeof(DROPFILES) + 1 + 2 + 3. Zero-filling also leaves fWide false,
  // so the names are read as ANSI text.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& path : paths_) size += path.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* files = static_cast<DROPFILES*>(GlobalLock(block));
    // The offset from the start of the header to the first name.
    files->pFiles = sizeof(DROPFILES);
    char* at = reinterpret_cast<char*>(files) + sizeof(DROPFILES);
    for (const std::string& path : paths_) {
      std::memcpy(at, path.c_str(), path.size() + 1);
      at += path.size() + 1;
    }
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no releasing object, the receiver frees the block itself through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Checks only the clipboard format, not the medium.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    // An lindex of -1 asks for all of the data; the shell builds the one-entry enumerator.
    FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &files, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::string> paths_;
  ULONG references_ = 1;
};

// A drop source that lets go at its first check. Its counting methods return constants because it
// lives on main's stack and is never freed.
class LetGo final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropSource)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Answers drop whatever keys and buttons are down, so DoDragDrop drops at its first check, on
  // the window under the cursor.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override { return DRAGDROP_S_DROP; }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

// Exits 2 on too few arguments, 0 when the drop happened as a copy and 1 otherwise; X and Y go
// through atoi, so text that is not a number gives 0.
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  // DoDragDrop needs OLE initialised on this thread.
  OleInitialize(nullptr);
  std::vector<std::string> paths(argv + 3, argv + argc);
  // The cursor is placed before the drag begins, since the drop lands wherever it is at the first
  // check.
  SetCursorPos(std::atoi(argv[1]), std::atoi(argv[2]));
  Files files(paths);
  LetGo source;
  DWORD effect = DROPEFFECT_NONE;
  // Copy is the only effect offered, so a target that takes the files can only answer copy.
  HRESULT result = DoDragDrop(&files, &source, DROPEFFECT_COPY, &effect);
  OleUninitialize();
  return result == DRAGDROP_S_DROP && effect == DROPEFFECT_COPY ? 0 : 1;
}
