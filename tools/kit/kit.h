// The image kit: assembles application images for tests, demos and benchmarks,
// byte for byte in the format the engine loads (four blocks: code, link table,
// data, relocation table; an optional embedded resource table).
// Offsets below are block-relative: code offsets into the code block, data
// offsets into the data block. Nothing here depends on the engine's sources.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- x86 code
enum class Reg : uint8_t { eax = 0, ecx, edx, ebx, esp, ebp, esi, edi };
enum class Cond : uint8_t { o = 0, no, b, ae, e, ne, be, a, s, ns, p, np, l, ge, le, g };

struct Label { int id = -1; };

// One datum of a call-site record (the bytes after a call that may raise).
struct SiteDatum {
  uint8_t code;        // 1 release String arg word, 2 release object arg word, 7 no catch
  uint8_t operand = 0; // byte offset into the outgoing argument area (codes 1, 2)
  bool hasOperand() const { return code == 1 || code == 2; }
};

// One entry of a function exception table (after C9 C3 2F).
struct TableEntry {
  uint8_t code;            // 4 catch, 5 release String local, 6 release object local
  int16_t value = 0;       // class index (4) or frame offset (5, 6)
  Label handler{};         // catch target (4)
};

class CodeEmitter {
 public:
  Label newLabel();
  void bind(Label label);               // the label's address is the current offset
  uint32_t offset() const { return uint32_t(code_.size()); }

  // The standard frame.
  void prologue(uint32_t localBytes);   // push ebp; mov ebp,esp; [sub esp,n]
  void leaveRet();                      // leave; ret
  // leave; ret; then the function exception table: 2F, entries, 0. Codes
  // other than 4, 5 and 6 are written alone, without operands.
  void endFunction(const std::vector<TableEntry>& table);

  // Stack.
  void pushImm(int32_t value);          // 68 imm32 (6A imm8 when it fits)
  void pushReg(Reg reg);
  void popReg(Reg reg);
  void pushFrame(int32_t disp);         // push dword [ebp+disp]
  void pushDataAddress(uint32_t dataOffset);  // push imm32 data address (data reference)
  void pushDataWord(uint32_t dataOffset);     // push dword [data address] (data reference)
  void addEsp(int32_t bytes);           // caller removes arguments

  // Moves.
  void movRegImm(Reg dst, int32_t value);
  void movRegReg(Reg dst, Reg src);
  void movRegFrame(Reg dst, int32_t disp);    // mov r,[ebp+disp]
  void movFrameReg(int32_t disp, Reg src);    // mov [ebp+disp],r
  void movFrameImm(int32_t disp, int32_t value);
  void leaRegFrame(Reg dst, int32_t disp);    // lea r,[ebp+disp]
  void movRegMem(Reg dst, Reg base, int32_t disp);   // mov r,[base+disp]
  void movMemReg(Reg base, int32_t disp, Reg src);   // mov [base+disp],r
  void movRegDataWord(Reg dst, uint32_t dataOffset); // mov r,[data address] (data reference)
  void movRegDataAddress(Reg dst, uint32_t dataOffset); // mov r,data address (data reference)
  void movDataWordReg(uint32_t dataOffset, Reg src);  // mov [data address],r (data reference)

  // Arithmetic and tests.
  void addRegImm(Reg dst, int32_t value);
  void subRegImm(Reg dst, int32_t value);
  void addRegReg(Reg dst, Reg src);
  void subRegReg(Reg dst, Reg src);
  void cmpRegImm(Reg reg, int32_t value);
  void cmpRegReg(Reg a, Reg b);
  void testRegReg(Reg a, Reg b);
  void incReg(Reg reg);
  void decReg(Reg reg);

  // x87: load / store a double at [ebp+disp].
  void fldFrame(int32_t disp);
  void fstpFrame(int32_t disp);

  // Control flow.
  void callNamed(std::string_view name);      // E8 + link-chain operand
  void callLabel(Label target);               // E8 rel32 to a local label
  void callReg(Reg reg);                      // FF /2
  void jmp(Label target);                     // E9 rel32
  void jcc(Cond cond, Label target);          // 0F 8x rel32
  void ret();
  // The call-site record that follows a call that may raise: EB n 90,
  // each datum (and operand) preceded by the filler EB, then the datum 0.
  void callSite(const std::vector<SiteDatum>& data);
  void raw(const Bytes& bytes);
  void int3();
  void nop();

  // Labels resolved; sites listed per name in ascending order.
  const Bytes& code() const;                  // fails (throws) on an unbound label
  const std::map<std::string, std::vector<uint32_t>>& callSites() const { return calls_; }
  const std::vector<uint32_t>& dataReferences() const { return dataRefs_; }
  uint32_t labelOffset(Label label) const;

 private:
  void emit8(uint8_t b);
  void emit32(uint32_t v);
  void modrmFrame(uint8_t regField, int32_t disp);
  struct Fixup { uint32_t at; int label; enum Kind { rel32, be32FromField } kind; };
  mutable Bytes code_;
  std::vector<int32_t> labels_;
  std::vector<Fixup> fixups_;
  std::map<std::string, std::vector<uint32_t>> calls_;  // exact name -> site operand offsets
  std::vector<uint32_t> dataRefs_;
};

// ---------------------------------------------------------------- link table
struct CallLink { std::string name; std::vector<uint32_t> sites; };

// Chains the sites of every link through their operands inside `code`
// (in the order given, the first being the head; each operand holds the next
// site's offset, the last 0) and returns the link table: one call link per
// name, then a data reference per offset. `filler` bytes (any value but 1 and
// 2) are put between records when given. Throws on a site at offset 0, a site
// in two chains, or an operand beyond the code.
Bytes buildLinkTable(Bytes& code, const std::vector<CallLink>& links,
                     const std::vector<uint32_t>& dataReferences,
                     const Bytes& filler = {});
// Raw record encoders, for tests that build odd tables by hand.
Bytes callLinkRecord(uint32_t chainHead, std::string_view name);
Bytes dataReferenceRecord(uint32_t codeOffset);

// ---------------------------------------------------------------- relocation table
enum class Fix : uint8_t { none, code, data };
// Encodes per-word fixes of a data block of `dataLength` bytes as skips
// (up to 4096 bytes each) and code or data runs (up to 512 words each).
Bytes buildRelocationTable(const std::vector<Fix>& wordFixes, uint32_t dataLength);
uint16_t relocSkip(uint32_t bytes);     // 1..4096
uint16_t relocCodeRun(uint32_t words);  // 1..512
uint16_t relocDataRun(uint32_t words);  // 1..512
Bytes relocEntries(const std::vector<uint16_t>& entries);

// ---------------------------------------------------------------- serialisation
void putSerialInteger(Bytes& out, int32_t value);
void putSerialString(Bytes& out, std::string_view text);
void putBigEndian32(Bytes& out, uint32_t value);

// ---------------------------------------------------------------- data block
struct MethodRecord { std::string name; std::optional<uint32_t> code; };  // code absent for interfaces
struct HandlerRecord { std::string name; uint32_t code; uint32_t hook = 0; };
// A named value; `isCode` makes the value a code offset, relocated like any
// code pointer (a menu handler: item name and the code that handles it).
struct ConstantRecord { std::string name; uint32_t value; bool isCode = false; };

struct ClassEntry {
  // kind 1: a class defined by the engine or a plug-in, named only.
  static ClassEntry reference(std::string name);
  uint32_t kind = 0;
  std::string name;
  uint32_t instanceSize = 24;
  int32_t superIndex = -1;
  std::optional<uint32_t> constructor, destructor;   // code offsets; both or neither
  bool isInterface = false;
  std::vector<uint32_t> interfaces;
  std::vector<MethodRecord> methods;
  std::vector<HandlerRecord> handlers;
  std::vector<ConstantRecord> constants;
  std::vector<std::optional<uint32_t>> vtable;         // code offsets, nullopt = empty slot
};

struct FileType { std::string name, creator, type, extensions; };
struct Settings {
  bool option = false;
  uint32_t reserved = 0;
  uint32_t regionCode = 0;
  std::vector<FileType> fileTypes;
  std::vector<std::string> messages;
  bool multipleDocument = false;
  std::string title;
};
Bytes settingsStream(const Settings& settings);

// A menu description: the titles, each with its item list; an item with
// items of its own has a submenu. Titles of kind 1 or 2 make no menu; items
// of kind 2 are dropped.
struct MenuEntry {
  uint32_t kind = 0;
  std::string text, name;
  int32_t index = int32_t(0x80000000);   // not in an item array
  std::string commandKey, balloonHelp, disabledBalloonHelp;
  uint32_t classNumber = 0;              // the item's class: an index into the image's class list
  std::vector<MenuEntry> items;
};
Bytes menuDescription(const std::vector<MenuEntry>& titles);

// A window description as RuntimeCreateWindow reads it: a 32-bit byte count,
// then the window's class index and property pairs (name, value text), its
// control records (class index and property pairs each) and its bindings.
using PropertyList = std::vector<std::pair<std::string, std::string>>;
struct ControlDescription {
  uint32_t classNumber = 0;
  PropertyList properties;
};
// A binding record: the positions of the source and destination controls in
// the description and the binder's class index; its parts left empty.
struct BindingDescription {
  int32_t source, destination, binderClass;
};
// `extraPairs` makes the window's pair count claim that many pairs more than
// it holds, as a damaged description does.
Bytes windowDescription(uint32_t windowClass, const PropertyList& properties,
                        const std::vector<ControlDescription>& controls = {},
                        const std::vector<BindingDescription>& bindings = {}, int32_t extraPairs = 0);

class DataBuilder {
 public:
  DataBuilder();                               // reserves the two header words
  uint32_t offset() const { return uint32_t(data_.size()); }
  void align4();
  // Words and pointers go at aligned offsets only (they throw otherwise);
  // the structures below align the block themselves.
  uint32_t word(uint32_t value);               // returns its offset
  uint32_t codePointer(uint32_t codeOffset);   // word relocated by the code base
  uint32_t dataPointer(uint32_t dataOffset);   // word relocated by the data base
  uint32_t bytes(const Bytes& bytes);          // raw, not aligned afterwards
  uint32_t reserve(uint32_t words);            // zero words
  void setWord(uint32_t at, uint32_t value);
  void setCodePointer(uint32_t at, uint32_t codeOffset);
  void setDataPointer(uint32_t at, uint32_t dataOffset);

  // A constant String: count 1, buffer pointer, length, length; then the
  // buffer: length byte, bytes, zero, padded to 4. Returns the record offset.
  uint32_t constString(std::string_view text);
  uint32_t classEntry(const ClassEntry& entry);   // strings placed after it
  // Items (return the item's offset).
  uint32_t pictureItem(uint32_t value, const Bytes& data);
  uint32_t menuBarItem(const Bytes& description);
  uint32_t movieItem(uint32_t value);
  uint32_t settingsItem(const Bytes& stream);
  uint32_t automaticInstanceItem(uint32_t classIndex, uint32_t variableDataOffset);
  uint32_t soundItem(uint32_t value, const Bytes& data);
  uint32_t valueItem(uint32_t kind, uint32_t value);  // kinds 7, 8, 9 and odd kinds
  uint32_t databaseItem(std::string_view text, uint32_t word3, uint32_t word4);
  // A database item that carries its connection data: the engine name as
  // the item's text, word 3 a pointer to the connection block (placed after
  // the item) and word 4 the block's length.
  uint32_t databaseItem(std::string_view engineName, const Bytes& connectionBlock);
  // Embedded plug-in libraries, as the list the entry code hands to
  // Win32InstallPlugins: blobs of (next, length from byte 8 on, an unread
  // word, name length byte, name, library bytes). Returns the first blob's
  // offset (0 for an empty list). A file's `countedLength`, when given,
  // replaces its blob's length word (for damaged lists).
  struct PluginFile { std::string name; Bytes bytes; std::optional<uint32_t> countedLength; };
  uint32_t pluginList(const std::vector<PluginFile>& files);
  // Class count, class-entry pointers, item count, item pointers (0 = gap).
  uint32_t imageDescriptor(const std::vector<uint32_t>& classEntries,
                           const std::vector<std::optional<uint32_t>>& items);
  // Header words 0 and 1.
  void setEntryPoint(uint32_t codeOffset);
  void setDescriptor(uint32_t dataOffset);

  const Bytes& data() const { return data_; }
  const std::vector<Fix>& fixes() const { return fixes_; }   // one per word
  Bytes relocationTable() const { return buildRelocationTable(fixes_, offset()); }

 private:
  uint32_t fixedWord(uint32_t value, Fix fix);               // appends at an aligned end
  void setFixedWord(uint32_t at, uint32_t value, Fix fix);   // overwrites an aligned word
  void appendBytes(const uint8_t* bytes, size_t count);      // keeps one fix per word
  Bytes data_;
  std::vector<Fix> fixes_;
};

// ---------------------------------------------------------------- image
struct Image {
  Bytes code, linkTable, data, relocations;
  std::optional<Bytes> resourceTable;   // embedded resources, encoded
};
// Resource table: big-endian count, big-endian starts, then the resources.
Bytes resourceTable(const std::vector<Bytes>& resources);

// Starts an application's entry code at the current code offset: the image
// descriptor is `descriptor`; the entry calls RuntimeInit with it and then
// RuntimeRun; `afterInit`, when given, emits code that runs between the two
// (a first window opened, say). The caller emits what follows (its exit) and
// ends the function.
void startApplication(CodeEmitter& code, DataBuilder& data, uint32_t descriptor,
                      const std::function<void()>& afterInit = nullptr);

// Code + data builders -> the four blocks (call links in name order).
Image assemble(const CodeEmitter& code, const DataBuilder& data,
               const Bytes& filler = {});

// The overlay: four blocks, each a u32 length and its bytes.
Bytes overlay(const Image& image);
// Writes code1.dat, code2.dat, data1.dat, data2.dat (and data3.dat when
// the image has resources, else removes a stale one) into `directory`.
// Throws on I/O failure.
void writeSideFiles(const Image& image, const std::string& directory);
// Copies `engine` to `output`, appends the overlay (and resource table) and
// fills the PICKLE resource (type "PICKLE", id 101) with the real offsets,
// found through the PE resource directory. Throws on failure.
void packageExecutable(const Image& image, const std::string& engine,
                       const std::string& output);
// Reads a file's PICKLE resource data location: file offset of its 8 bytes;
// nullopt when the file has no such resource. Throws when the file is not a
// PE image or the resource is not 8 bytes long.
std::optional<uint32_t> findPickleResource(const Bytes& peFile);

}  // namespace kit
