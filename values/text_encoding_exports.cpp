// The TextEncoding and TextConverter entries in the runtime export table.
#include "runtime/exports.h"
#include "values/text_encoding.h"

namespace kova::values {
namespace {
// One slot for each of the eleven TextEncoding and TextConverter entry points declared in
// values/text_encoding.h, listed in the same order as the header.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(getTextEncoding),
    KOVA_EXPORT(textEncodingBaseGetter),
    KOVA_EXPORT(textEncodingVariantGetter),
    KOVA_EXPORT(textEncodingFormatGetter),
    KOVA_EXPORT(textEncodingInternetName),
    KOVA_EXPORT(getInternetTextEncoding),
    KOVA_EXPORT(getFontTextEncoding),
    KOVA_EXPORT(getTextConverter),
    KOVA_EXPORT(textConverterConvert),
    KOVA_EXPORT(textConverterClear),
    KOVA_EXPORT(guessJapaneseEncoding),
};
}  // namespace

// The count comes from the array's size, so adding or removing a slot above keeps the list's
// length right without editing this line.
extern const runtime::ExportList textEncodingExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
