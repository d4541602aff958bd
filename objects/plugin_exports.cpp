// The plug-in interface's entries in the runtime export table: what the
// image calls, then registration, then services.
#include "objects/plugin_entries.h"
#include "runtime/exports.h"
#include "ui/plugin_picture.h"

namespace kova::objects {
namespace {
// There are 21 slots: the 20 entries declared in plugin_entries.h, in that order, plus the picture
// builder from ui/plugin_picture.h. Each is made by KOVA_EXPORT from the function's name.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(Win32InstallPlugins),
    KOVA_EXPORT(RegisterPluginExports),
    KOVA_EXPORT(RegisterPluginVersion),
    KOVA_EXPORT(PluginRegisterMethod),
    KOVA_EXPORT(PluginRegisterClass),
    KOVA_EXPORT(PluginRegisterClassExtension),
    KOVA_EXPORT(PluginRegisterControl),
    KOVA_EXPORT(PluginRegisterDBEngine),
    KOVA_EXPORT(PluginRegisterDBCursor),
    KOVA_EXPORT(PluginNewInstance),
    KOVA_EXPORT(KOVALockObject),
    KOVA_EXPORT(KOVAUnlockObject),
    KOVA_EXPORT(KOVAGetKVVersion),
    KOVA_EXPORT(KOVAinRuntime),
    KOVA_EXPORT(PluginDefaultControlFont),
    KOVA_EXPORT(PluginDefaultControlFontSize),
    KOVA_EXPORT(PluginDefaultControlCaption),
    KOVA_EXPORT(PluginInterpretConstantValue),
    KOVA_EXPORT(PluginMarkSocketUsage),
    KOVA_EXPORT(PluginEventHandler),
    KOVA_EXPORT(KOVABuildPictureFromDIB),
};
}  // namespace

// The count comes from the array's size, so adding a slot above is enough. `extern` gives this
// namespace-scope const external linkage, which a plain const would lack.
extern const runtime::ExportList pluginExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::objects
