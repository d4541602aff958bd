/* The plug-in side of the engine's plug-in interface, as a plug-in author
   writes it: the records passed to the registration calls and the calls
   themselves, found through the resolver given to KOVAPluginMain. The test
   plug-ins also keep a transcript in "plugins.log" in the current folder,
   which the tests read. */
#ifndef KOVA_TEST_PLUGIN_API_H
#define KOVA_TEST_PLUGIN_API_H
#include <stdint.h>
#include <stdio.h>

#define STORED ((void*)-1)

typedef struct { uint32_t reserved0; void* entry; uint32_t reserved1; } ExportEntry;
typedef struct {
  uint32_t reserved0; const char* name; const char* type; uint32_t flags;
  void* getter; void* setter; int32_t offset; uint32_t reserved[3];
} PropertyDef;
typedef struct { void* entry; void* setter; const char* declaration; } MethodDef;
typedef struct { int32_t exportIndex; const char* declaration; } IndexedMethodDef;
typedef struct { const char* declaration; void* record; } EventDef;
typedef struct { const char* name; int32_t exportIndex; } HandlerDef;
typedef struct {
  uint32_t reserved0; const char* name; const char* superName; int32_t dataSize; int32_t dataOffset;
  void (*constructor)(void* object, void* classRecord); void (*destructor)(void* object, void* classRecord);
  PropertyDef* properties; int32_t propertyCount; MethodDef* methods; int32_t methodCount;
  EventDef* events; int32_t eventCount; HandlerDef* handlers; int32_t handlerCount; const char* interfaces;
} ClassDef;

typedef void* (*Resolver)(const char* name);

static inline void note(const char* format, long a, const char* text) {
  FILE* log = fopen("plugins.log", "a");
  if (!log) return;
  fprintf(log, format, a, text);
  fputc('\n', log);
  fclose(log);
}

#define FIELD(object, offset, type) (*(type*)((char*)(object) + (offset)))

#endif
