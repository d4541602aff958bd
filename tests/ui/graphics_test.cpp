// Drawing as compiled code does it: every entry is reached through a linked
// call site of a kit-built image, into pictures made by newPicture, and the
// pixels are read back through the picture's RGBSurface.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/startup.h"
#include "tests/support/linked_calls.h"
#include "tests/support/message_capture.h"
#include "tools/kit/kit.h"
#include "ui/font_cache.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "values/array.h"
#include "values/string.h"

namespace objects = kova::objects;
namespace values = kova::values;

namespace {

using kova::test::LinkedCalls;

// Builds the linked calls once, on first use, and keeps them for the whole process. The builtin
// and window classes are registered inside the same initializer, so they exist before any entry
// below is reached.
const LinkedCalls& calls() {
  static const LinkedCalls* made = [] {
    objects::registerBuiltinClasses();
    kova::ui::registerWindowClasses();
    kova::ui::registerWindowClassMembers();
    // Each entry is listed with the number of 32-bit words it takes, and the Graphics, picture or
    // surface counts as one of them. RuntimeHSV and RuntimeCMY take 6 because colourOf passes
    // three doubles as two words each. The entries marked true are the ones the tests read back as
    // reals through real().
    return new LinkedCalls({{"newPicture", 3},
                            {"pictureGraphicsGetter", 1},
                            {"pictureRGBSurfaceGetter", 1},
                            {"pictureWidthGetter", 1},
                            {"pictureHeightGetter", 1},
                            {"pictureTransparentSetter", 2},
                            {"pictureMaskGetter", 1},
                            {"rgbSurfaceGetPixel", 3},
                            {"rgbSurfaceSetPixel", 4},
                            {"graphicsForeColorGetter", 1},
                            {"graphicsForeColorSetter", 2},
                            {"graphicsPenWidthSetter", 2},
                            {"graphicsPenHeightSetter", 2},
                            {"graphicsTextFontSetter", 2},
                            {"graphicsTextSizeSetter", 2},
                            {"graphicsWidthGetter", 1},
                            {"graphicsHeightGetter", 1},
                            {"RuntimeGraphicsDrawLine", 5},
                            {"RuntimeGraphicsDrawRect", 5},
                            {"RuntimeGraphicsFillRect", 5},
                            {"RuntimeGraphicsFillOval", 5},
                            {"RuntimeGraphicsDrawOval", 5},
                            {"graphicsDrawPolygon", 2},
                            {"graphicsFillPolygon", 2},
                            {"RuntimeGraphicsDrawString", 5},
                            {"RuntimeGraphicsStringWidth", 2},
                            {"RuntimeGraphicsTextHeight", 1},
                            {"RuntimeGraphicsTextAscent", 1},
                            {"RuntimeGraphicsDrawPicture", 10},
                            {"graphicsPixelGetter", 3},
                            {"KOVAGraphicsDC", 1},
                            {"RuntimeOpenPrinter", 1},
                            {"RuntimeGraphicsNextPage", 1},
                            {"graphicsCopiesGetter", 1},
                            {"printerSetupInfoGetter", 2},
                            {"printerSetupResSetter", 3},
                            {"printerSetupMaxResSetter", 3},
                            {"printerSetupStringGetter", 1},
                            {"printerSetupStringSetter", 2},
                            {"RuntimeHSV", 6},
                            {"RuntimeCMY", 6},
                            {"readColorHue", 1, true},
                            {"readColorSaturation", 1, true},
                            {"readColorValue", 1, true},
                            {"readColorCyan", 1, true},
                            {"readColorYellow", 1, true}});
  }();
  return *made;
}

// Passed in the size slots of RuntimeGraphicsDrawPicture. The tests that use it expect the picture
// drawn at its own size, with source pixel x landing on destination pixel x.
constexpr int32_t own = -10000;
// A new picture reads back as this colour before anything is drawn, which is why ink() and inked()
// treat every other value as drawn.
constexpr uint32_t white = 0xFFFFFF;

// A picture with its Graphics and RGBSurface, all through the entries.
struct Sheet {
  // Null when newPicture refuses the size; the constructor then leaves g and pixels null.
  objects::Object* picture;
  objects::Object* g = nullptr;
  objects::Object* pixels = nullptr;
  int32_t width, height;

  // Depth defaults to 32; the Pictures test passes 16 to get five bits a channel. Each getter
  // hands back an object that the destructor unlocks, so a Sheet holds one reference to each of
  // its three objects.
  Sheet(int32_t w, int32_t h, int32_t depth = 32) : width(w), height(h) {
    picture = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("newPicture", w, h, depth)));
    if (!picture) return;
    g = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("pictureGraphicsGetter", picture)));
    pixels = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("pictureRGBSurfaceGetter", picture)));
  }
  // Releases the surface and the Graphics before the picture they were obtained from.
  ~Sheet() {
    objects::unlockObject(pixels);
    objects::unlockObject(g);
    objects::unlockObject(picture);
  }
  // A copy would unlock the same three objects a second time.
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  // Returns the pixel as 0xRRGGBB, the same form graphicsForeColorSetter takes, so drawn colours
  // compare directly with the constants in the tests.
  uint32_t at(int32_t x, int32_t y) const { return calls().word("rgbSurfaceGetPixel", pixels, x, y); }
  bool inked(int32_t x, int32_t y) const { return at(x, y) != white; }
  // Puts g in front of the words, so each drawing entry gets the Graphics as its first argument,
  // as the word counts in calls() assume.
  template <typename... Words>
  void draw(const char* entry, Words... words) const {
    calls().word(entry, g, words...);
  }
  // Every pixel that is not white.
  std::set<std::pair<int32_t, int32_t>> ink() const {
    // Reads every pixel, row by row, through rgbSurfaceGetPixel. Comparing two of these sets makes
    // any single differing pixel fail.
    std::set<std::pair<int32_t, int32_t>> found;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (inked(x, y)) found.insert({x, y});
    return found;
  }
  // The rows that hold ink, first and last; {-1, -1} when none.
  std::pair<int32_t, int32_t> inkedRows() const {
    // A row counts as soon as it holds one inked pixel, so the inner loop stops at the first one
    // found.
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (inked(x, y)) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    return {first, last};
  }
};

// The two 32-bit halves of a double, low half first, as they lie in memory on little-endian x86.
struct Words2 {
  uint32_t low, high;
};
// Copies the bytes rather than casting the pointer; for 1.0 this gives low 0 and high 0x3FF00000.
Words2 split(double value) {
  Words2 words;
  std::memcpy(&words, &value, sizeof value);
  return words;
}
// Passes each double as its low word, then its high word, which is the layout a double has when
// pushed on the 32-bit stack. That is where the six words registered for the colour entries come
// from.
int32_t colourOf(const char* entry, double a, double b, double c) {
  Words2 x = split(a), y = split(b), z = split(c);
  return int32_t(calls().word(entry, x.low, x.high, y.low, y.high, z.low, z.high));
}

// Makes a one-dimensional array with bounds 0 to size-1 and writes element i at index i. The
// polygon entries read points from index 1 on, so the tests put a 0 first: {0, 2, 20, 22, 20, 2,
// 38} is the triangle (2,20), (22,20), (2,38).
values::ArrayRecord* integerArray(const std::vector<int32_t>& elements) {
  values::ArrayRecord* array = RuntimeArrayCreateAddIndex(RuntimeCreateArray(), 0, int32_t(elements.size()) - 1);
  for (size_t i = 0; i < elements.size(); ++i) RuntimeDirectWriteIntArray(array, int32_t(i), elements[i]);
  return array;
}

}  // namespace

// Each line is drawn forward on one sheet and backward on another, and both must ink exactly the
// same pixels, ends included.
TEST(Graphics, LinesDrawTheSamePixelsEitherWayWithBothEnds) {
  struct Case {
    const char* what;
    int32_t x1, y1, x2, y2, penWidth, penHeight;
    std::vector<std::pair<int32_t, int32_t>> inked, clear;
  };
  // In the PenHeight 3 case the ink covers rows 5 to 7 from y downward, with rows 4 and 8 clear.
  // In the PenWidth 3 case the horizontal line at row 12 spreads to rows 11 and 13. The diagonal
  // and shallow cases show that the end point itself is drawn and the next pixel past it is not.
  const Case cases[] = {
      {"diagonal", 10, 10, 0, 0, 1, 1, {{0, 0}, {10, 10}, {5, 5}}, {{11, 11}}},
      {"shallow", 12, 3, 0, 0, 1, 1, {{0, 0}, {12, 3}}, {{13, 3}}},
      {"PenHeight 3: three lines one pixel apart", 2, 5, 20, 5, 1, 3, {{2, 5}, {20, 5}, {2, 7}, {20, 7}, {11, 6}},
       {{11, 4}, {11, 8}, {21, 5}}},
      {"PenWidth 3 thickens the line", 2, 12, 20, 12, 3, 1, {{10, 11}, {10, 12}, {10, 13}}, {{10, 9}, {10, 15}}},
      {"PenHeight 0 draws nothing", 0, 0, 10, 10, 1, 0, {}, {{0, 0}, {5, 5}, {10, 10}}},
  };
  for (const Case& c : cases) {
    // Fresh sheets for every case, so neither the pen settings nor earlier ink carry over.
    Sheet forward(30, 20), backward(30, 20);
    for (Sheet* sheet : {&forward, &backward}) {
      sheet->draw("graphicsPenWidthSetter", c.penWidth);
      sheet->draw("graphicsPenHeightSetter", c.penHeight);
    }
    forward.draw("RuntimeGraphicsDrawLine", c.x1, c.y1, c.x2, c.y2);
    backward.draw("RuntimeGraphicsDrawLine", c.x2, c.y2, c.x1, c.y1);
    EXPECT_EQ(forward.ink(), backward.ink()) << c.what;
    for (auto [x, y] : c.inked) EXPECT_TRUE(forward.inked(x, y)) << c.what << " at " << x << "," << y;
    for (auto [x, y] : c.clear) EXPECT_FALSE(forward.inked(x, y)) << c.what << " at " << x << "," << y;
  }
}

TEST(Graphics, ForeColorKeepsEveryChannelAndPaintsIt) {
  Sheet sheet(8, 8);
  // 0x010203 and 0xFFFFFE check that the low bits survive in each channel. Each fill paints over
  // the previous colour in the same square.
  for (uint32_t colour : {0x00FF8000u, 0x00010203u, 0x00000000u, 0x00FFFFFEu}) {
    sheet.draw("graphicsForeColorSetter", colour);
    EXPECT_EQ(calls().word("graphicsForeColorGetter", sheet.g), colour);
    sheet.draw("RuntimeGraphicsFillRect", 0, 0, 4, 4);
    // (3,3) is the last pixel inside a 4 x 4 fill from (0,0).
    EXPECT_EQ(sheet.at(3, 3), colour);
    EXPECT_EQ(sheet.at(4, 4), white) << "FillRect covers w x h only";
  }
  // The Graphics of a picture reports the picture's size.
  EXPECT_EQ(calls().word("graphicsWidthGetter", sheet.g), 8u);
  EXPECT_EQ(calls().word("graphicsHeightGetter", sheet.g), 8u);
}

TEST(Graphics, ShapesFollowTheirRules) {
  Sheet sheet(60, 40);
  sheet.draw("RuntimeGraphicsDrawRect", 2, 2, 10, 5);   // outline through (2,2) .. (12,7)
  for (auto [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {12, 2}, {12, 7}, {2, 7}, {7, 2}, {2, 5}})
    EXPECT_TRUE(sheet.inked(x, y)) << "rect at " << x << "," << y;
  // The inside of an outlined rectangle stays white, and nothing lies one pixel past its right
  // side.
  EXPECT_FALSE(sheet.inked(7, 4));
  EXPECT_FALSE(sheet.inked(13, 2));

  // The bounding box runs from x 20 to 40 and from y 0 to 10. The left edge (20,5) and the top
  // (30,0) are inked, but the right edge (40,5) is not, so the box's right side is excluded.
  sheet.draw("RuntimeGraphicsFillOval", 20, 0, 20, 10);
  EXPECT_TRUE(sheet.inked(30, 5));
  EXPECT_TRUE(sheet.inked(20, 5));
  EXPECT_TRUE(sheet.inked(30, 0));
  EXPECT_FALSE(sheet.inked(40, 5));
  EXPECT_FALSE(sheet.inked(21, 1)) << "the corners stay clear";

  // The left edge of the 16 x 16 circle is at (42,8) and its centre is at (50,8).
  sheet.draw("RuntimeGraphicsDrawOval", 42, 0, 16, 16);
  EXPECT_TRUE(sheet.inked(42, 8));
  EXPECT_FALSE(sheet.inked(50, 8)) << "an outline leaves the inside";

  // A triangle filled, and a square outlined back to its first point.
  values::ArrayRecord* triangle = integerArray({0, 2, 20, 22, 20, 2, 38});
  // (4,24) lies inside the triangle. (18,36) lies to the right of its slanted side, which crosses
  // row 36 near x 4.
  sheet.draw("graphicsFillPolygon", triangle);
  EXPECT_TRUE(sheet.inked(4, 24));
  EXPECT_FALSE(sheet.inked(18, 36));
  // The points are (30,20), (50,20), (50,35) and (30,35). (30,28) is on the side back from the
  // last point to the first, (40,20) is on the top side, and (40,28) is inside, which an outline
  // leaves white.
  values::ArrayRecord* square = integerArray({0, 30, 20, 50, 20, 50, 35, 30, 35});
  sheet.draw("graphicsDrawPolygon", square);
  EXPECT_TRUE(sheet.inked(30, 28)) << "the closing side";
  EXPECT_TRUE(sheet.inked(40, 20));
  EXPECT_FALSE(sheet.inked(40, 28));
  // The arrays belong to the test and are disposed of once drawn.
  RuntimeDisposeIntArray(triangle);
  RuntimeDisposeIntArray(square);
}

TEST(Graphics, PolygonArraysThatHoldNoPointAreRefusedSafely) {
  Sheet sheet(20, 20);
  values::ArrayRecord* single = integerArray({0, 5});          // one coordinate: no point
  values::ArrayRecord* empty = RuntimeCreateArray();
  // A bound far past the two elements really held: the rest read as 0.
  int32_t held[] = {0, 10, 10};
  // A one-dimensional array laid over held, whose upper bound is set far beyond the three words
  // held. It is not disposed of, since its elements are the local held.
  values::ArrayRecord lying{};
  lying.elements = values::ElementVector{reinterpret_cast<uint8_t*>(held), 3, 3, 4};
  lying.dimensions = 1;
  lying.upperBounds[0] = 0x7FFFFFF0;
  // A two-dimensional array, with bounds 0 to 4 in each dimension. It is refused along with the
  // others, as the empty ink check below shows.
  values::ArrayRecord* flat = RuntimeArrayCreateAddIndex(RuntimeArrayCreateAddIndex(RuntimeCreateArray(), 0, 4), 0, 4);
  // Every refused array, and null, goes to both the fill and the outline entry; none of them may
  // draw anything or stop the test.
  for (values::ArrayRecord* refused : {single, empty, flat, static_cast<values::ArrayRecord*>(nullptr)}) {
    sheet.draw("graphicsFillPolygon", refused);
    sheet.draw("graphicsDrawPolygon", refused);
  }
  EXPECT_TRUE(sheet.ink().empty());
  // Read as the point (10,10) followed by (0,0) points, so the outline runs from (10,10) to (0,0)
  // through (5,5), while (15,5) lies off it.
  sheet.draw("graphicsDrawPolygon", &lying);
  EXPECT_TRUE(sheet.inked(10, 10));
  EXPECT_TRUE(sheet.inked(5, 5)) << "the line to the (0, 0) points past the written ones";
  EXPECT_FALSE(sheet.inked(15, 5));
  RuntimeDisposeIntArray(single);
  RuntimeDisposeIntArray(empty);
  RuntimeDisposeIntArray(flat);
}

TEST(Graphics, TextSitsOnItsBaselineAndWrapsOnlyWithAWidth) {
  const std::string words = "alpha beta gamma delta epsilon zeta";
  values::String* text = values::makeCString(words.c_str());
  values::String* broken = values::makeCString("alpha\r\nbeta");
  Sheet probe(10, 10);
  // The text metrics are measured once on a probe sheet and then used both to size and to judge
  // the sheets below.
  int32_t ascent = int32_t(calls().word("RuntimeGraphicsTextAscent", probe.g));
  int32_t height = int32_t(calls().word("RuntimeGraphicsTextHeight", probe.g));
  int32_t width = int32_t(calls().word("RuntimeGraphicsStringWidth", probe.g, text));
  ASSERT_GT(ascent, 0);
  // A line is at least as tall as its ascent.
  ASSERT_GE(height, ascent);
  EXPECT_GT(width, 100);
  // A null string measures 0.
  EXPECT_EQ(calls().word("RuntimeGraphicsStringWidth", probe.g, nullptr), 0u);

  struct Case {
    const char* what;
    values::String* text;
    int32_t wrap;
    bool oneLine;
  };
  // width / 3 is narrower than the text, so the wrapped case needs more than one line.
  for (const Case& c : {Case{"no wrap width: one line", text, 0, true},
                        Case{"a wrap width breaks at words", text, width / 3, false},
                        Case{"line ends break without a width", broken, 0, false}}) {
    // Wide enough for the whole text on one line plus a margin, and five lines tall.
    Sheet sheet(width + 20, height * 5);
    // y gives the baseline, so ascent + 2 puts the top of the first line at row 2; this is why no
    // ink may appear above row 2.
    int32_t baseline = ascent + 2;
    sheet.draw("RuntimeGraphicsDrawString", c.text, 2, baseline, c.wrap);
    auto [first, last] = sheet.inkedRows();
    EXPECT_GE(first, 2) << c.what;
    // Ink reaching row 2 + height means a second line was drawn.
    if (c.oneLine) EXPECT_LT(last, 2 + height) << c.what;
    else EXPECT_GE(last, 2 + height) << c.what;
    bool pastWrap = false;
    // With a wrap width, no ink may lie more than one pixel to the right of x + wrap. For wrap 0
    // the loop does not run.
    for (int32_t y = 0; c.wrap && y < sheet.height; ++y)
      for (int32_t x = 2 + c.wrap + 1; x < sheet.width; ++x) pastWrap |= sheet.inked(x, y);
    EXPECT_FALSE(pastWrap) << c.what;
  }
  // The baseline: a capital's lowest ink lies on the row above y.
  values::String* capital = values::makeCString("H");
  Sheet sheet(40, 40);
  sheet.draw("RuntimeGraphicsDrawString", capital, 5, 30, 0);
  EXPECT_EQ(sheet.inkedRows().second, 29);
  values::unlockString(capital);
  values::unlockString(text);
  values::unlockString(broken);
}

TEST(Graphics, FontNamesMapToWindowsFaces) {
  struct Case {
    const char* requested;
    const char* face;
  };
  // Matching ignores case (geneva, COURIER), and a name with no mapping, Palatino, comes back
  // unchanged.
  for (const Case& c : {Case{"geneva", "MS Sans Serif"}, Case{"System", "MS Sans Serif"}, Case{"COURIER", "Courier New"},
                        Case{"Times", "Times New Roman"}, Case{"helvetica", "Arial"}, Case{"Osaka", "MS UI Gothic"},
                        Case{"Palatino", "Palatino"}})
    EXPECT_STREQ(kova::ui::mappedFontName(c.requested), c.face) << c.requested;
  // The port asks Windows for the mapped face.
  Sheet sheet(10, 10);
  values::String* geneva = values::makeCString("geneva");
  sheet.draw("graphicsTextFontSetter", geneva);
  sheet.draw("graphicsTextSizeSetter", 13);
  // The Graphics' device context has the chosen font selected, so GetCurrentObject reads back what
  // was asked of Windows.
  auto dc = reinterpret_cast<HDC>(uintptr_t(calls().word("KOVAGraphicsDC", sheet.g)));
  ASSERT_NE(dc, nullptr);
  LOGFONTA chosen{};
  GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof chosen, &chosen);
  EXPECT_STREQ(chosen.lfFaceName, "MS Sans Serif");
  // A negative lfHeight asks Windows for a character height of 13 rather than a cell height; this
  // is the meaning the text size setter gives.
  EXPECT_EQ(chosen.lfHeight, -13);
  // Equal requests share one font, without regard to the name's case.
  HFONT first = kova::ui::acquireFont("Geneva", 13, 0);
  EXPECT_EQ(kova::ui::acquireFont("GENEVA", 13, 0), first);
  HFONT bold = kova::ui::acquireFont("GENEVA", 13, kova::ui::fontBold);
  EXPECT_NE(bold, first);
  // acquireFont was called twice with first's request and once for bold, so first is released
  // twice and bold once.
  for (HFONT font : {first, first, bold}) kova::ui::releaseFont(font);
  values::unlockString(geneva);
}

TEST(Pictures, SizesOutsideTheLimitsAreRefused) {
  struct Case {
    int32_t width, height, depth;
    bool made;
  };
  // Refused: a negative or zero side, a side of 100000, a 30000 x 30000 picture, and the most
  // negative width at depth 16. Each accepted picture, at depth 32, 16 or 8, reports its width and
  // height unchanged.
  for (const Case& c : {Case{-1, 10, 32, false}, Case{10, -5, 32, false}, Case{0, 0, 32, false},
                        Case{100000, 10, 32, false}, Case{30000, 30000, 32, false},
                        Case{int32_t(0x80000000), 1, 16, false}, Case{1, 1, 32, true}, Case{300, 20, 16, true},
                        Case{7, 3, 8, true}}) {
    auto* picture = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("newPicture", c.width, c.height, c.depth)));
    EXPECT_EQ(picture != nullptr, c.made) << c.width << " x " << c.height;
    // Only a picture that was made is measured and unlocked.
    if (!picture) continue;
    EXPECT_EQ(int32_t(calls().word("pictureWidthGetter", picture)), c.width);
    EXPECT_EQ(int32_t(calls().word("pictureHeightGetter", picture)), c.height);
    objects::unlockObject(picture);
  }
}

TEST(Pictures, TransparentSixteenBitPicturesShowWhatLiesBehindPureWhite) {
  Sheet back(8, 2);
  back.draw("graphicsForeColorSetter", 0xFF0000);
  back.draw("RuntimeGraphicsFillRect", 0, 0, 8, 2);
  // The front is a 16-bit picture. Pure white in it becomes see-through once it is transparent,
  // while colours that only come close stay drawn.
  Sheet front(4, 1, 16);
  const uint32_t pixels[] = {0xFFFFFF, 0xF0F8F8, 0x000000, 0x3060F0};
  for (int32_t x = 0; x < 4; ++x) calls().word("rgbSurfaceSetPixel", front.pixels, x, 0, pixels[x]);
  // 0xF0 keeps its top five bits, 11110, and repeats them below, giving 11110111 or 0xF7; 0xF8
  // keeps 11111, giving 0xFF.
  EXPECT_EQ(front.at(1, 0), 0xF7FFFFu) << "five bits a channel, widened";
  calls().word("pictureTransparentSetter", front.picture, 1);
  // Drawn at (0,0) over the red back, with each source pixel on the destination pixel with the
  // same x.
  back.draw("RuntimeGraphicsDrawPicture", front.picture, 0, 0, own, own, 0, 0, own, own);
  EXPECT_EQ(back.at(0, 0), 0xFF0000u) << "pure white lets the background through";
  EXPECT_EQ(back.at(1, 0), front.at(1, 0)) << "almost white stays";
  EXPECT_EQ(back.at(2, 0), 0x000000u);
  EXPECT_EQ(back.at(3, 0), front.at(3, 0));
  // Stretched to twice the size, the mask stretches with the image.
  back.draw("RuntimeGraphicsDrawPicture", front.picture, 0, 0, 8, 2, 0, 0, 4, 1);
  EXPECT_EQ(back.at(1, 1), 0xFF0000u);
  EXPECT_EQ(back.at(4, 1), 0x000000u);
  // Opaque again: white is drawn.
  calls().word("pictureTransparentSetter", front.picture, 0);
  back.draw("RuntimeGraphicsDrawPicture", front.picture, 0, 0, own, own, 0, 0, own, own);
  EXPECT_EQ(back.at(0, 0), white);
}

TEST(Pictures, AMaskBlendsWithTheAlphaOfItsFirstPixel) {
  Sheet back(4, 4), front(4, 4);
  front.draw("graphicsForeColorSetter", 0xFF0000);
  front.draw("RuntimeGraphicsFillRect", 0, 0, 4, 4);
  // The mask is a picture of its own with its own RGBSurface; both are unlocked at the end, like
  // the Sheet's objects.
  auto* mask = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("pictureMaskGetter", front.picture)));
  ASSERT_NE(mask, nullptr);
  auto* maskPixels = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("pictureRGBSurfaceGetter", mask)));
  // Only the mask's pixel (0,0) is written, yet the check below looks at (2,2).
  calls().word("rgbSurfaceSetPixel", maskPixels, 0, 0, 0x000080);   // alpha 128 in the first byte
  back.draw("RuntimeGraphicsDrawPicture", front.picture, 0, 0, own, own, 0, 0, own, own);
  // Red over white at alpha 128: red stays 0xFF, and green, 0 in front and 0xFF behind, comes to
  // about 255 - 128 = 127, hence the tolerance of 2 for rounding.
  uint32_t blended = back.at(2, 2);
  EXPECT_EQ(blended >> 16, 0xFFu);
  EXPECT_NEAR(int((blended >> 8) & 0xFF), 127, 2) << std::hex << blended;
  objects::unlockObject(maskPixels);
  objects::unlockObject(mask);
}

TEST(Colours, ConversionsMeetTheirExamples) {
  struct Case {
    const char* entry;
    double a, b, c;
    int32_t expected;
  };
  // Hue 1.0 gives red like 0.0, so hue goes round. Saturation 0 gives grey, and half of 255 comes
  // out as 0x7F. Hue -0.5 with value 2.0 still gives full red, so out-of-range inputs are held to
  // 0 and 1 rather than wrapped; wrapping -0.5 would give cyan. CMY takes away from white: cyan 0
  // with full magenta and yellow leaves red.
  for (const Case& c : {Case{"RuntimeHSV", 1.0, 1.0, 1.0, 0xFF0000}, Case{"RuntimeHSV", 0.0, 1.0, 1.0, 0xFF0000},
                        Case{"RuntimeHSV", 0.3, 0.0, 0.5, 0x7F7F7F}, Case{"RuntimeHSV", 2.0 / 6, 1.0, 1.0, 0x00FF00},
                        Case{"RuntimeHSV", 4.0 / 6, 1.0, 1.0, 0x0000FF}, Case{"RuntimeHSV", -0.5, 1.0, 2.0, 0xFF0000},
                        Case{"RuntimeCMY", 0.0, 1.0, 1.0, 0xFF0000}, Case{"RuntimeCMY", 1.0, 1.0, 1.0, 0x000000},
                        Case{"RuntimeCMY", 0.5, 0.5, 0.5, 0x7F7F7F}})
    EXPECT_EQ(colourOf(c.entry, c.a, c.b, c.c), c.expected) << c.entry << "(" << c.a << ", " << c.b << ", " << c.c << ")";
  // Blue lies at hue 4/6 and magenta at 5/6. Grey, with no hue, gives 0, just as black gives
  // saturation 0.
  EXPECT_DOUBLE_EQ(calls().real("readColorHue", 0x0000FF), 4.0 / 6);
  EXPECT_DOUBLE_EQ(calls().real("readColorHue", 0xFF00FF), 5.0 / 6);
  EXPECT_DOUBLE_EQ(calls().real("readColorHue", 0x808080), 0.0);
  EXPECT_DOUBLE_EQ(calls().real("readColorSaturation", 0x000000), 0.0);
  EXPECT_DOUBLE_EQ(calls().real("readColorSaturation", 0xFF8000), 1.0);
  // Value is the largest channel over 255, here 0x80 = 128.
  EXPECT_DOUBLE_EQ(calls().real("readColorValue", 0x804020), 128.0 / 255);
  // Cyan is 1 - red/255 and yellow is 1 - blue/255, so the cyan of 0x00FFFF is 1 and the yellow of
  // pure blue is 0.
  EXPECT_DOUBLE_EQ(calls().real("readColorCyan", 0x00FFFF), 1.0);
  EXPECT_DOUBLE_EQ(calls().real("readColorYellow", 0x0000FF), 0.0);
}

TEST(Printing, TheDefaultPrinterGivesAPageOrNil) {
  DWORD needed = 0, count = 0;
  // Called with no buffer, only to learn the size needed; a size of 0 means no local or connected
  // printer is listed.
  EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count);
  auto* g = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("RuntimeOpenPrinter", 0)));
  if (needed == 0) {
    EXPECT_EQ(g, nullptr) << "no printer is installed";
    return;
  }
  ASSERT_NE(g, nullptr);
  // The width is measured at 72 a inch, so a real page is wider than 72.
  EXPECT_GT(int32_t(calls().word("graphicsWidthGetter", g)), 72) << "a page is more than an inch wide at 72 a inch";
  EXPECT_EQ(calls().word("graphicsCopiesGetter", g), 1u);
  // The page can be advanced before the Graphics is unlocked.
  calls().word("RuntimeGraphicsNextPage", g);
  objects::unlockObject(g);
}

TEST(Pictures, ImageItemsWhoseBitmapFileLiesAreRefused) {
  // An 8-bit, 2 x 2 bitmap file with its colour table, then damaged copies.
  std::vector<uint8_t> good(54 + 256 * 4 + 8, 0);
  auto put32 = [](std::vector<uint8_t>& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  good[0] = 'B';
  good[1] = 'M';
  // These are the BMP fields: file size at 2, pixel offset at 10, info header size at 14, width at
  // 18, height at 22, planes at 26 and bits per pixel at 28. Offset 30 holds the compression and
  // 46 the colours used, which the damaged cases change.
  put32(good, 2, uint32_t(good.size()));
  put32(good, 10, 54 + 256 * 4);
  put32(good, 14, 40);
  put32(good, 18, 2);
  put32(good, 22, 2);
  good[26] = 1;
  good[28] = 8;
  // Colour table entries hold blue, green, red and then a zero byte, so 0x0000FF00 written low
  // byte first is green.
  put32(good, 54 + 4 * 7, 0x0000FF00);   // colour 7 is green
  // Rows are stored bottom-up, so the first pixel byte is the left pixel of row 1 as read back.
  // Row 0 keeps index 0, which the table leaves black.
  good[54 + 256 * 4] = 7;                 // bottom row, left pixel
  struct Case {
    const char* what;
    size_t at;          // a word to change (0: none)
    uint32_t value;
    uint32_t available; // bytes the item offers (0: the whole file)
    bool decoded;
  };
  const Case cases[] = {
      {"intact", 0, 0, 0, true},
      {"the file is longer than the item", 0, 0, uint32_t(good.size()) - 1, false},
      {"the size claims more than the item holds", 2, 0x7FFFFFFF, 0, false},
      {"the pixels start past the end", 10, uint32_t(good.size()) - 4, 0, false},
      {"a header larger than the file", 14, 0x10000, 0, false},
      {"more colours than the depth allows", 46, 300, 0, false},
      {"a width too large for the bits", 18, 5000, 0, false},
      {"a negative width", 18, uint32_t(-2), 0, false},
      {"compressed", 30, 1, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    if (c.at) put32(file, c.at, c.value);
    // The item gives its bytes and how many of them there are; available shortens that count
    // without touching the file.
    kova::runtime::ItemBytes item{file.data(), c.available ? c.available : uint32_t(file.size())};
    objects::Object* picture = objects::createObject(objects::findBuiltinClass("Picture"));
    // The item pointer is stored in the Picture's word at offset 28, where the picture getters
    // find it. The item lives until this iteration ends, after the picture is unlocked.
    objects::field<kova::runtime::ItemBytes*>(picture, 28) = &item;
    // The width is 0 for every file that is refused and 2 for the intact one.
    uint32_t width = calls().word("pictureWidthGetter", picture);
    EXPECT_EQ(width, c.decoded ? 2u : 0u) << c.what;
    if (c.decoded) {
      auto* pixels = reinterpret_cast<objects::Object*>(uintptr_t(calls().word("pictureRGBSurfaceGetter", picture)));
      EXPECT_EQ(calls().word("rgbSurfaceGetPixel", pixels, 0, 1), 0x00FF00u) << "bottom-up rows";
      EXPECT_EQ(calls().word("rgbSurfaceGetPixel", pixels, 0, 0), 0u);
      objects::unlockObject(pixels);
    }
    objects::unlockObject(picture);
  }
}

TEST(Printing, SetupResolutionsTravelInTheSetupString) {
  auto newSetup = [] { return objects::createObject(objects::findBuiltinClass("PrinterSetup")); };
  auto info = [](objects::Object* setup, int32_t selector) {
    return int32_t(calls().word("printerSetupInfoGetter", setup, selector));
  };
  objects::Object* setup = newSetup();
  // Selectors 0 and 1 both start at 72; selector 10 is the maximum that is set below.
  EXPECT_EQ(info(setup, 0), 72);
  EXPECT_EQ(info(setup, 1), 72);
  // After a maximum of 150 is set through selector 10, a resolution of 300 at selector 0 reads
  // back as 150, while 200 at selector 1 reads back as 200.
  calls().word("printerSetupMaxResSetter", setup, 10, 150);
  calls().word("printerSetupResSetter", setup, 0, 300);
  calls().word("printerSetupResSetter", setup, 1, 200);
  EXPECT_EQ(info(setup, 0), 150) << "held to the maximum set";
  EXPECT_EQ(info(setup, 1), 200);
  EXPECT_EQ(info(setup, 10), 150);
  // The setup string carries all three values and begins with KVPS1:, which the damaged texts
  // below build on.
  auto* text = reinterpret_cast<values::String*>(uintptr_t(calls().word("printerSetupStringGetter", setup)));
  std::string saved = values::stringCText(text);
  ASSERT_EQ(saved.rfind("KVPS1:", 0), 0u) << saved;

  objects::Object* other = newSetup();
  // Setting the string on a fresh setup restores all three values.
  calls().word("printerSetupStringSetter", other, text);
  EXPECT_EQ(info(other, 0), 150);
  EXPECT_EQ(info(other, 1), 200);
  EXPECT_EQ(info(other, 10), 150);
  values::unlockString(text);

  // Texts that do not read back whole change nothing.
  const std::string resolutions = "96000000" "96000000" "00000000" "00000000";
  // The damaged texts are an empty one, the prefix alone or with one digit, ZZ in place of the
  // first two characters after the prefix, the saved text two characters short, and the saved text
  // two characters long. The four built ones carry the messages beside them.
  const std::string damaged[] = {
      "", "KVPS1", "KVPS1:0", "KVPS1:ZZ" + saved.substr(8), saved.substr(0, saved.size() - 2), saved + "00",
      "KVPS1:" + resolutions + "00010000" "00000000",                       // names claim 256 bytes, hold none
      "KVPS1:" + resolutions + "08000000" "C8000000" "00000000" "00000000",  // names pointing past their block
      "KVPS1:" + resolutions + "00000000" "04000000" "00000000",            // a mode without names
      "KVPS1:" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000",   // resolution 0
  };
  // After every damaged text, the values set from the good string are still there, so a text is
  // either read whole or ignored.
  for (const std::string& bad : damaged) {
    // Made with an explicit length, so each text, the empty one included, is passed as it stands.
    values::String* badText = values::makeString(bad.data(), int32_t(bad.size()));
    calls().word("printerSetupStringSetter", other, badText);
    values::unlockString(badText);
    EXPECT_EQ(info(other, 0), 150) << bad;
    EXPECT_EQ(info(other, 1), 200) << bad;
  }
  objects::unlockObject(other);
  objects::unlockObject(setup);
}
