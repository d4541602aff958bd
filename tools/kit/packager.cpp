// Packager of the image kit: assembles the four blocks, writes them as an
// overlay appended to a copy of the engine (with the PICKLE resource of the
// copy filled in) or as the side files the engine reads when it runs without
// an overlay, and encodes the embedded resource table.
//
// Side files, by block: code1.dat = code block, data1.dat = link table,
// code2.dat = data block, data2.dat = relocation table, data3.dat = embedded
// resource table (only when the image has one).
#include "tools/kit/kit.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kit {
namespace {

// The PICKLE resource: image offset, resource-table offset (u32 little-endian
// each); part of the image format.
constexpr char16_t kPickleType[] = u"PICKLE";
constexpr uint32_t kPickleId = 101;
constexpr uint32_t kPickleBytes = 8;
constexpr uint32_t kNoResourceTable = 0xFFFFFFFF;

// Side-file names, by block.
constexpr const char* kCodeFile = "code1.dat";
constexpr const char* kLinkTableFile = "data1.dat";
constexpr const char* kDataFile = "code2.dat";
constexpr const char* kRelocationFile = "data2.dat";
constexpr const char* kResourceFile = "data3.dat";

// PE layout (offsets within each header).
constexpr uint16_t kDosMagic = 0x5A4D;            // "MZ"
constexpr uint32_t kDosNewHeaderField = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550;     // "PE\0\0"
constexpr uint32_t kFileHeaderAt = 4;             // after the signature
constexpr uint32_t kSectionCountField = 2;
constexpr uint32_t kOptionalSizeField = 16;
constexpr uint32_t kOptionalHeaderAt = 24;
constexpr uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;
constexpr uint32_t kPe32DirectoryCountField = 92, kPe32DirectoriesAt = 96;
constexpr uint32_t kPe32PlusDirectoryCountField = 108, kPe32PlusDirectoriesAt = 112;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kSectionHeaderBytes = 40;
constexpr uint32_t kSectionVirtualAddressField = 12;
constexpr uint32_t kSectionRawSizeField = 16;
constexpr uint32_t kSectionRawPointerField = 20;
// Resource directory: 16-byte header with the named and id entry counts at
// 12 and 14, then 8-byte entries (name or id, data or subdirectory offset).
constexpr uint32_t kDirectoryNamedCountField = 12;
constexpr uint32_t kDirectoryIdCountField = 14;
constexpr uint32_t kDirectoryEntriesAt = 16;
constexpr uint32_t kDirectoryEntryBytes = 8;
constexpr uint32_t kHighBit = 0x80000000;         // named entry / subdirectory

// Bounds-checked little-endian reads of a PE file.
struct PeReader {
  const Bytes& file;
  uint32_t u16(uint32_t at) const {
    check(at, 2);
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8;
  }
  uint32_t u32(uint32_t at) const {
    check(at, 4);
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
           uint32_t(file[at + 3]) << 24;
  }
  void check(uint64_t at, uint64_t count) const {
    if (at + count > file.size())
      throw std::runtime_error("PE file truncated: " + std::to_string(count) +
                               " bytes wanted at offset " + std::to_string(at));
  }
};

struct Section { uint32_t virtualAddress, rawSize, rawPointer; };

uint32_t fileOffsetOf(const std::vector<Section>& sections, uint32_t rva) {
  for (const Section& s : sections)
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
      return s.rawPointer + (rva - s.virtualAddress);
  throw std::runtime_error("PE file: RVA " + std::to_string(rva) +
                           " lies in no section's file data");
}

// Compares a resource directory name (UTF-16) with an ASCII name, ignoring case.
bool nameEquals(const PeReader& pe, uint32_t at, const char16_t* wanted) {
  const uint32_t length = pe.u16(at);
  uint32_t i = 0;
  for (; i < length; ++i) {
    if (wanted[i] == 0) return false;
    char16_t c = char16_t(pe.u16(at + 2 + 2 * i));
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    if (c != wanted[i]) return false;
  }
  return wanted[i] == 0;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void putLittleEndian32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

Bytes resourceTable(const std::vector<Bytes>& resources) {
  Bytes table;
  putBigEndian32(table, uint32_t(resources.size()));
  uint32_t start = 0;  // relative to the end of the start list
  for (const Bytes& resource : resources) {
    putBigEndian32(table, start);
    start += uint32_t(resource.size());
  }
  for (const Bytes& resource : resources) table.insert(table.end(), resource.begin(), resource.end());
  return table;
}

Image assemble(const CodeEmitter& code, const DataBuilder& data, const Bytes& filler) {
  Image image;
  image.code = code.code();
  std::vector<CallLink> links;
  for (const auto& [name, sites] : code.callSites()) links.push_back({name, sites});
  image.linkTable = buildLinkTable(image.code, links, code.dataReferences(), filler);
  image.data = data.data();
  image.relocations = data.relocationTable();
  return image;
}

Bytes overlay(const Image& image) {
  Bytes out;
  for (const Bytes* block : {&image.code, &image.linkTable, &image.data, &image.relocations}) {
    putLittleEndian32(out, uint32_t(block->size()));
    out.insert(out.end(), block->begin(), block->end());
  }
  return out;
}

// A stale data3.dat from an earlier image is removed, so the directory
// always holds exactly this image.
void writeSideFiles(const Image& image, const std::string& directory) {
  const std::filesystem::path dir(directory);
  writeFile(dir / kCodeFile, image.code);
  writeFile(dir / kLinkTableFile, image.linkTable);
  writeFile(dir / kDataFile, image.data);
  writeFile(dir / kRelocationFile, image.relocations);
  if (image.resourceTable) {
    writeFile(dir / kResourceFile, *image.resourceTable);
  } else {
    std::error_code ignored;
    std::filesystem::remove(dir / kResourceFile, ignored);
  }
}

void packageExecutable(const Image& image, const std::string& engine, const std::string& output) {
  Bytes file = readFile(engine);
  const std::optional<uint32_t> pickle = findPickleResource(file);
  if (!pickle) throw std::runtime_error(engine + " has no PICKLE resource (type \"PICKLE\", id 101)");

  const uint32_t imageOffset = uint32_t(file.size());
  const Bytes blocks = overlay(image);
  file.insert(file.end(), blocks.begin(), blocks.end());
  uint32_t resourceOffset = kNoResourceTable;
  if (image.resourceTable) {
    resourceOffset = uint32_t(file.size());
    file.insert(file.end(), image.resourceTable->begin(), image.resourceTable->end());
  }
  for (int i = 0; i < 4; ++i) {
    file[*pickle + i] = uint8_t(imageOffset >> (8 * i));
    file[*pickle + 4 + i] = uint8_t(resourceOffset >> (8 * i));
  }
  writeFile(output, file);
}

// Walks the resource tree: type named "PICKLE", then id 101, then the first
// language, whose data entry gives the RVA of the 8 bytes.
std::optional<uint32_t> findPickleResource(const Bytes& peFile) {
  const PeReader pe{peFile};
  if (pe.u16(0) != kDosMagic) throw std::runtime_error("not a PE file: no MZ header");
  const uint32_t nt = pe.u32(kDosNewHeaderField);
  if (pe.u32(nt) != kPeSignature) throw std::runtime_error("not a PE file: no PE signature");

  const uint32_t fileHeader = nt + kFileHeaderAt;
  const uint32_t sectionCount = pe.u16(fileHeader + kSectionCountField);
  const uint32_t optionalHeader = nt + kOptionalHeaderAt;
  const uint32_t magic = pe.u16(optionalHeader);
  uint32_t directoryCount = 0, directories = 0;
  if (magic == kPe32Magic) {
    directoryCount = pe.u32(optionalHeader + kPe32DirectoryCountField);
    directories = optionalHeader + kPe32DirectoriesAt;
  } else if (magic == kPe32PlusMagic) {
    directoryCount = pe.u32(optionalHeader + kPe32PlusDirectoryCountField);
    directories = optionalHeader + kPe32PlusDirectoriesAt;
  } else {
    throw std::runtime_error("PE file: unknown optional header magic " + std::to_string(magic));
  }
  if (directoryCount <= kResourceDirectoryIndex) return std::nullopt;
  const uint32_t resourceRva = pe.u32(directories + 8 * kResourceDirectoryIndex);
  if (resourceRva == 0) return std::nullopt;

  std::vector<Section> sections;
  const uint32_t sectionTable = optionalHeader + pe.u16(fileHeader + kOptionalSizeField);
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint32_t at = sectionTable + i * kSectionHeaderBytes;
    sections.push_back({pe.u32(at + kSectionVirtualAddressField), pe.u32(at + kSectionRawSizeField),
                        pe.u32(at + kSectionRawPointerField)});
  }
  const uint32_t root = fileOffsetOf(sections, resourceRva);

  // Finds the entry of `directory` (an offset into the tree) that `matches`
  // and returns its target's offset; a subdirectory is wanted except at the
  // last level.
  auto descend = [&](uint32_t directory, bool wantSubdirectory,
                     auto matches) -> std::optional<uint32_t> {
    const uint32_t at = root + directory;
    const uint32_t count = pe.u16(at + kDirectoryNamedCountField) + pe.u16(at + kDirectoryIdCountField);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t entry = at + kDirectoryEntriesAt + i * kDirectoryEntryBytes;
      const uint32_t name = pe.u32(entry), target = pe.u32(entry + 4);
      if (!matches(name)) continue;
      if (((target & kHighBit) != 0) != wantSubdirectory)
        throw std::runtime_error("PE file: PICKLE resource tree is malformed");
      return target & ~kHighBit;
    }
    return std::nullopt;
  };

  const auto types = descend(0, true, [&](uint32_t name) {
    return (name & kHighBit) != 0 && nameEquals(pe, root + (name & ~kHighBit), kPickleType);
  });
  if (!types) return std::nullopt;
  const auto ids = descend(*types, true, [](uint32_t name) { return name == kPickleId; });
  if (!ids) return std::nullopt;
  const auto dataEntry = descend(*ids, false, [](uint32_t) { return true; });
  if (!dataEntry) return std::nullopt;

  const uint32_t dataRva = pe.u32(root + *dataEntry);
  const uint32_t size = pe.u32(root + *dataEntry + 4);
  if (size != kPickleBytes)
    throw std::runtime_error("PE file: PICKLE resource has " + std::to_string(size) +
                             " bytes; 8 expected");
  const uint32_t at = fileOffsetOf(sections, dataRva);
  pe.check(at, kPickleBytes);
  return at;
}

}  // namespace kit
