// Column widths of a list from its ColumnWidths text. The text is read from
// the left, one comma-separated entry per column; an entry is a decimal
// integer (optional sign, digits up to the first non-digit) in pixels, or a
// percentage of the available width when it ends in "%". Columns without an
// entry share what is still unassigned. No text, however odd, gives a
// negative width or reads outside the text.
#include <algorithm>
#include <cstdint>

#include "ui/listbox.h"

namespace kova::ui {
namespace {

// Larger entries cannot make a wider column than a 16-bit pane has anyway.
constexpr int64_t largestEntry = 1000000;

int64_t entryValue(const char* text, int32_t length) {
  int32_t at = 0;
  while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < length && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at)
    value = std::min<int64_t>(value * 10 + (text[at] - '0'), largestEntry);
  return negative ? -value : value;
}

}  // namespace

void computeColumnWidths(const char* text, int32_t length, int32_t columnCount, int32_t available,
                         int32_t* widths) {
  int64_t unassigned = available;
  int32_t at = 0;
  for (int32_t column = 0; column < columnCount; ++column) {
    int64_t width = std::max<int64_t>(0, unassigned / (columnCount - column));
    if (text && at < length) {
      int32_t end = at;
      while (end < length && text[end] != ',') ++end;
      if (end > at) {
        int64_t value = std::max<int64_t>(0, entryValue(text + at, end - at));
        width = text[end - 1] == '%' ? int64_t(available) * value / 100 : value;
      }
      at = end + 1;   // past the comma (or past the end)
    }
    width = std::clamp<int64_t>(width, 0, largestEntry);
    widths[column] = int32_t(width);
    unassigned -= width;
  }
}

}  // namespace kova::ui
