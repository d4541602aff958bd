// The plug-in interface's runtime entries: what the image calls to hand
// over its plug-ins, and what plug-ins call (through the resolver passed to
// KOVAPluginMain) to register themselves and to use the engine.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "objects/plugins.h"
#include "values/string.h"

extern "C" {
// The image's list of embedded plug-in libraries, installed by RuntimeInit.
void Win32InstallPlugins(const void* listHead);

// Registration, honoured only while the plug-in's KOVAPluginMain runs.
void RegisterPluginExports(const kova::objects::PluginExport* table);
void RegisterPluginVersion(int32_t version);
void PluginRegisterMethod(const void* definition);
void PluginRegisterClass(kova::objects::PluginClass* definition);
void PluginRegisterClassExtension(kova::objects::PluginClass* definition);
void PluginRegisterControl(kova::objects::PluginClass* definition);
// Stores the plug-in's id in slot 1 of the table and returns it; 0 outside
// KOVAPluginMain.
int32_t PluginRegisterDBEngine(uint32_t* engineTable);
int32_t PluginRegisterDBCursor(uint32_t* cursorTable);

// Services.
kova::objects::Object* PluginNewInstance(const char* className);
kova::objects::Object* KOVALockObject(kova::objects::Object* object);
void KOVAUnlockObject(kova::objects::Object* object);
double KOVAGetKVVersion();
uint8_t KOVAinRuntime();
kova::values::String* PluginDefaultControlFont();
int32_t PluginDefaultControlFontSize();
kova::values::String* PluginDefaultControlCaption();
kova::values::String* PluginInterpretConstantValue(kova::values::String* value);
void PluginMarkSocketUsage();
// The handler the object's classes supply for an event a plug-in declared
// (the record written back into its event definition); null when none.
const void* PluginEventHandler(kova::objects::Object* object, const kova::objects::EventDeclaration* event);
}
