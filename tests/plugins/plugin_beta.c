/* A plug-in that never sets its interface version: its global method is
   registered in the first form (exports index, declaration), and a class
   it offers is ignored. Installed first when listed last. */
#include "plugin_api.h"

static int betaAnswer(void) { return 7; }

static ExportEntry exportsTable[] = {{0, 0, 0}, {0, (void*)betaAnswer, 0}};
static IndexedMethodDef answer = {1, "BetaAnswer() As Integer"};
static ClassDef ignored = {0, "BetaThing", "", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""};

__declspec(dllexport) void KOVAPluginMain(Resolver resolve) {
  void (*registerExports)(ExportEntry*) = resolve("RegisterPluginExports");
  void (*registerMethod)(void*) = resolve("pluginregistermethod");   /* names match in any case */
  void (*registerClass)(ClassDef*) = resolve("PluginRegisterClass");
  void* (*newInstance)(const char*) = resolve("PluginNewInstance");
  note("beta main %ld%s", (long)(resolve("NoSuchEntry") != 0), "");
  registerExports(exportsTable);
  registerMethod(&answer);
  registerClass(&ignored);
  note("beta sees BetaThing %ld%s", (long)(newInstance("BetaThing") != 0), "");
  note("beta sees Counter %ld%s", (long)(newInstance("Counter") != 0), "");
}
