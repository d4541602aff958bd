// The font cache and the face name table. Entries are counted: the font is
// deleted, and the entry removed, exactly when the count reaches 0. GUI
// thread only.
#include "ui/font_cache.h"

#include <cstring>

#include "runtime/allocator.h"

namespace kova::ui {
namespace {

struct FaceMapping {
  const char* requested;
  const char* face;
};
const FaceMapping faceTable[] = {
    {"System", "MS Sans Serif"}, {"Application", "MS Sans Serif"}, {"Geneva", "MS Sans Serif"},
    {"Courier", "Courier New"},  {"Times", "Times New Roman"},     {"Helvetica", "Arial"},
    {"Osaka", "MS UI Gothic"},
};

struct ScriptCharset {
  int32_t script;
  uint8_t charset;
};
const ScriptCharset scriptTable[] = {{13, SHIFTJIS_CHARSET}, {21, CHINESEBIG5_CHARSET}, {12, HEBREW_CHARSET},
                                     {14, ARABIC_CHARSET},   {16, GREEK_CHARSET},       {19, TURKISH_CHARSET},
                                     {24, THAI_CHARSET},     {34, RUSSIAN_CHARSET}};

// The script whose text the ANSI code page holds.
struct CodePageScript {
  UINT codePage;
  int32_t script;
};
// Code pages map to script codes, and systemCharacterSet passes those codes through scriptTable.
// For example, 1251 gives 34, which gives RUSSIAN_CHARSET. A code page not in the table gives
// DEFAULT_CHARSET.
const CodePageScript codePageTable[] = {{932, 13}, {950, 21}, {1255, 12}, {1256, 14},
                                        {1253, 16}, {1254, 19}, {874, 24}, {1251, 34}};

constexpr int32_t faceNameBytes = LF_FACESIZE;

struct CachedFont {
  CachedFont* next;
  int32_t references;
  char name[faceNameBytes];   // as requested
  int32_t size;
  uint32_t styles;
  HFONT font;
};
// Head of a singly linked list; new entries go in at the front.
CachedFont* cache = nullptr;

}  // namespace

const char* mappedFontName(const char* requested) {
  // A null name maps to the empty string, never to null.
  if (!requested) return "";
  for (const FaceMapping& mapping : faceTable)
    if (lstrcmpiA(requested, mapping.requested) == 0) return mapping.face;
  return requested;
}

uint8_t scriptCharacterSet(int32_t script) {
  for (const ScriptCharset& entry : scriptTable)
    if (entry.script == script) return entry.charset;
  return DEFAULT_CHARSET;
}

uint8_t systemCharacterSet() {
  UINT codePage = GetACP();
  for (const CodePageScript& entry : codePageTable)
    if (entry.codePage == codePage) return scriptCharacterSet(entry.script);
  return DEFAULT_CHARSET;
}

HFONT acquireFont(const char* name, int32_t size, uint32_t styles) {
  if (!name) name = "";
  char requested[faceNameBytes];
  lstrcpynA(requested, name, faceNameBytes);
  // Style bits outside the three known ones are dropped, so they can neither split cache entries
  // nor reach CreateFontA.
  styles &= fontBold | fontItalic | fontUnderline;
  for (CachedFont* entry = cache; entry; entry = entry->next)
    if (entry->size == size && entry->styles == styles && lstrcmpiA(entry->name, requested) == 0) {
      ++entry->references;
      return entry->font;
    }
  // A negative height asks GDI to match the character height rather than the cell height.
  HFONT font = CreateFontA(-size, 0, 0, 0, (styles & fontBold) ? FW_BOLD : FW_NORMAL, (styles & fontItalic) != 0,
                           (styles & fontUnderline) != 0, FALSE, systemCharacterSet(), OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           mappedFontName(requested));
  // A font that fails to be made is not cached, so the next request tries again.
  if (!font) return nullptr;
  auto* entry = static_cast<CachedFont*>(runtime::createRecord(sizeof(CachedFont)));
  *entry = CachedFont{cache, 1, {}, size, styles, font};
  std::memcpy(entry->name, requested, sizeof requested);
  cache = entry;
  return font;
}

void releaseFont(HFONT font) {
  if (!font) return;
  // Walking a pointer to each link lets the matching entry be unlinked without keeping track of
  // the entry before it. A font not found in the cache is left alone.
  for (CachedFont** link = &cache; *link; link = &(*link)->next) {
    CachedFont* entry = *link;
    if (entry->font != font) continue;
    // While other users still hold references, the font and its entry stay.
    if (--entry->references > 0) return;
    *link = entry->next;
    DeleteObject(entry->font);
    runtime::destroyRecord(entry);
    return;
  }
}

}  // namespace kova::ui
