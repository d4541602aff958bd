// Table of engine globals by language name. Results follow the engine's
// rule: a String result carries one reference for the caller.
#include "compiler/builtins.h"

namespace kova::compiler {
namespace {

constexpr Type I = Type::integer, R = Type::real, S = Type::string, C = Type::color, N = Type::none;

const std::vector<Builtin>& table() {
  static const std::vector<Builtin> builtins = {
      {"str", "StringStr", {R}, S},
      {"cstr", "runCStr", {R}, S},
      {"val", "StringVal", {S}, R},
      {"cdbl", "runCDbl", {S}, R},
      {"len", "StringLen", {S}, I},
      {"left", "StringLeft", {S, I}, S},
      {"right", "StringRight", {S, I}, S},
      {"mid", "StringMid2", {S, I}, S},
      {"mid", "StringMid3", {S, I, I}, S},
      {"instr", "StringInStr", {S, S}, I, {1}},
      {"instr", "StringInStr", {I, S, S}, I},
      {"asc", "StringAsc", {S}, I},
      {"chr", "StringChr", {I}, S},
      {"uppercase", "StringUCase", {S}, S},
      {"lowercase", "StringLCase", {S}, S},
      {"titlecase", "StringTitleCase", {S}, S},
      {"trim", "runTrim", {S}, S},
      {"ltrim", "runLTrim", {S}, S},
      {"rtrim", "runRTrim", {S}, S},
      {"replace", "StringReplace", {S, S, S}, S},
      {"replaceall", "StringReplaceAll", {S, S, S}, S},
      {"countfields", "StringCountFields", {S, S}, I},
      {"nthfield", "StringNthField", {S, S, I}, S},
      {"strcomp", "StringStrCompare", {S, S, I}, I},
      {"format", "StringFormat", {R, S}, S},
      {"hex", "RuntimeHex", {I}, S},
      {"oct", "RuntimeOct", {I}, S},
      {"abs", "RuntimeAbs", {R}, R},
      {"sqrt", "RuntimeSqrt", {R}, R},
      {"round", "RuntimeRound", {R}, R},
      {"floor", "RuntimeFloor", {R}, R},
      {"ceil", "RuntimeCeil", {R}, R},
      {"pow", "RuntimePow", {R, R}, R},
      {"max", "RuntimeMax", {R, R}, R},
      {"min", "RuntimeMin", {R, R}, R},
      {"ticks", "RuntimeTicks", {}, I},
      {"rgb", "RuntimeRGB", {I, I, I}, C},
      {"msgbox", "RuntimeMsgBox", {S}, N},
      {"quit", "ApplicationQuit", {}, N},
      {"trace", "lineTrace", {S}, N},
      {"runtime.memoryused", "RuntimeDebugMemoryUsed", {}, I},
      {"runtime.objectcount", "RuntimeDebugObjectCount", {}, I, {0}},
  };
  return builtins;
}

}  // namespace

std::vector<const Builtin*> findBuiltins(const std::string& lower) {
  std::vector<const Builtin*> forms;
  for (const Builtin& b : table())
    if (b.name == lower) forms.push_back(&b);
  return forms;
}

}  // namespace kova::compiler
