// kovakit: command-line front end of the image kit. It writes the sample code
// block that the disassembly test reads, and builds the demo application,
// either packaged onto a copy of the engine or as side files.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kit/kit.h"

namespace {

using namespace kit;

constexpr int kDemoExitCode = 42;
constexpr int32_t kStdOutputHandle = -11;
constexpr const char* kGetStdHandle = "!Xkernel32.dll!GetStdHandle";
constexpr const char* kWriteFile = "!Xkernel32.dll!WriteFile";
constexpr const char* kExitProcess = "!Xkernel32.dll!ExitProcess";

// Every emitter operation, with the operand sizes on both sides of each
// short-form boundary. The disassembly test holds the expected listing.
CodeEmitter sampleCode() {
  CodeEmitter e;
  Label top = e.newLabel(), skip = e.newLabel(), handler = e.newLabel(), helper = e.newLabel();
  e.bind(top);
  e.prologue(0);
  e.prologue(16);
  e.pushImm(127);
  e.pushImm(-128);
  e.pushImm(128);
  e.pushImm(-129);
  e.pushReg(Reg::eax);
  e.pushReg(Reg::edi);
  e.popReg(Reg::ecx);
  e.popReg(Reg::esi);
  e.pushFrame(8);
  e.pushFrame(-128);
  e.pushFrame(-132);
  e.pushDataAddress(0x1234);
  e.pushDataWord(0x20);
  e.addEsp(12);

  e.movRegImm(Reg::edx, -1);
  e.movRegReg(Reg::ebx, Reg::eax);
  e.movRegFrame(Reg::eax, -4);
  e.movRegFrame(Reg::ecx, 200);
  e.movFrameReg(-8, Reg::edx);
  e.movFrameImm(-12, 0x11223344);
  e.movFrameImm(-400, 7);
  e.leaRegFrame(Reg::esi, -16);
  e.movRegMem(Reg::eax, Reg::ecx, 0);
  e.movRegMem(Reg::eax, Reg::ebp, 0);
  e.movRegMem(Reg::edx, Reg::esp, 4);
  e.movRegMem(Reg::edi, Reg::ebx, 0x1000);
  e.movMemReg(Reg::eax, 12, Reg::ecx);
  e.movMemReg(Reg::esp, 0, Reg::eax);
  e.movRegDataWord(Reg::ecx, 0x40);
  e.movRegDataAddress(Reg::edi, 0x44);
  e.movDataWordReg(0x48, Reg::ebx);

  e.addRegImm(Reg::eax, 1);
  e.subRegImm(Reg::ecx, 0x100);
  e.addRegReg(Reg::eax, Reg::ecx);
  e.subRegReg(Reg::edx, Reg::ebx);
  e.cmpRegImm(Reg::esi, -2);
  e.cmpRegReg(Reg::eax, Reg::edx);
  e.testRegReg(Reg::eax, Reg::eax);
  e.incReg(Reg::ecx);
  e.decReg(Reg::edi);
  e.fldFrame(-8);
  e.fstpFrame(-24);
  e.fstpFrame(-256);

  e.callNamed("RuntimeLockObject");
  e.callSite({{2, 0}});
  e.callNamed("RuntimeLockObject");
  e.callSite({{1, 4}, {2, 8}, {7}});
  e.callLabel(helper);
  e.callReg(Reg::eax);
  e.jcc(Cond::e, skip);
  e.jcc(Cond::ne, top);
  e.jcc(Cond::l, skip);
  e.jcc(Cond::ge, skip);
  e.jmp(skip);
  e.nop();
  e.int3();
  e.bind(skip);
  e.raw({0x90, 0x90});
  e.bind(helper);
  e.ret();
  e.leaveRet();
  e.bind(handler);
  e.movRegImm(Reg::eax, 0);
  // Last: the disassembler reads the table that follows as instructions.
  e.endFunction({{5, -8}, {6, -12}, {4, 3, handler}, {9}});
  return e;
}

// The demo's entry code writes each line of a table of Strings to standard
// output, then ends the process with exit code 42. Locals: the output handle,
// the byte count WriteFile returns, the line index.
Image demoImage() {
  const std::vector<std::string> lines = {
      "kova demo: image loaded, linked and running\r\n",
      "kova demo: text read through relocated String pointers\r\n",
      "kova demo: exiting with code 42\r\n",
  };
  DataBuilder data;
  std::vector<uint32_t> strings;
  for (const std::string& line : lines) strings.push_back(data.constString(line));
  const uint32_t lineTable = data.word(uint32_t(strings.size()));
  for (uint32_t s : strings) data.dataPointer(s);
  data.setDescriptor(data.imageDescriptor({}, {}));

  constexpr int32_t handle = -4, written = -8, index = -12;
  constexpr int32_t stringBuffer = 4, stringLength = 12;  // words of a String record
  CodeEmitter code;
  const uint32_t entry = code.offset();
  Label loop = code.newLabel(), done = code.newLabel();
  code.prologue(12);
  code.pushImm(kStdOutputHandle);
  code.callNamed(kGetStdHandle);
  code.movFrameReg(handle, Reg::eax);
  code.movFrameImm(index, 0);
  code.bind(loop);
  code.movRegFrame(Reg::eax, index);
  code.movRegDataWord(Reg::ecx, lineTable);
  code.cmpRegReg(Reg::eax, Reg::ecx);
  code.jcc(Cond::ge, done);
  // edx = the String at lineTable + 4 + 4 * index
  code.movRegDataAddress(Reg::ecx, lineTable + 4);
  code.addRegReg(Reg::eax, Reg::eax);
  code.addRegReg(Reg::eax, Reg::eax);
  code.addRegReg(Reg::ecx, Reg::eax);
  code.movRegMem(Reg::edx, Reg::ecx, 0);
  // WriteFile(handle, text, length, &written, NULL); stdcall, so nothing to remove.
  code.pushImm(0);
  code.leaRegFrame(Reg::eax, written);
  code.pushReg(Reg::eax);
  code.movRegMem(Reg::eax, Reg::edx, stringLength);
  code.pushReg(Reg::eax);
  code.movRegMem(Reg::eax, Reg::edx, stringBuffer);
  code.incReg(Reg::eax);  // past the length byte
  code.pushReg(Reg::eax);
  code.pushFrame(handle);
  code.callNamed(kWriteFile);
  code.movRegFrame(Reg::eax, index);
  code.incReg(Reg::eax);
  code.movFrameReg(index, Reg::eax);
  code.jmp(loop);
  code.bind(done);
  code.pushImm(kDemoExitCode);
  code.callNamed(kExitProcess);
  code.leaveRet();
  data.setEntryPoint(entry);
  return assemble(code, data);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

int usage() {
  std::fputs(
      "usage: kovakit sample-code OUT.bin        raw code block using every emitter operation\n"
      "       kovakit demo OUT.exe ENGINE.exe    demo application packaged onto the engine\n"
      "       kovakit demo-files DIRECTORY       demo application as side files\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "sample-code") {
      writeBytes(std::string(args[1]), sampleCode().code());
    } else if (args.size() == 3 && args[0] == "demo") {
      packageExecutable(demoImage(), std::string(args[2]), std::string(args[1]));
    } else if (args.size() == 2 && args[0] == "demo-files") {
      writeSideFiles(demoImage(), std::string(args[1]));
    } else {
      return usage();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kovakit: %s\n", error.what());
    return 1;
  }
  return 0;
}
