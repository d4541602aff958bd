// OLE drag and drop for drag items. Each engine window has a drop target
// that turns what is dropped on it (a drag from this application, text or
// a list of files from another program) into a drag item and raises
// DropObject on the window or control under the cursor that accepts it.
// DragItemDrag carries a drag item out through a data object that offers
// one format per item (a bit set of what the item holds) and serves text
// to any program; pictures, typed data and folder items cross only within
// this application. Invariant: a drop target whose window is gone has no
// pane and takes nothing.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "devices/drag_item.h"
#include "devices/folder_item.h"
#include "ui/drawn_pane.h"
#include "ui/events.h"
#include "ui/native_control.h"
#include "ui/window_pane.h"

namespace kova::devices {
namespace {

using objects::Object;

constexpr UINT formatText = 1, formatPicture = 2, formatMacData = 4, formatFolderItem = 16;
constexpr int32_t foreignDropSize = 32;

UINT formatBits(const DragData& data, int32_t item) {
  UINT bits = 0;
  for (const DragEntry& entry : data.entries) {
    if (entry.item != item) continue;
    if (entry.kind == kindText) bits |= formatText;
    if (entry.kind == kindPicture && entry.object) bits |= formatPicture;
    if (entry.kind == kindMacData) bits |= formatMacData;
    if (entry.kind == kindFolderItem && entry.object) bits |= formatFolderItem;
  }
  return bits;
}

// Reference counting and interface lookup of the engine's COM objects,
// which start with one reference and delete themselves at none.
template <typename Interface, const IID& interfaceId>
class ComObject : public Interface {
 public:
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, interfaceId)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ULONG references_ = 1;
};

// ---- dragging out

class DataObject final : public ComObject<IDataObject, IID_IDataObject> {
 public:
  explicit DataObject(Object* item) : item_(item) { objects::lockObject(item); }
  ~DataObject() override { objects::unlockObject(item_); }
  Object* item() const { return item_; }


  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    DragData* data = dragDataOf(item_);
    if (!data || !(format->cfFormat & formatText) || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    for (const DragEntry& entry : data->entries) {
      if (entry.kind != kindText || formatBits(*data, entry.item) != format->cfFormat) continue;
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, entry.bytes.size() + 1);
      if (!block) return E_OUTOFMEMORY;
      std::memcpy(GlobalLock(block), entry.bytes.data(), entry.bytes.size());
      GlobalUnlock(block);
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = block;
      medium->pUnkForRelease = nullptr;
      return S_OK;
    }
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    DragData* data = dragDataOf(item_);
    if (!format || !data) return DV_E_FORMATETC;
    for (int32_t item = 0; item < data->count; ++item)
      if (formatBits(*data, item) == format->cfFormat && format->cfFormat) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    if (DragData* data = dragDataOf(item_))
      for (int32_t item = 0; item < data->count; ++item)
        formats.push_back({CLIPFORMAT(formatBits(*data, item)), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    return SHCreateStdEnumFmtEtc(UINT(formats.size()), formats.data(), out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  Object* item_;
};

class DropSource final : public ComObject<IDropSource, IID_IDropSource> {
 public:
  // The drop happens where the buttons are let go; Escape gives up.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

};

// The drag this application has under way.
struct Outgoing {
  DataObject* object = nullptr;
  POINT start{};
};
Outgoing outgoing;

// ---- dropping in

Object* objectOfPane(ui::Pane* pane) {
  if (auto* window = dynamic_cast<ui::WindowPane*>(pane)) return window->window;
  if (auto* native = dynamic_cast<ui::NativeControlPane*>(pane)) return native->control;
  if (auto* drawn = dynamic_cast<ui::DrawnPane*>(pane)) return drawn->control();
  return nullptr;
}

// The innermost visible pane at the point that accepts anything dropped.
ui::Pane* acceptingPaneAt(ui::Pane* pane, int32_t x, int32_t y) {
  for (ui::Pane* child = pane->lastChild(); child; child = child->previousSibling)
    if (child->visible && child->bounds.contains(x, y))
      if (ui::Pane* inner = acceptingPaneAt(child, x, y)) return inner;
  bool accepts = !pane->dropKinds.empty() || !pane->dropFileTypes.empty();
  return accepts ? pane : nullptr;
}

void addDrop(DragData& data, int32_t item, RECT rect) {
  for (DragRect& drop : data.drops)
    if (drop.item == item) {
      drop.rect = rect;
      return;
    }
  data.drops.push_back({item, rect});
}

RECT boxAt(POINT point) {
  return RECT{point.x, point.y, point.x + foreignDropSize, point.y + foreignDropSize};
}

// Copies what the pane accepts of a drag from this application.
bool takeOwnDrag(const DragData& from, DragData& into, const ui::Pane* pane, POINT cursor) {
  bool taken = false;
  for (const DragEntry& entry : from.entries) {
    bool accepted = false;
    if (entry.kind == kindText) accepted = paneTakesKind(pane, "TEXT");
    else if (entry.kind == kindPicture) accepted = paneTakesKind(pane, "PICT");
    else if (entry.kind == kindMacData) accepted = paneTakesKind(pane, entry.bytes.substr(0, 4));
    else if (entry.kind == kindFolderItem) accepted = paneTakesFile(pane, folderItemPath(entry.object));
    if (!accepted) continue;
    DragEntry copy = entry;
    objects::lockObject(copy.object);
    into.entries.push_back(copy);
    taken = true;
  }
  into.count = from.count;
  for (const DragRect& dragged : from.dragged) {
    RECT moved = dragged.rect;
    OffsetRect(&moved, cursor.x - outgoing.start.x, cursor.y - outgoing.start.y);
    addDrop(into, dragged.item, moved);
  }
  return taken;
}

// Text and files from another program.
bool takeForeignDrop(IDataObject* object, DragData& into, const ui::Pane* pane, POINT at) {
  bool taken = false;
  FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (paneTakesKind(pane, "TEXT") && object->GetData(&text, &medium) == S_OK) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
      into.entries.push_back({0, kindText, std::string(bytes, strnlen(bytes, GlobalSize(medium.hGlobal))), nullptr});
      GlobalUnlock(medium.hGlobal);
      addDrop(into, 0, boxAt(at));
      taken = true;
    }
    ReleaseStgMedium(&medium);
  }
  FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  if (!pane->dropFileTypes.empty() && object->GetData(&files, &medium) == S_OK) {
    auto drop = static_cast<HDROP>(medium.hGlobal);
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      char path[MAX_PATH];
      if (!DragQueryFileA(drop, i, path, MAX_PATH) || !paneTakesFile(pane, path)) continue;
      Object* item = newFolderItemAt(path);
      into.entries.push_back({int32_t(i), kindFolderItem, {}, item});
      addDrop(into, int32_t(i), boxAt(at));
      if (int32_t(i) + 1 > into.count) into.count = int32_t(i) + 1;
      taken = true;
    }
    ReleaseStgMedium(&medium);
  }
  return taken;
}

// Nothing here owns memory: the handler is compiled code and may raise.
void deliverDrop(Object* target, Object* item) {
  objects::lockObject(target);
  ui::raiseEvent(target, "DropObject", uintptr_t(item));
  objects::unlockObject(target);
  objects::unlockObject(item);
}

// The drag item for a drop on the window, or null when nothing is taken;
// the object that takes it comes back in `target`.
Object* dropItem(ui::WindowPane* window, IDataObject* object, POINTL screen, Object*& target) {
  POINT at{screen.x, screen.y};
  ScreenToClient(window->handle, &at);
  ui::Pane* pane = acceptingPaneAt(window, at.x, at.y);
  target = pane ? objectOfPane(pane) : nullptr;
  if (!target) return nullptr;
  Object* item = newDragItem();
  DragData* into = dragDataOf(item);
  bool taken = object == static_cast<IDataObject*>(outgoing.object)
                   ? takeOwnDrag(*dragDataOf(outgoing.object->item()), *into, pane, POINT{screen.x, screen.y})
                   : takeForeignDrop(object, *into, pane, at);
  if (taken) return item;
  objects::unlockObject(item);
  return nullptr;
}

class DropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit DropTarget(ui::WindowPane* pane) : pane_(pane) {}
  void forget() { pane_ = nullptr; }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = pane_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = pane_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* object, DWORD, POINTL at, DWORD* effect) override {
    Object* target = nullptr;
    Object* item = pane_ && object ? dropItem(pane_, object, at, target) : nullptr;
    if (effect) *effect = item ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (item) deliverDrop(target, item);
    return S_OK;
  }

 private:
  ui::WindowPane* pane_;
};

std::map<ui::Pane*, DropTarget*>& targets() {
  static auto* kept = new std::map<ui::Pane*, DropTarget*>;
  return *kept;
}

}  // namespace

void attachDropTarget(ui::Pane* window) {
  auto* pane = dynamic_cast<ui::WindowPane*>(window);
  if (!pane || !pane->handle || targets().count(pane)) return;
  auto* target = new DropTarget(pane);
  if (RegisterDragDrop(pane->handle, target) != S_OK) {
    target->Release();
    return;
  }
  targets()[pane] = target;
}

void detachDropTarget(ui::Pane* window) {
  auto found = targets().find(window);
  if (found == targets().end()) return;
  DropTarget* target = found->second;
  targets().erase(found);
  if (window->handle) RevokeDragDrop(window->handle);
  target->forget();
  target->Release();
}

void dragOut(Object* item) {
  if (outgoing.object) return;   // one drag at a time
  auto* object = new DataObject(item);
  auto* source = new DropSource;
  outgoing.object = object;
  GetCursorPos(&outgoing.start);
  DWORD effect = DROPEFFECT_NONE;
  DoDragDrop(object, source, DROPEFFECT_COPY, &effect);
  outgoing.object = nullptr;
  source->Release();
  object->Release();
}

}  // namespace kova::devices
