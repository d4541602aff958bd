// Fields of a string: the runs between non-overlapping occurrences of a
// delimiter, found left to right, each search resuming after the previous
// occurrence. Consecutive delimiters delimit empty fields; a delimiter at
// either end adds an empty field there.
#include "values/char_tables.h"
#include "values/string.h"
#include "values/string_library.h"
#include "values/string_search.h"

using kova::values::String;
namespace values = kova::values;

namespace {

// The delimiter search of a field walk. A delimiter without letters is
// searched byte for byte (cheaper, and Boyer-Moore applies); one with letters,
// or any delimiter in DBCS mode, case-insensitively.
class DelimiterSearch {
 public:
  DelimiterSearch(String* source, String* delimiter, bool exactWhenCaseless)
      : source_(source), delimiter_(delimiter), folded_(source, delimiter),
        exact_(exactWhenCaseless && isCaseless(delimiter)) {}

  int32_t next(int32_t from) const {
    if (!exact_) return folded_.next(from);
    return values::findBytes(values::stringBytes(source_), values::stringLength(source_),
                             values::stringBytes(delimiter_), values::stringLength(delimiter_), from);
  }

 private:
  static bool isCaseless(const String* delimiter) {
    const values::CharTables& tables = values::charTables();
    if (tables.dbcsMode) return false;
    const uint8_t* bytes = values::stringBytes(delimiter);
    for (int32_t i = 0; i < values::stringLength(delimiter); ++i)
      if (tables.upper[bytes[i]] != tables.lower[bytes[i]]) return false;
    return true;
  }

  String* source_;
  String* delimiter_;
  values::FoldedSearch folded_;
  bool exact_;
};

}  // namespace

extern "C" {

int32_t StringCountFields(String* source, String* delimiter) {
  if (values::stringLength(source) == 0) return 0;
  const int32_t delimiterLength = values::stringLength(delimiter);
  if (delimiterLength == 0) return 1;
  DelimiterSearch search(source, delimiter, false);
  int32_t fields = 1;
  for (int32_t at = search.next(0); at != values::notFound; at = search.next(at + delimiterLength)) ++fields;
  return fields;
}

String* StringNthField(String* source, String* delimiter, int32_t n) {
  const int32_t delimiterLength = values::stringLength(delimiter);
  if (values::stringLength(source) == 0 || delimiterLength == 0 || n <= 0) return nullptr;
  DelimiterSearch search(source, delimiter, true);
  int32_t fieldStart = 0;
  for (int32_t field = 1; field < n; ++field) {
    int32_t at = search.next(fieldStart);
    if (at == values::notFound) return nullptr;   // fewer than n fields
    fieldStart = at + delimiterLength;
  }
  int32_t fieldEnd = search.next(fieldStart);
  if (fieldEnd == values::notFound) fieldEnd = values::stringLength(source);
  return values::middleBytes(source, fieldStart, fieldEnd - fieldStart);
}

}  // extern "C"
