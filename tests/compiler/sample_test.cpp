// Sample programs end to end: each samples/NAME.kvb is compiled, packaged
// onto the engine and run; the lines it traces must equal samples/NAME.txt.
// The kovac tool is run as a process too, for its output file and errors.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "tests/support/driver.h"
#include "tools/kit/kit.h"

namespace {

using kova::compiler::SourceFile;

// The file's text; empty when there is no such file.
std::string readText(const std::string& path) {
  // An absent path gives empty text, so readFile is only reached for a file that exists. A sample
  // without a .txt therefore expects no trace lines, and a run that wrote no trace.log yields
  // none.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
  const std::vector<uint8_t> bytes = kova::test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Lines of a text, split at CR, LF or CR LF; no empty line at the end.
std::vector<std::string> lines(const std::string& text) {
  // Blank lines inside the text are kept: "a\n\nb" gives "a", "", "b".
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR directly followed by LF skips that LF, so CR LF ends one line, not two; a lone CR or
      // a lone LF ends a line by itself. For example, "a\r\nb\rc" gives "a", "b", "c".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Only a non-empty remainder is kept, so "a\n" gives one line and no empty one after it.
  if (!line.empty()) out.push_back(line);
  return out;
}

std::vector<std::string> sampleNames() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // The names come in the order FindFirstFileA and FindNextFileA give them. A missing folder or
  // one with no .kvb file yields an empty list, which the sample test rejects.
  HANDLE find = FindFirstFileA((std::string(KOVA_COMPILER_SAMPLES) + "\\*.kvb").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    // The match ends in ".kvb", so dropping the last four characters leaves the base name:
    // "loops.kvb" becomes "loops".
    names.push_back(name.substr(0, name.size() - 4));
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

// The engine's result of one run, together with the lines that run traced.
struct AppRun {
  kova::test::EngineRun engine;
  std::vector<std::string> trace;
};

// All files are compiled as one program. On a compile error the test is marked failed but goes on,
// and this returns a run with an empty trace. Otherwise the image is packaged onto a copy of the
// engine in a new temporary folder named by `tag`, run there with `arguments`, and that folder's
// trace.log is split into lines.
AppRun compileAndRun(const std::vector<SourceFile>& files, const std::string& tag, const std::string& arguments = "") {
  const kova::compiler::Compilation compiled = kova::compiler::compile(files);
  EXPECT_TRUE(compiled.ok) << compiled.errorText;
  AppRun run;
  // A failed compilation is never packaged or run.
  if (!compiled.ok) return run;
  const std::string directory = kova::test::makeTempDirectory(tag);
  const std::string exe = directory + "\\app.exe";
  kit::packageExecutable(compiled.image, kova::test::enginePath(), exe);
  run.engine = kova::test::runEngine(exe, directory, arguments);
  run.trace = lines(readText(directory + "\\trace.log"));
  return run;
}

void expectLines(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < seen.size() && i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "line " << i + 1;
  for (size_t i = expected.size(); i < seen.size(); ++i) ADD_FAILURE() << "extra line " << i + 1 << ": " << seen[i];
  for (size_t i = seen.size(); i < expected.size(); ++i) ADD_FAILURE() << "missing line " << i + 1 << ": " << expected[i];
}

void expectCleanExit(const AppRun& run) {
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_EQ(run.engine.exitCode, 0u);
  // Any dialog the engine showed counts as a failure here, reported with its caption and text.
  for (const kova::test::Dialog& dialog : run.engine.dialogs) ADD_FAILURE() << dialog.caption << ": " << dialog.text;
}

TEST(CompilerSamples, EverySampleTracesItsExpectedLines) {
  const std::vector<std::string> names = sampleNames();
  ASSERT_FALSE(names.empty()) << "no samples in " << KOVA_COMPILER_SAMPLES;
  for (const std::string& name : names) {
    // Each failure inside the loop is tagged with the sample's name, so one bad sample does not
    // hide which it was.
    SCOPED_TRACE(name);
    const std::string base = std::string(KOVA_COMPILER_SAMPLES) + "\\" + name;
    const AppRun run = compileAndRun({{name + ".kvb", readText(base + ".kvb")}}, "sample");
    expectCleanExit(run);
    expectLines(run.trace, lines(readText(base + ".txt")));
  }
}

// Each document named on the command line reaches the application's
// OpenDocument in order, as a FolderItem of that path; NewDocument is then
// not raised.
TEST(CompilerSamples, DocumentsOnTheCommandLineReachOpenDocument) {
  const std::string base = std::string(KOVA_COMPILER_SAMPLES) + "\\application_events";
  // The quoted path holds a space and must arrive as one argument. The expected trace lists both
  // documents in command-line order after "open".
  const AppRun run = compileAndRun({{"application_events.kvb", readText(base + ".kvb")}}, "documents",
                                   "\"first letter.txt\" notes.txt");
  expectCleanExit(run);
  expectLines(run.trace, {"open", "document first letter.txt", "document notes.txt"});
}

// Deep recursion ends in the engine's stack-overflow exception, reported by
// the unhandled-exception message, not in a crash.
TEST(CompilerSamples, RunawayRecursionRaisesStackOverflow) {
  // Down never stops calling itself, so the second Trace never runs and only "start" is traced.
  // The string parameter and the concatenation make each frame carry more than an integer.
  const AppRun run = compileAndRun({{"deep.kvb",
                                     "Module M\n"
                                     "  Function Down(n As Integer, s As String) As Integer\n"
                                     "    Return Down(n + 1, s + \"\") + 1\n"
                                     "  End Function\n"
                                     "End Module\n"
                                     "Class App Inherits Application\n"
                                     "  Sub Open()\n"
                                     "    Trace(\"start\")\n"
                                     "    Trace(Str(Down(0, \"x\")))\n"
                                     "  End Sub\n"
                                     "End Class\n"}},
                                   "deep");
  // expectCleanExit is not used, because it would fail on the one dialog this test expects: the
  // unhandled-exception message. The process still exits with code 0.
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_EQ(run.engine.exitCode, 0u);
  ASSERT_EQ(run.engine.dialogs.size(), 1u);
  EXPECT_NE(run.engine.dialogs[0].text.find("stackOverflowException"), std::string::npos) << run.engine.dialogs[0].text;
  expectLines(run.trace, {"start"});
}

// The largest frame the compiler accepts still lets an exception pass
// through it to a Catch in its caller.
TEST(CompilerSamples, ExceptionsCrossTheLargestFrame) {
  std::string locals;
  // This declares 1015 locals, v0 to v1014. Fail(v1014) reads the last of them, so the whole frame
  // is live when the exception leaves Fail and crosses Wide to the Catch in Open.
  for (int i = 0; i < 1015; ++i) locals += "Dim v" + std::to_string(i) + " As Integer = " + std::to_string(i) + "\n";
  const AppRun run = compileAndRun({{"wide.kvb",
                                     "Module M\n"
                                     "  Sub Fail(n As Integer)\n"
                                     "    Raise New NilObjectException\n"
                                     "  End Sub\n"
                                     "  Sub Wide()\n" +
                                         locals +
                                         "    Fail(v1014)\n"
                                         "  End Sub\n"
                                         "End Module\n"
                                         "Class App Inherits Application\n"
                                         "  Sub Open()\n"
                                         "    Try\n"
                                         "      Wide()\n"
                                         "    Catch e As NilObjectException\n"
                                         "      Trace(\"caught\")\n"
                                         "    End Try\n"
                                         "  End Sub\n"
                                         "End Class\n"}},
                                   "wide");
  expectCleanExit(run);
  expectLines(run.trace, {"caught"});
}

// MsgBox goes through the engine's message box, which the driver answers.
TEST(CompilerSamples, MsgBoxShowsItsText) {
  const AppRun run = compileAndRun({{"box.kvb",
                                     "Class App Inherits Application\n"
                                     "  Sub Open()\n"
                                     "    MsgBox(\"Sum: \" + Str(2 + 3))\n"
                                     "    Trace(\"after\")\n"
                                     "  End Sub\n"
                                     "End Class\n"}},
                                   "box");
  // The box's text is "Sum: " + Str(2 + 3), that is "Sum: 5". The "after" trace shows Open went on
  // once the driver answered the box.
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_EQ(run.engine.exitCode, 0u);
  ASSERT_EQ(run.engine.dialogs.size(), 1u);
  EXPECT_EQ(run.engine.dialogs[0].text, "Sum: 5");
  expectLines(run.trace, {"after"});
}

// A project of two files: the module in one, the application class in the other.
TEST(CompilerSamples, MethodsOfOneFileAreCalledFromAnother) {
  // The two sources are compiled together, and Twice is called from the other file without
  // qualification: Twice("ab") gives "abab".
  const AppRun run = compileAndRun({{"lib.kvb",
                                     "Module Lib\n"
                                     "  Function Twice(s As String) As String\n"
                                     "    Return s + s\n"
                                     "  End Function\n"
                                     "End Module\n"},
                                    {"app.kvb",
                                     "Class App\n"
                                     "  Inherits Application\n"
                                     "  Sub Open()\n"
                                     "    Trace(Twice(\"ab\"))\n"
                                     "  End Sub\n"
                                     "End Class\n"}},
                                   "twofiles");
  expectCleanExit(run);
  expectLines(run.trace, {"abab"});
}

// ---- the kovac tool

struct ToolRun {
  // Kept at 0, with empty errors, when the process could not be started; the EXPECT in runKovac
  // marks that case as a failure.
  DWORD exitCode = 0;
  std::string errors;
};

ToolRun runKovac(const std::string& arguments, const std::string& directory) {
  ToolRun result;
  const std::string errorsPath = directory + "\\kovac-errors.txt";
  // The handle is made inheritable and CreateProcessA is passed TRUE for inheritance, so the child
  // writes its stdout and stderr into the file. CREATE_ALWAYS empties what an earlier call in the
  // same folder left there.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE errors = CreateFileA(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = errors;
  startup.hStdOutput = errors;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  // The program path is quoted so that a folder with spaces stays one token. command.data() is
  // passed because CreateProcessA requires a writable command-line buffer.
  std::string command = "\"" + kova::test::programDirectory() + "\\kovac.exe\" " + arguments;
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      directory.c_str(), &startup, &process);
  // Only this process's copy of the handle is closed; the child holds its own inherited copy until
  // it exits.
  CloseHandle(errors);
  EXPECT_TRUE(started) << command;
  if (!started) return result;
  // The wait allows up to 60 seconds; the exit code and the error text are read afterwards in
  // either case.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.errors = readText(errorsPath);
  return result;
}

TEST(Kovac, WritesARunnableExecutableOrErrorsAndNoFile) {
  const std::string directory = kova::test::makeTempDirectory("kovac");
  // The good source ends its lines in CR LF and the bad one in LF, so both line endings go through
  // the tool.
  const std::string good = "Class App Inherits Application\r\n  Sub Open()\r\n    Trace(\"from kovac\")\r\n  End Sub\r\nEnd Class\r\n";
  kova::test::writeFile(directory + "\\good.kvb", std::vector<uint8_t>(good.begin(), good.end()));
  const std::string bad = "Class App Inherits Application\n  Sub Open()\n    Trace(missing)\n  End Sub\nEnd Class\n";
  kova::test::writeFile(directory + "\\bad.kvb", std::vector<uint8_t>(bad.begin(), bad.end()));

  // Without -o, the output is named after the source: good.kvb becomes good.exe in the working
  // folder.
  const ToolRun built = runKovac("good.kvb", directory);
  EXPECT_EQ(built.exitCode, 0u) << built.errors;
  EXPECT_EQ(built.errors, "");
  const kova::test::EngineRun run = kova::test::runEngine(directory + "\\good.exe", directory);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty());
  expectLines(lines(readText(directory + "\\trace.log")), {"from kovac"});

  const ToolRun refused = runKovac("-o bad.exe bad.kvb", directory);
  EXPECT_EQ(refused.exitCode, 1u);
  expectLines(lines(refused.errors), {"bad.kvb:3:11: error: undefined name 'missing'"});
  // A refused source leaves no output file behind.
  EXPECT_EQ(GetFileAttributesA((directory + "\\bad.exe").c_str()), INVALID_FILE_ATTRIBUTES);

  // Side files in a folder, beside a plain copy of the engine that reads
  // them from its working folder.
  CreateDirectoryA((directory + "\\side").c_str(), nullptr);
  // With --side-files, the folder "side" receives good.exe and the four .dat files. That
  // executable is run with "side" as its folder, and its trace.log is read from there.
  const ToolRun side = runKovac("--side-files side good.kvb", directory);
  EXPECT_EQ(side.exitCode, 0u) << side.errors;
  for (const char* name : {"code1.dat", "code2.dat", "data1.dat", "data2.dat"})
    EXPECT_NE(GetFileAttributesA((directory + "\\side\\" + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
  const kova::test::EngineRun sideRun = kova::test::runEngine(directory + "\\side\\good.exe", directory + "\\side");
  EXPECT_EQ(sideRun.exitCode, 0u);
  expectLines(lines(readText(directory + "\\side\\trace.log")), {"from kovac"});

  const ToolRun unreadable = runKovac("nowhere.kvb", directory);
  EXPECT_EQ(unreadable.exitCode, 1u);
  // A file that cannot be read is reported with its name only, with no line or column, and exit
  // code 1.
  expectLines(lines(unreadable.errors), {"nowhere.kvb: error: cannot read the file"});
}

}  // namespace
