// Link table of the image kit: chains the call sites of each name through
// their operands in the code block and writes the records the engine walks
// (call link: 01, u32 chain head, u8 name length, name; data reference: 02,
// u32 code offset). A chain operand holds the next site's offset, 0 ends it,
// so no site may sit at code offset 0.
#include "tools/kit/kit.h"

#include <set>
#include <stdexcept>
#include <string>

namespace kit {
namespace {

// Record kinds; part of the image format.
constexpr uint8_t kCallLinkRecord = 1;
constexpr uint8_t kDataReferenceRecord = 2;
constexpr size_t kMaxNameLength = 255;

void putLittleEndian32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void storeLittleEndian32(Bytes& code, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) code[at + i] = uint8_t(value >> (8 * i));
}

void checkOperand(const Bytes& code, uint32_t at, const std::string& what) {
  if (uint64_t(at) + 4 > code.size())
    throw std::out_of_range(what + " at code offset " + std::to_string(at) +
                            " lies beyond the code block of " +
                            std::to_string(code.size()) + " bytes");
}

}  // namespace

Bytes callLinkRecord(uint32_t chainHead, std::string_view name) {
  if (name.size() > kMaxNameLength)
    throw std::length_error("call link name of " + std::to_string(name.size()) +
                            " bytes; at most 255");
  Bytes record{kCallLinkRecord};
  putLittleEndian32(record, chainHead);
  record.push_back(uint8_t(name.size()));
  record.insert(record.end(), name.begin(), name.end());
  return record;
}

Bytes dataReferenceRecord(uint32_t codeOffset) {
  Bytes record{kDataReferenceRecord};
  putLittleEndian32(record, codeOffset);
  return record;
}

// Each link's sites are chained in the order given; the first is the head.
Bytes buildLinkTable(Bytes& code, const std::vector<CallLink>& links,
                     const std::vector<uint32_t>& dataReferences,
                     const Bytes& filler) {
  for (uint8_t b : filler)
    if (b == kCallLinkRecord || b == kDataReferenceRecord)
      throw std::invalid_argument("link table filler byte " + std::to_string(b) +
                                  " would read as a record");

  std::set<uint32_t> seen;  // a site in two chains would corrupt both
  for (const CallLink& link : links) {
    for (uint32_t site : link.sites) {
      checkOperand(code, site, "call site of \"" + link.name + "\"");
      if (site == 0)
        throw std::invalid_argument("call site of \"" + link.name +
                                    "\" at code offset 0 cannot be chained");
      if (!seen.insert(site).second)
        throw std::invalid_argument("call site at code offset " + std::to_string(site) +
                                    " is listed twice");
    }
  }
  for (uint32_t at : dataReferences) checkOperand(code, at, "data reference");

  std::vector<Bytes> records;
  for (const CallLink& link : links) {
    for (size_t i = 0; i < link.sites.size(); ++i)
      storeLittleEndian32(code, link.sites[i],
                          i + 1 < link.sites.size() ? link.sites[i + 1] : 0);
    records.push_back(callLinkRecord(link.sites.empty() ? 0 : link.sites.front(), link.name));
  }
  for (uint32_t at : dataReferences) records.push_back(dataReferenceRecord(at));

  Bytes table;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i != 0) table.insert(table.end(), filler.begin(), filler.end());
    table.insert(table.end(), records[i].begin(), records[i].end());
  }
  return table;
}

}  // namespace kit
