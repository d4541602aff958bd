// Serialised values of the image kit: the compact signed integer (1 to 5
// bytes: 6 value bits and a sign bit first, then 7 bits a byte, 0x80 meaning
// "more follows"), the length-prefixed string, big-endian words, and the
// settings stream built from them.
#include "tools/kit/kit.h"

#include <climits>

namespace kit {
namespace {

// Bits of the first byte of a serialised integer; part of the image format.
constexpr uint8_t kMore = 0x80;
// Only the first byte of a serialised integer carries this sign bit; every later byte holds 7
// value bits under kNextValueBits.
constexpr uint8_t kNegative = 0x40;
constexpr uint8_t kFirstValueBits = 0x3F;
constexpr uint8_t kNextValueBits = 0x7F;

}  // namespace

// The first byte takes the magnitude's low 6 bits plus the sign, and each further byte takes 7
// more bits. So 100 gives 0xA4 0x01: 100 & 0x3F is 0x24, with kMore added because 100 >> 6 is 1.
// -5 gives the single byte 0x45 and 0 gives 0x00. A full 32-bit magnitude needs 6 + 4 × 7 = 34
// bits, so there are at most 5 bytes.
void putSerialInteger(Bytes& out, int32_t value) {
  // The most negative value has no positive magnitude: it goes out as the
  // unsigned magnitude 2^31 without the sign bit, and reads back as itself.
  const bool negative = value < 0 && value != INT32_MIN;
  // Negating is well defined here because INT32_MIN never takes the negative branch.
  uint32_t magnitude = negative ? uint32_t(-value) : uint32_t(value);
  uint8_t byte = uint8_t(magnitude & kFirstValueBits) | (negative ? kNegative : 0);
  magnitude >>= 6;
  // A byte is pushed with kMore only once it is known that more bits remain, so the last byte
  // always has bit 0x80 clear.
  while (magnitude != 0) {
    out.push_back(byte | kMore);
    byte = uint8_t(magnitude & kNextValueBits);
    magnitude >>= 7;
  }
  out.push_back(byte);
}

void putSerialString(Bytes& out, std::string_view text) {
  // The prefix counts the bytes of the view. An empty string is therefore the single byte 0x00
  // with nothing after it.
  putSerialInteger(out, int32_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

void putBigEndian32(Bytes& out, uint32_t value) {
  // The most significant byte comes first, so 0x11223344 is written as 11 22 33 44.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (24 - 8 * i)));
}

// The stream layout is: the option flag byte, reserved and regionCode as big-endian words, and a
// counted list of file types with four strings each. After that come a counted list of messages,
// the multiple-document flag byte and the title.
Bytes settingsStream(const Settings& settings) {
  Bytes out;
  out.push_back(settings.option ? 1 : 0);
  putBigEndian32(out, settings.reserved);
  putBigEndian32(out, settings.regionCode);
  putSerialInteger(out, int32_t(settings.fileTypes.size()));
  for (const FileType& fileType : settings.fileTypes) {
    putSerialString(out, fileType.name);
    putSerialString(out, fileType.creator);
    putSerialString(out, fileType.type);
    putSerialString(out, fileType.extensions);
  }
  putSerialInteger(out, int32_t(settings.messages.size()));
  for (const std::string& message : settings.messages) putSerialString(out, message);
  out.push_back(settings.multipleDocument ? 1 : 0);
  putSerialString(out, settings.title);
  return out;
}

namespace {

// The fixed byte 0 sits after the help strings. The next byte is 1 only for a non-title entry that
// has items. Titles always write 0, because their items follow anyway through menuDescription.
void putMenuRecord(Bytes& out, const MenuEntry& entry, bool isTitle) {
  putSerialInteger(out, int32_t(entry.kind));
  putSerialString(out, entry.text);
  putSerialString(out, entry.name);
  putSerialInteger(out, entry.index);
  putSerialString(out, entry.commandKey);
  putSerialString(out, entry.balloonHelp);
  putSerialString(out, entry.disabledBalloonHelp);
  out.push_back(0);
  out.push_back(!isTitle && !entry.items.empty() ? 1 : 0);
  putSerialInteger(out, int32_t(entry.classNumber));
}

// Depth-first: an item with children is followed at once by its own counted list. An item without
// children writes no list at all.
void putItemList(Bytes& out, const std::vector<MenuEntry>& items) {
  putSerialInteger(out, int32_t(items.size()));
  for (const MenuEntry& item : items) {
    putMenuRecord(out, item, false);
    if (!item.items.empty()) putItemList(out, item.items);
  }
}

}  // namespace

// Each title is followed by its item list even when it is empty, which is then just the count byte
// 0x00.
Bytes menuDescription(const std::vector<MenuEntry>& titles) {
  Bytes out;
  putSerialInteger(out, int32_t(titles.size()));
  for (const MenuEntry& title : titles) {
    putMenuRecord(out, title, true);
    putItemList(out, title.items);
  }
  return out;
}

Bytes windowDescription(uint32_t windowClass, const PropertyList& properties,
                        const std::vector<ControlDescription>& controls,
                        const std::vector<BindingDescription>& bindings, int32_t extraPairs) {
  auto putPairs = [](Bytes& out, const PropertyList& pairs) {
    for (const auto& [name, value] : pairs) {
      putSerialString(out, name);
      putSerialString(out, value);
    }
  };
  Bytes body;
  // The count written is properties.size() plus extraPairs, while only the pairs in properties are
  // written here.
  putSerialInteger(body, int32_t(properties.size()) + extraPairs);
  putSerialInteger(body, int32_t(windowClass));
  putPairs(body, properties);
  putSerialInteger(body, int32_t(controls.size()));
  for (const ControlDescription& control : controls) {
    putSerialInteger(body, int32_t(control.classNumber));
    putSerialInteger(body, int32_t(control.properties.size()));
    putPairs(body, control.properties);
  }
  putSerialInteger(body, int32_t(bindings.size()));
  for (const BindingDescription& binding : bindings) {
    putSerialInteger(body, binding.source);
    // Each binding writes its three integers, each followed by an empty string, and then a fourth
    // empty string. Each empty string is one 0x00 byte.
    putSerialString(body, "");
    putSerialInteger(body, binding.destination);
    putSerialString(body, "");
    putSerialInteger(body, binding.binderClass);
    putSerialString(body, "");
    putSerialString(body, "");
  }
  Bytes out;
  // The body length is prefixed little-endian, unlike putBigEndian32. A 300-byte body gets 2C 01
  // 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(body.size() >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace kit
