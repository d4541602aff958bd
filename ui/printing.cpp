// Printing: a printer page is a surface that owns the printer's device
// context and the document under way. The page is mapped so that the
// application draws in 72 units to the inch, or in the setup's resolution
// (MM_ANISOTROPIC, the physical page scaled to that resolution); a page
// printed through a setup is clipped to the printable area. Every new page
// is mapped again. Destroying the page's Graphics ends the document and
// deletes the context.
#include <windows.h>

#include "objects/object.h"
#include "ui/graphics_entries.h"
#include "ui/printer_setup.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

constexpr int32_t pointsPerInch = 72;
constexpr WORD highestPage = 9999;

class PrinterPage final : public Surface {
 public:
  PrinterPage(HDC context, POINT resolution, bool clipped, int32_t copies, int32_t firstPage, int32_t lastPage)
      : context_(context), resolution_(resolution), clipped_(clipped), copies_(copies), firstPage_(firstPage),
        lastPage_(lastPage) {
    mapPage();
  }
  ~PrinterPage() override {
    EndPage(context_);
    EndDoc(context_);
    DeleteDC(context_);
  }
  HDC acquire() override { return context_; }
  bool alive() const override { return context_ != nullptr; }
  int32_t width() const override { return logical(PHYSICALWIDTH, LOGPIXELSX, resolution_.x); }
  int32_t height() const override { return logical(PHYSICALHEIGHT, LOGPIXELSY, resolution_.y); }
  bool isPrinterPage() const override { return true; }
  void nextPage() {
    EndPage(context_);
    StartPage(context_);
    mapPage();
  }
  int32_t copies() const { return copies_; }
  int32_t firstPage() const { return firstPage_; }
  int32_t lastPage() const { return lastPage_; }

 private:
  int32_t logical(int index, int pixelsIndex, int32_t resolution) const {
    int32_t perInch = GetDeviceCaps(context_, pixelsIndex);
    return perInch > 0 ? MulDiv(GetDeviceCaps(context_, index), resolution, perInch) : 0;
  }
  void mapPage() {
    SetMapMode(context_, MM_ANISOTROPIC);
    SetWindowExtEx(context_, width(), height(), nullptr);
    SetViewportExtEx(context_, GetDeviceCaps(context_, PHYSICALWIDTH), GetDeviceCaps(context_, PHYSICALHEIGHT),
                     nullptr);
    SetTextAlign(context_, TA_BASELINE);
    if (clipped_) {
      // A printer's device units start at the printable area's corner.
      HRGN printable = CreateRectRgn(0, 0, GetDeviceCaps(context_, HORZRES), GetDeviceCaps(context_, VERTRES));
      SelectClipRgn(context_, printable);
      DeleteObject(printable);
    }
  }

  HDC context_;
  POINT resolution_;   // units an inch the application draws in
  bool clipped_;       // to the printable area
  int32_t copies_, firstPage_, lastPage_;
};

// The print dialog with these flags, starting from the setup's printer when
// it has one (the dialog's choice is kept in the setup); null when it is
// cancelled or fails.
HDC askPrinter(DWORD flags, PrinterSettings* settings, int32_t& copies, int32_t& firstPage, int32_t& lastPage) {
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof dialog;
  HWND modal = firstVisibleModal();
  dialog.hwndOwner = modal ? modal : GetActiveWindow();
  dialog.Flags = flags | PD_RETURNDC | PD_NOSELECTION;
  dialog.nMinPage = 1;
  dialog.nMaxPage = highestPage;
  dialog.nFromPage = 1;
  dialog.nToPage = highestPage;
  dialog.nCopies = 1;
  if (settings) {
    dialog.hDevMode = settings->deviceMode;
    dialog.hDevNames = settings->deviceNames;
  }
  // The common dialogs are loaded on first use.
  static auto printDialog = reinterpret_cast<BOOL(WINAPI*)(PRINTDLGA*)>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("comdlg32.dll"), "PrintDlgA")));
  BOOL chosen = printDialog && printDialog(&dialog);
  if (settings) {
    // The dialog may have replaced the blocks it was given.
    if (settings->deviceMode && settings->deviceMode != dialog.hDevMode) GlobalFree(settings->deviceMode);
    if (settings->deviceNames && settings->deviceNames != dialog.hDevNames) GlobalFree(settings->deviceNames);
    settings->deviceMode = dialog.hDevMode;
    settings->deviceNames = dialog.hDevNames;
  } else {
    if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
  }
  if (!chosen) {
    if (dialog.hDC) DeleteDC(dialog.hDC);
    return nullptr;
  }
  copies = dialog.nCopies > 0 ? dialog.nCopies : 1;
  bool pageNumbers = (dialog.Flags & PD_PAGENUMS) != 0;
  firstPage = pageNumbers ? dialog.nFromPage : dialog.nMinPage;
  lastPage = pageNumbers ? dialog.nToPage : dialog.nMaxPage;
  return dialog.hDC;
}

// Starts the document and its first page; the Graphics, or null.
objects::Object* startDocument(HDC context, PrinterSettings* settings, int32_t copies, int32_t firstPage,
                               int32_t lastPage) {
  if (!context) return nullptr;
  DOCINFOA document{};
  document.cbSize = sizeof document;
  document.lpszDocName = "Document";
  if (StartDocA(context, &document) <= 0) {
    DeleteDC(context);
    return nullptr;
  }
  StartPage(context);
  POINT resolution{pointsPerInch, pointsPerInch};
  if (settings) resolution = POINT{settings->horizontalResolution, settings->verticalResolution};
  return newGraphicsObject(new PrinterPage(context, resolution, settings != nullptr, copies, firstPage, lastPage));
}

PrinterPage* pageOf(objects::Object* graphics) {
  GraphicsPort* port = portOf(graphics);
  return port && port->surface() && port->surface()->isPrinterPage() ? static_cast<PrinterPage*>(port->surface())
                                                                     : nullptr;
}

}  // namespace
}  // namespace kova::ui

namespace ui = kova::ui;
using kova::objects::Object;

extern "C" {

Object* RuntimeOpenPrinterDialog(Object* setup) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  int32_t copies = 1, firstPage = 1, lastPage = 1;
  HDC context = ui::askPrinter(PD_ALLPAGES, settings, copies, firstPage, lastPage);
  return ui::startDocument(context, settings, copies, firstPage, lastPage);
}

// The setup's printer, or the default one (asked for once). Either way the
// document is one copy of every page, as the default print dialog has it.
Object* RuntimeOpenPrinter(Object* setup) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  int32_t copies = 1, firstPage = 1, lastPage = ui::highestPage;
  HDC context = settings ? ui::createPrinterContext(*settings) : nullptr;
  if (!context) context = ui::askPrinter(PD_RETURNDEFAULT, settings, copies, firstPage, lastPage);
  return ui::startDocument(context, settings, copies, firstPage, lastPage);
}

void RuntimeGraphicsNextPage(Object* g) {
  ui::PrinterPage* page = ui::pageOf(g);
  if (!page) return;
  ui::portOf(g)->end();
  page->nextPage();
}

int32_t graphicsCopiesGetter(Object* g) {
  ui::PrinterPage* page = ui::pageOf(g);
  return page ? page->copies() : 0;
}

int32_t graphicsFirstPageGetter(Object* g) {
  ui::PrinterPage* page = ui::pageOf(g);
  return page ? page->firstPage() : 0;
}

int32_t graphicsLastPageGetter(Object* g) {
  ui::PrinterPage* page = ui::pageOf(g);
  return page ? page->lastPage() : 0;
}

}  // extern "C"
