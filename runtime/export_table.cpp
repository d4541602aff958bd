// Assembles the export table from the lists of each subsystem, in subsystem
// order, and looks names up.
// Lookup ignores ASCII case and takes the first slot that matches; the index
// keeps, for each folded name, the lowest slot, so it answers exactly as a
// scan from slot 0 would.
#include "runtime/exports.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "values/case_folding.h"
#include "values/string.h"

// Each Part's list lives beside its code, in its subsystem's folder.
namespace kova::runtime {
extern const ExportList runtimeExports;
}
namespace kova::objects {
extern const runtime::ExportList objectExports;
extern const runtime::ExportList concurrencyExports;
extern const runtime::ExportList pluginExports;
}
namespace kova::values {
extern const runtime::ExportList stringExports;
extern const runtime::ExportList stringLibraryExports;
extern const runtime::ExportList numberTextExports;
extern const runtime::ExportList arrayExports;
extern const runtime::ExportList variantExports;
extern const runtime::ExportList dateExports;
extern const runtime::ExportList memoryBlockExports;
extern const runtime::ExportList textEncodingExports;
}
namespace kova::ui {
extern const runtime::ExportList menuExports;
}
namespace kova::ui {
extern const runtime::ExportList windowExports;
extern const runtime::ExportList systemExports;
extern const runtime::ExportList graphicsExports;
extern const runtime::ExportList editFieldExports;
extern const runtime::ExportList controlExports;
extern const runtime::ExportList listboxExports;
}
namespace kova::devices {
extern const runtime::ExportList fileExports;
extern const runtime::ExportList socketExports;
extern const runtime::ExportList serialExports;
extern const runtime::ExportList soundExports;
extern const runtime::ExportList clipboardExports;
extern const runtime::ExportList dragExports;
}
namespace kova::debug {
extern const runtime::ExportList debugExports;
}
namespace kova::database {
extern const runtime::ExportList databaseExports;
}

// Extensions: entries of this engine that images from elsewhere never name.
// They take the last slots, counting back from the end, so every other
// entry keeps its slot.
namespace kova::runtime {
namespace {
const ExportSlot extensionSlots[] = {
    KOVA_EXPORT(RuntimeStringAppend),
};
}  // namespace
}  // namespace kova::runtime

namespace kova::runtime {
namespace {

const ExportList* const subsystemLists[] = {
    &runtimeExports,
    &objects::objectExports,
    &objects::concurrencyExports,
    &objects::pluginExports,
    &values::stringExports,
    &values::stringLibraryExports,
    &values::numberTextExports,
    &values::arrayExports,
    &values::variantExports,
    &values::dateExports,
    &values::memoryBlockExports,
    &values::textEncodingExports,
    &ui::menuExports,
    &ui::windowExports,
    &ui::systemExports,
    &ui::graphicsExports,
    &ui::editFieldExports,
    &ui::controlExports,
    &ui::listboxExports,
    &devices::fileExports,
    &devices::socketExports,
    &devices::serialExports,
    &devices::soundExports,
    &devices::clipboardExports,
    &devices::dragExports,
    &debug::debugExports,
    &database::databaseExports,
};

using values::equalIgnoringAsciiCase;
using values::foldAscii;

std::string foldedKey(const char* name) {
  std::string key(name);
  for (char& c : key) c = foldAscii(c);
  return key;
}

struct Table {
  ExportSlot slots[exportSlotCount] = {};
  std::unordered_map<std::string, int32_t> index;

  Table() {
    constexpr int32_t extensions = int32_t(sizeof extensionSlots / sizeof extensionSlots[0]);
    int32_t next = 0;
    for (const ExportList* list : subsystemLists)
      for (int32_t i = 0; i < list->count && next < exportSlotCount - extensions; ++i) slots[next++] = list->slots[i];
    for (int32_t i = 0; i < extensions; ++i) slots[exportSlotCount - 1 - i] = extensionSlots[i];
    for (int32_t i = 0; i < exportSlotCount; ++i)
      if (slots[i].name) index.emplace(foldedKey(slots[i].name), i);  // keeps the first
  }
};

const Table& table() {
  static const Table instance;
  return instance;
}

}  // namespace

const ExportSlot* exportTable() { return table().slots; }

int32_t findSlotIn(const ExportSlot* slots, int32_t count, const char* name) {
  for (int32_t i = 0; i < count; ++i)
    if (slots[i].name && equalIgnoringAsciiCase(slots[i].name, name)) return i;
  return -1;
}

int32_t findExportSlot(const char* name) {
  const Table& t = table();
  auto found = t.index.find(foldedKey(name));
  return found == t.index.end() ? -1 : found->second;
}

const void* findExport(const char* name) {
  int32_t slot = findExportSlot(name);
  return slot < 0 ? nullptr : table().slots[slot].entry;
}

}  // namespace kova::runtime
