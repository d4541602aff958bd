// Styled text of edit fields: TextStyleData (one record per character:
// flags, a face name when it differs from the last one named, a colour when
// it is not black, the height in pixels at 96 dots per inch), the styles of
// the selection, and the styles Windows has no face for, which are refused
// with a warning. Walks over the characters clear the control's event mask
// and lock window updates, and give both back before they return.
#include <cstdint>
#include <cstring>

#include "ui/edit_field.h"
#include "ui/font_cache.h"
#include "values/case_folding.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

// TextStyleData record flags (part of the published byte format).
enum StyleFlag : uint8_t { styleBold = 1, styleItalic = 2, styleUnderline = 4, styleFace = 8, styleColour = 16 };
constexpr int32_t twipsPerPixel = 15;   // at 96 dots per inch
constexpr int32_t twipsPerPoint = 20;
constexpr int32_t largestSize = 255;
constexpr int32_t longestRecord = 1 + 1 + (LF_FACESIZE - 1) + 3 + 1;

// Restores the event mask and window updates on every path out of a walk.
// Trivially destructible on purpose: nothing in a walk runs compiled code.
struct QuietWalk {
  EditFieldPane* pane;
  DWORD mask;
  CHARRANGE kept;
  // The event mask is cleared first, then the current selection is kept, and only then are window
  // updates locked, so that end() can hand back each of the three.
  explicit QuietWalk(EditFieldPane* pane) : pane(pane), mask(pane->quiet()), kept(pane->selection()) {
    LockWindowUpdate(pane->handle);
  }
  // The selection is put back while the event mask is still cleared and updates are still locked;
  // the saved mask is restored last. Pass false when the walk should leave the caret where it put
  // it.
  void end(bool restoreSelection) {
    if (restoreSelection) pane->select(kept.cpMin, kept.cpMax);
    LockWindowUpdate(nullptr);
    pane->restore(mask);
  }
};

int32_t textLength(EditFieldPane* pane) { return int32_t(SendMessageA(pane->handle, WM_GETTEXTLENGTH, 0, 0)); }

bool sameFace(const char* a, const char* b) { return values::foldCompare(a, b) == 0; }

// Reads one TextStyleData record; false when the bytes end inside it.
struct StyleRecord {
  uint8_t flags = 0;
  char face[LF_FACESIZE] = "";
  COLORREF colour = 0;
  uint8_t size = 0;
};

// A cursor over a byte buffer that never moves past its end. Every read goes through take(), which
// either yields the next count bytes and advances, or fails and leaves the cursor where it was.
struct StyleReader {
  const uint8_t* bytes;
  int32_t length;
  int32_t at = 0;
  bool take(int32_t count, const uint8_t*& out) {
    // Writing the test as length - at, rather than at + count, keeps it from overflowing for a
    // huge count.
    if (count < 0 || count > length - at) return false;
    out = bytes + at;
    at += count;
    return true;
  }
  // A record is laid out as flags, then (with styleFace) a length byte and that many name bytes,
  // then (with styleColour) red, green and blue, then a size byte. Any field cut short by the end
  // of the data makes the whole record fail.
  bool next(StyleRecord& record) {
    const uint8_t* p = nullptr;
    if (!take(1, p)) return false;
    record.flags = *p;
    if (record.flags & styleFace) {
      if (!take(1, p)) return false;
      int32_t n = *p;
      // All n name bytes are consumed even when fewer are kept, so the next record still starts at
      // the right byte.
      if (!take(n, p)) return false;
      // Windows face names are shorter than LF_FACESIZE; a longer name is cut.
      int32_t kept = n < LF_FACESIZE - 1 ? n : LF_FACESIZE - 1;
      std::memcpy(record.face, p, size_t(kept));
      record.face[kept] = 0;
    }
    if (record.flags & styleColour) {
      if (!take(3, p)) return false;
      record.colour = RGB(p[0], p[1], p[2]);
    }
    if (!take(1, p)) return false;
    record.size = *p;
    return true;
  }
};

// ---------------------------------------------------------------- refused styles

// The styles of the other platform that Windows fonts do not have.
enum RefusedStyle { outline, shadow, condensed, extended };
// Indexed by RefusedStyle, so the texts must stay in the same order as the enum.
const char* const refusedTexts[] = {
    "Windows does not support the 'Outline' text font style.",
    "Windows does not support the 'Shadow' text font style.",
    "Windows does not support the 'Condensed' text font style.",
    "Windows does not support the 'Extended' text font style.",
};

// Shows the warning with an empty caption and answers 0, so every refused getter reports false and
// every refused setter changes nothing.
uint8_t refuse(RefusedStyle style) {
  MessageBoxA(nullptr, refusedTexts[style], "", MB_ICONWARNING);
  return 0;
}

// ---------------------------------------------------------------- selection styles

bool selectionHas(Object* field, DWORD mask, DWORD effect) {
  EditFieldPane* pane = field ? editPaneOf(field) : nullptr;
  if (!pane) return false;
  CHARFORMATA format = selectionFormat(pane, mask);
  // The whole selection must carry the effect.
  return (format.dwMask & mask) && (format.dwEffects & effect);
}

void setSelectionEffect(Object* field, DWORD mask, DWORD effect, bool on) {
  EditFieldPane* pane = field ? editPaneOf(field) : nullptr;
  if (!pane) return;
  CHARFORMATA format{};
  format.dwMask = mask;
  format.dwEffects = on ? effect : 0;
  setSelectionFormat(pane, format);
}

void toggleSelectionEffect(Object* field, DWORD mask, DWORD effect) {
  // The current state is read first and its opposite is written back. A selection that only partly
  // carries the effect counts as not having it, so toggling it turns the effect on for the whole
  // selection.
  setSelectionEffect(field, mask, effect, !selectionHas(field, mask, effect));
}

// ---------------------------------------------------------------- TextStyleData

// The records go straight into a String sized for the longest record per
// character (flags, name length, 31 name bytes, colour, size), then cut.
String* textStyleData(EditFieldPane* pane) {
  int32_t length = textLength(pane);
  // Empty text yields nil. The upper bound keeps length * longestRecord + longestRecord within
  // int32: with LF_FACESIZE 32, longestRecord is 37, so length may be at most (INT32_MAX - 37) /
  // 37.
  if (length <= 0 || length > (INT32_MAX - longestRecord) / longestRecord) return nullptr;
  String* out = values::makeString(nullptr, length * longestRecord + longestRecord);
  if (!out) return nullptr;
  uint8_t* bytes = out->text + 1;
  int32_t written = 0;
  QuietWalk walk(pane);
  char lastFace[LF_FACESIZE];
  // The first character is compared against baseFace, so text set in the base face writes no name
  // at all. After that, a name is written only when the face changes from the character before.
  lstrcpynA(lastFace, baseFace, LF_FACESIZE);
  for (int32_t i = 0; i < length; ++i) {
    // Each character is selected on its own so that selectionFormat reports that one character's
    // format. This is why the walk keeps the selection and gives it back at the end.
    pane->select(i, i + 1);
    CHARFORMATA format = selectionFormat(pane, CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_FACE | CFM_COLOR | CFM_SIZE);
    uint8_t flags = 0;
    if (format.dwEffects & CFE_BOLD) flags |= styleBold;
    if (format.dwEffects & CFE_ITALIC) flags |= styleItalic;
    if (format.dwEffects & CFE_UNDERLINE) flags |= styleUnderline;
    bool newFace = !sameFace(format.szFaceName, lastFace);
    if (newFace) flags |= styleFace;
    // Automatic colour and black both come out as 0, and 0 writes no colour bytes. A reader
    // therefore sees both of them as black.
    COLORREF colour = (format.dwEffects & CFE_AUTOCOLOR) ? 0 : format.crTextColor;
    if (colour != 0) flags |= styleColour;
    bytes[written++] = flags;
    if (newFace) {
      // Capped at LF_FACESIZE - 1 (31) bytes, so the length always fits in its one byte and the
      // record never exceeds longestRecord.
      auto n = uint8_t(strnlen(format.szFaceName, LF_FACESIZE - 1));
      bytes[written++] = n;
      std::memcpy(bytes + written, format.szFaceName, n);
      written += n;
      lstrcpynA(lastFace, format.szFaceName, LF_FACESIZE);
    }
    if (colour != 0) {
      bytes[written++] = GetRValue(colour);
      bytes[written++] = GetGValue(colour);
      bytes[written++] = GetBValue(colour);
    }
    // Twips are turned into pixels at 96 dots per inch and clamped to one byte. For example,
    // 12-point text is 240 twips, and 240 / 15 gives 16; anything above 3825 twips is stored as
    // 255.
    int32_t size = format.yHeight / twipsPerPixel;
    bytes[written++] = uint8_t(size < 0 ? 0 : size > largestSize ? largestSize : size);
  }
  walk.end(true);
  // Only the bytes actually written are kept; the rest of the worst-case buffer is dropped.
  String* data = values::leftBytes(out, written);
  values::unlockString(out);
  return data;
}

void setTextAndStyle(EditFieldPane* pane, const char* text, const uint8_t* style, int32_t styleLength) {
  pane->setText(text);
  // If the control is not live, only the text is set and no style is applied.
  if (!pane->live()) return;
  QuietWalk walk(pane);
  CHARFORMATA plain{};
  // The whole text is first reset to plain base-face text, so characters past the last complete
  // record keep that format. The mask has no colour or size bits, so those two are left as they
  // were.
  plain.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_FACE;
  lstrcpynA(plain.szFaceName, baseFace, LF_FACESIZE);
  setWholeFormat(pane, plain);
  int32_t length = textLength(pane);
  StyleReader reader{style, styleLength};
  char face[LF_FACESIZE];
  lstrcpynA(face, baseFace, LF_FACESIZE);
  int32_t styled = 0;
  StyleRecord record;
  // Stops at whichever comes first: the end of the text or the first incomplete record. Leftover
  // records, or a trailing partial one, are ignored.
  while (styled < length && reader.next(record)) {
    pane->select(styled, styled + 1);
    CHARFORMATA format{};
    format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_FACE | CFM_SIZE;
    if (record.flags & styleBold) format.dwEffects |= CFE_BOLD;
    if (record.flags & styleItalic) format.dwEffects |= CFE_ITALIC;
    if (record.flags & styleUnderline) format.dwEffects |= CFE_UNDERLINE;
    // A face name carries forward to later characters until a record names another one, which
    // matches how textStyleData writes names only on change.
    if (record.flags & styleFace) lstrcpynA(face, record.face, LF_FACESIZE);
    lstrcpynA(format.szFaceName, face, LF_FACESIZE);
    if (record.flags & styleColour) {
      format.dwMask |= CFM_COLOR;
      format.crTextColor = record.colour;
    }
    // The inverse of the encoder's division: a stored 16 becomes 240 twips. A stored 0 gives
    // height 0.
    format.yHeight = LONG(record.size) * twipsPerPixel;
    setSelectionFormat(pane, format);
    ++styled;
    // The record is cleared so that no field from the previous record can carry into the next one.
    record = StyleRecord{};
  }
  // The caret is left just after the last styled character. end(false) then keeps it there instead
  // of bringing back the old selection.
  pane->select(styled, styled);
  walk.end(false);
}

}  // namespace
}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;
namespace values = kova::values;

extern "C" {

KovaString* editTextStyleDataGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  // A null field, or a field with no pane, gives nil.
  return pane ? ui::textStyleData(pane) : nullptr;
}

void editSetTextAndStyle(Object* field, KovaString* text, KovaString* styleData) {
  if (!field) return;
  // The caption is stored even when the field has no pane yet; styles are applied only when a pane
  // exists.
  ui::storeCaption(field, text);
  if (ui::EditFieldPane* pane = ui::editPaneOf(field))
    ui::setTextAndStyle(pane, values::stringCText(text), values::stringBytes(styleData),
                        values::stringLength(styleData));
}

uint8_t editSelBoldGetter(Object* field) { return ui::selectionHas(field, CFM_BOLD, CFE_BOLD); }
// Only the low byte of the argument counts as the Boolean, so a value like 0x100 means false.
void editSelBoldSetter(Object* field, int32_t on) { ui::setSelectionEffect(field, CFM_BOLD, CFE_BOLD, on & 0xFF); }
uint8_t editSelUnderlineGetter(Object* field) { return ui::selectionHas(field, CFM_UNDERLINE, CFE_UNDERLINE); }
void editSelUnderlineSetter(Object* field, int32_t on) {
  ui::setSelectionEffect(field, CFM_UNDERLINE, CFE_UNDERLINE, on & 0xFF);
}
uint8_t editSelItalicGetter(Object* field) { return ui::selectionHas(field, CFM_ITALIC, CFE_ITALIC); }
void editSelItalicSetter(Object* field, int32_t on) {
  ui::setSelectionEffect(field, CFM_ITALIC, CFE_ITALIC, on & 0xFF);
}

uint8_t editSelOutlineGetter(Object*) { return ui::refuse(ui::outline); }
void editSelOutlineSetter(Object*, int32_t) { ui::refuse(ui::outline); }
uint8_t editSelShadowGetter(Object*) { return ui::refuse(ui::shadow); }
void editSelShadowSetter(Object*, int32_t) { ui::refuse(ui::shadow); }
uint8_t editSelCondenseGetter(Object*) { return ui::refuse(ui::condensed); }
void editSelCondenseSetter(Object*, int32_t) { ui::refuse(ui::condensed); }
uint8_t editSelExtendGetter(Object*) { return ui::refuse(ui::extended); }
void editSelExtendSetter(Object*, int32_t) { ui::refuse(ui::extended); }

uint8_t editSelPlainGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return 0;
  constexpr DWORD styles = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  CHARFORMATA format = ui::selectionFormat(pane, styles);
  // Plain when every style is the same over the selection and none is on.
  return (format.dwMask & styles) == styles && !(format.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE));
}
void editSelPlainSetter(Object* field, int32_t on) {
  // Setting Plain to false does nothing. Setting it to true clears bold, italic and underline
  // together, because the effect passed is 0.
  if (on & 0xFF) ui::setSelectionEffect(field, CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE, 0, false);
}

KovaString* editSelTextFontGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return nullptr;
  CHARFORMATA format = ui::selectionFormat(pane, CFM_FACE);
  return values::makeString(format.szFaceName, int32_t(strnlen(format.szFaceName, LF_FACESIZE)));
}
void editSelTextFontSetter(Object* field, KovaString* face) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return;
  CHARFORMATA format{};
  format.dwMask = CFM_FACE;
  // The requested name goes through the face-name table, so asking for Helvetica, for example,
  // sets Arial.
  lstrcpynA(format.szFaceName, ui::mappedFontName(values::stringCText(face)), LF_FACESIZE);
  ui::setSelectionFormat(pane, format);
}

int32_t editSelTextSizeGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  // Twips are turned into points, so 240 twips reads as 12. With no pane the answer is 0.
  return pane ? ui::selectionFormat(pane, CFM_SIZE).yHeight / ui::twipsPerPoint : 0;
}
void editSelTextSizeSetter(Object* field, int32_t points) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  // A size of zero or less is ignored and leaves the selection unchanged.
  if (!pane || points <= 0) return;
  CHARFORMATA format{};
  format.dwMask = CFM_SIZE;
  format.yHeight = points * ui::twipsPerPoint;
  ui::setSelectionFormat(pane, format);
}

int32_t editSelTextColorGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return 0;
  CHARFORMATA format = ui::selectionFormat(pane, CFM_COLOR);
  // Automatic colour reads as 0, which is the same value as black.
  return (format.dwEffects & CFE_AUTOCOLOR) ? 0 : int32_t(ui::fromColorRef(format.crTextColor));
}
void editSelTextColorSetter(Object* field, int32_t colour) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return;
  CHARFORMATA format{};
  format.dwMask = CFM_COLOR;
  format.crTextColor = ui::toColorRef(uint32_t(colour));
  ui::setSelectionFormat(pane, format);
}

void editToggleSelectionBold(Object* field) { ui::toggleSelectionEffect(field, CFM_BOLD, CFE_BOLD); }
void editToggleSelectionUnderline(Object* field) { ui::toggleSelectionEffect(field, CFM_UNDERLINE, CFE_UNDERLINE); }
void editToggleSelectionItalic(Object* field) { ui::toggleSelectionEffect(field, CFM_ITALIC, CFE_ITALIC); }
// Styles Windows has no face for: nothing to toggle.
void editToggleSelectionShadow(Object*) {}
void editToggleSelectionOutline(Object*) {}
void editToggleSelectionCondense(Object*) {}
void editToggleSelectionExtend(Object*) {}

}
