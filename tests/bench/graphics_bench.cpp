// Drawing into a picture through the engine's entries against the same GDI
// calls made directly on a DIB section of the same size: 10,000 lines (each
// with its end pixel, as the engine draws them) and 1,000 text runs. Each
// line prints both times and their ratio.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "ui/graphics_entries.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "values/string.h"

namespace objects = kova::objects;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t side = 512;
constexpr int32_t lineCount = 10000, textCount = 1000;
constexpr COLORREF ink = RGB(0x20, 0x40, 0x80);
const char sample[] = "The quick brown fox jumps over the lazy dog";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Holds a 512-by-512, 32-bit DIB section selected into a memory DC. The destructor selects the
// earlier bitmap back before deleting the DC and the bitmap, so the bitmap is no longer selected
// when it is deleted.
struct Direct {
  HDC memory;
  HBITMAP bitmap;
  HGDIOBJ previous;
  Direct() {
    BITMAPINFO info{};
    // The negative height makes the DIB top-down, so y grows downward as in the picture.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    memory = CreateCompatibleDC(nullptr);
    previous = SelectObject(memory, bitmap);
  }
  ~Direct() {
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
  }
};

void report(const char* what, double engine, double direct) {
  // A ratio above 1 means the engine was slower; for example, 30 ms against 20 ms prints 1.50.
  std::printf("%-28s engine %8.2f ms   GDI %8.2f ms   ratio %.2f\n", what, engine, direct, engine / direct);
}

}  // namespace

int main() {
  kova::runtime::initAllocator();
  objects::registerBuiltinClasses();
  kova::ui::registerWindowClasses();
  kova::ui::registerWindowClassMembers();

  objects::Object* picture = newPicture(side, side, 32);
  objects::Object* g = pictureGraphicsGetter(picture);
  graphicsForeColorSetter(g, 0x204080);
  Direct direct;
  HPEN pen = CreatePen(PS_SOLID, 1, ink);
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");

  auto start = Clock::now();
  // The start x cycles through 0 to 511 while the end x mirrors it, so each line crosses from the
  // top row to the bottom row; for example, i = 3 draws (3,0) to (508,511).
  for (int32_t i = 0; i < lineCount; ++i) RuntimeGraphicsDrawLine(g, i % side, 0, side - 1 - i % side, side - 1);
  double engineLines = millisecondsSince(start);
  start = Clock::now();
  HGDIOBJ oldPen = SelectObject(direct.memory, pen);
  for (int32_t i = 0; i < lineCount; ++i) {
    MoveToEx(direct.memory, i % side, 0, nullptr);
    LineTo(direct.memory, side - 1 - i % side, side - 1);
    // LineTo leaves out its end pixel, so SetPixel adds it to match how the engine draws.
    SetPixel(direct.memory, side - 1 - i % side, side - 1, ink);
  }
  SelectObject(direct.memory, oldPen);
  // GdiFlush finishes batched GDI calls inside the timed span.
  GdiFlush();
  double directLines = millisecondsSince(start);
  report("10,000 lines", engineLines, directLines);

  kova::values::String* text = kova::values::makeCString(sample);
  start = Clock::now();
  // The y value is 12 + i % 496, which runs from 12 to 507, so 1,000 runs go through that cycle
  // about twice.
  for (int32_t i = 0; i < textCount; ++i) RuntimeGraphicsDrawString(g, text, 4, 12 + i % (side - 16), 0);
  double engineText = millisecondsSince(start);
  start = Clock::now();
  HGDIOBJ oldFont = SelectObject(direct.memory, font);
  SetBkMode(direct.memory, TRANSPARENT);
  SetTextColor(direct.memory, ink);
  TEXTMETRICA metrics{};
  GetTextMetricsA(direct.memory, &metrics);
  for (int32_t i = 0; i < textCount; ++i) {
    // Subtracting the ascent treats the engine's y as a baseline and turns it into the box's top.
    // The far right and bottom edges keep the sample on one line despite DT_WORDBREAK.
    RECT box{4, 12 + i % (side - 16) - metrics.tmAscent, 30000, 32767};
    // sizeof sample - 1 leaves out the terminating null.
    DrawTextA(direct.memory, sample, int(sizeof sample - 1), &box, DT_WORDBREAK | DT_NOPREFIX);
  }
  SelectObject(direct.memory, oldFont);
  GdiFlush();
  double directText = millisecondsSince(start);
  report("1,000 text runs", engineText, directText);

  // The DIB and its DC are freed by Direct's destructor when main returns.
  kova::values::unlockString(text);
  objects::unlockObject(g);
  objects::unlockObject(picture);
  DeleteObject(pen);
  DeleteObject(font);
  return 0;
}
