/* A plug-in with every kind of registration: global methods, a class with
   stored and accessor properties, a method that raises an event the
   application handles, a subclass registered before its superclass, an
   extension of a built-in class (with declarations that must be dropped)
   and a control for windows. */
#include <stdlib.h>

#include "plugin_api.h"

static void (*registerClass)(ClassDef*);
static void* (*newInstance)(const char*);
static void (*unlockObject)(void*);
static void* (*eventHandler)(void* object, void* event);
static const char* (*cText)(void* string);

/* Counter: Count (stored Integer), Label (stored String), Doubled (accessor). */
static void counterConstruct(void* object, void* classRecord);
static int counterDoubled(void* object);
static int counterBump(void* object, int by);
static PropertyDef counterProperties[] = {
    {0, "Count", "Integer", 0, STORED, STORED, 0, {0}},
    {0, "Label", "string", 0, STORED, STORED, 4, {0}},
    {0, "Doubled", "Integer", 0, (void*)counterDoubled, 0, 0, {0}},
    {0, "Outside", "Integer", 0, STORED, STORED, 6, {0}},   /* past the data: dropped */
};
static void* counterText(void* object);
static MethodDef counterMethods[] = {{(void*)counterBump, 0, "Bump(ByVal by As Integer) As Integer"},
                                     {(void*)counterText, 0, "getString() As String"}};
static EventDef counterEvents[] = {{"Bumped(total As Integer)", 0}};
static ClassDef counter = {0, "Counter", "", 8, 0, counterConstruct, 0, counterProperties, 4,
                           counterMethods, 2, counterEvents, 1, 0, 0, "StringProvider, NoSuchInterface"};

static void counterConstruct(void* object, void* classRecord) { FIELD(object, counter.dataOffset, int) = 5; }
static void* (*buildString)(const char* bytes, int length);
static void* counterText(void* object) {
  char text[32];
  int length = snprintf(text, sizeof text, "count %d", FIELD(object, counter.dataOffset, int));
  return buildString(text, length);
}
static int counterDoubled(void* object) { return 2 * FIELD(object, counter.dataOffset, int); }
static int counterBump(void* object, int by) {
  int total = FIELD(object, counter.dataOffset, int) += by;
  void (*handler)(void*, int) = eventHandler(object, counterEvents[0].record);
  note("bump to %ld%s", total, handler ? ", handled" : ", unhandled");
  if (handler) handler(object, total);
  return total;
}

/* Derived is registered before LaterBase, its superclass. */
static ClassDef derived = {0, "Derived", "laterbase", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""};
static ClassDef laterBase = {0, "LaterBase", "", 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""};
static ClassDef orphan = {0, "Orphan", "NoSuchClass", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""};
/* Leaf, registered last, is finished first: its superclass Counter with it. */
static ClassDef leaf = {0, "Leaf", "Counter", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

/* Timer gains a method; the malformed declarations are dropped. */
static int timerTripled(void* timer, int n) { return timer ? 3 * n : -1; }
static MethodDef timerMethods[] = {
    {(void*)timerTripled, 0, "Tripled(n As Integer) As Integer"},
    {(void*)timerTripled, 0, "Broken(n Integer)"},
    {(void*)timerTripled, 0, "Worse() As Then"},
    {(void*)timerTripled, 0, "Unknown() As NoSuchClass"},
};
static ClassDef timerExtension = {0, "timer", 0, 0, 0, 0, 0, 0, 0, timerMethods, 4, 0, 0, 0, 0, 0};

/* Gauge: a control with a stored Level (redrawn when set) and Caption. */
static void gaugeOpen(void* control);
static void gaugeCreatePane(void* control);
static PropertyDef gaugeProperties[] = {
    {0, "Level", "Integer", 1, STORED, STORED, 0, {0}},
    {0, "Caption", "String", 0, STORED, STORED, 4, {0}},
};
static HandlerDef gaugeHandlers[] = {{"CreatePane", 2}, {"Open", 3}};
static ClassDef gauge = {0, "Gauge", 0, 8, 0, 0, 0, gaugeProperties, 2, 0, 0, 0, 0, gaugeHandlers, 2, ""};

static void gaugeCreatePane(void* control) { note("gauge pane %ld%s", FIELD(control, gauge.dataOffset, int), ""); }
static void gaugeOpen(void* control) {
  void* caption = FIELD(control, gauge.dataOffset + 4, void*);
  note("gauge open level %ld caption %s", FIELD(control, gauge.dataOffset, int), caption ? cText(caption) : "");
}

/* Global methods. */
static int alphaTwice(int n) {
  static ClassDef late = {0, "Late", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""};
  void* made = newInstance("counter");   /* finished by now, its constructor run */
  int madeRight = made && FIELD(made, counter.dataOffset, int) == 5;
  unlockObject(made);
  registerClass(&late);   /* outside KOVAPluginMain: ignored */
  return 2 * n + (newInstance("Late") ? 1000 : 0) + (madeRight ? 0 : 100);
}
static void noteValue(int n) { note("note %ld%s", n, ""); }
static void noteText(void* text) { note("text%.0ld %s", 0, text ? cText(text) : "(nil)"); }
static int offsets(void) { return derived.dataOffset * 10000 + laterBase.dataOffset * 100 + gauge.dataOffset; }
/* A 2 x 1 bitmap, red then green, from a usable header or from one with a
   depth Windows does not have. */
static void* (*buildPicture)(void* info, const void* bits);
static void* dibPicture(int usable) {
  static const unsigned char bits[8] = {0, 0, 255, 0, 255, 0, 0, 0};
  struct { uint32_t size; int32_t width, height; uint16_t planes, depth; uint32_t rest[6]; } header = {
      40, 2, 1, 1, (uint16_t)(usable ? 24 : 7), {0}};
  return buildPicture(&header, bits);
}
static MethodDef globals[] = {
    {(void*)alphaTwice, 0, "AlphaTwice(n As Integer) As Integer"},
    {(void*)noteValue, 0, "Note(n As Integer)"},
    {(void*)noteText, 0, "NoteText(s As String)"},
    {(void*)offsets, 0, "Offsets As Integer"},
    {(void*)dibPicture, 0, "DIBPicture(usable As Boolean) As Picture"},
};

static ExportEntry exportsTable[] = {
    {0, 0, 0}, {0, 0, 0}, {0, (void*)gaugeCreatePane, 0}, {0, (void*)gaugeOpen, 0}};

__declspec(dllexport) void KOVAPluginMain(Resolver resolve) {
  void (*setVersion)(int) = resolve("RegisterPluginVersion");
  void (*registerExports)(ExportEntry*) = resolve("RegisterPluginExports");
  void (*registerMethod)(void*) = resolve("PluginRegisterMethod");
  void (*extend)(ClassDef*) = resolve("PluginRegisterClassExtension");
  void (*registerControl)(ClassDef*) = resolve("PluginRegisterControl");
  double (*version)(void) = resolve("KOVAGetKVVersion");
  registerClass = resolve("PluginRegisterClass");
  newInstance = resolve("PluginNewInstance");
  unlockObject = resolve("KOVAUnlockObject");
  eventHandler = resolve("PluginEventHandler");
  cText = resolve("StringGetCString");
  buildPicture = resolve("KOVABuildPictureFromDIB");
  buildString = resolve("KOVABuildString");
  note("alpha main, engine %ld%s", (long)(version() * 10 + 0.5), "");
  setVersion(3);
  registerExports(exportsTable);
  for (int i = 0; i < 5; ++i) registerMethod(&globals[i]);
  registerClass(&derived);
  registerClass(&counter);
  registerClass(&laterBase);
  registerClass(&orphan);
  registerClass(&leaf);
  extend(&timerExtension);
  registerControl(&gauge);
  static uint32_t engineTable[28] = {4};
  int (*registerEngine)(uint32_t*) = resolve("PluginRegisterDBEngine");
  int id = registerEngine(engineTable);
  note("alpha database engine %ld%s", id * 10 + (int)engineTable[1], "");
  note("alpha sees BetaThing %ld%s", (long)(newInstance("BetaThing") != 0), "");
  /* Not before every library is installed and the class is finished. */
  note("alpha makes a Counter %ld%s", (long)(newInstance("Counter") != 0), "");
}
