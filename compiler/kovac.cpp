// kovac: compiles .kvb source files into an application executable (the
// engine with the image appended), or with --side-files into the image's
// side files (code1.dat, code2.dat, data1.dat, data2.dat, data3.dat) in a
// folder beside a plain copy of the engine, which reads them from its
// working folder. Errors go to the standard error stream as file:line:column
// lines, and nothing is written when there is one.
//   kovac [-o OUTPUT.exe] [--engine kova.exe] [--side-files FOLDER] FILE.kvb ...
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace {

std::string besideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  const size_t slash = self.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + name;
}

int usage() {
  std::fprintf(stderr, "usage: kovac [-o OUTPUT.exe] [--engine kova.exe] [--side-files FOLDER] FILE.kvb ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, engine = besideThisProgram("kova.exe"), sideFolder;
  std::vector<kova::compiler::SourceFile> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-o" || arg == "--engine" || arg == "--side-files") && i + 1 < argc) {
      (arg == "-o" ? output : arg == "--engine" ? engine : sideFolder) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      std::ifstream in(arg, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "%s: error: cannot read the file\n", arg.c_str());
        return 1;
      }
      std::ostringstream text;
      text << in.rdbuf();
      files.push_back({arg, text.str()});
    }
  }
  if (files.empty()) return usage();
  if (output.empty()) {
    output = files[0].name;
    const size_t dot = output.find_last_of('.');
    const size_t slash = output.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) output.resize(dot);
    output += ".exe";
    if (!sideFolder.empty()) output = sideFolder + "\\" + output.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  const kova::compiler::Compilation result = kova::compiler::compile(files);
  if (!result.ok) {
    std::fputs(result.errorText.c_str(), stderr);
    return 1;
  }
  try {
    if (sideFolder.empty()) {
      kit::packageExecutable(result.image, engine, output);
    } else {
      kit::writeSideFiles(result.image, sideFolder);
      if (!CopyFileA(engine.c_str(), output.c_str(), FALSE)) throw std::runtime_error("cannot copy " + engine);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: error: cannot write the executable: %s\n", output.c_str(), e.what());
    return 1;
  }
  return 0;
}
