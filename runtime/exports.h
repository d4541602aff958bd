// The runtime export table: the names by which compiled code reaches the
// engine. Each subsystem keeps its entries in one list (its exports.cpp);
// the table is those lists in subsystem order, padded with empty slots.
// The slot layout (name, entry, two reserved words) is part of the engine's
// published interface and cannot change without a compatibility break.
#pragma once
#include <cstdint>

namespace kova::runtime {

struct ExportSlot {
  const char* name;      // zero-terminated ASCII, or nullptr for an empty slot
  const void* entry;
  uint32_t reserved0;
  uint32_t reserved1;
};

struct ExportList {
  const ExportSlot* slots;
  int32_t count;
};

constexpr int32_t exportSlotCount = 1137;

#define KOVA_EXPORT(fn) ::kova::runtime::ExportSlot{#fn, reinterpret_cast<const void*>(&fn), 0, 0}
#define KOVA_EXPORT_AS(name, fn) ::kova::runtime::ExportSlot{name, reinterpret_cast<const void*>(&fn), 0, 0}

// All exportSlotCount slots.
const ExportSlot* exportTable();

// Scans slots 0 .. count-1, skipping empty ones; the first name equal to
// `name` without regard to ASCII case wins. -1 when none matches.
int32_t findSlotIn(const ExportSlot* slots, int32_t count, const char* name);
// The same rule over the real table, through an index built on first use.
int32_t findExportSlot(const char* name);
const void* findExport(const char* name);

}  // namespace kova::runtime
