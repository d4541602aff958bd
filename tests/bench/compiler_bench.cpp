// The compiler's speed on a large generated program, and the speed of the
// code it makes against the same work written in C++ and built by the same
// cross compiler with -O2 (the native baseline).
//
// Each workload is a small program whose Application.Open does the work,
// traces its result and the milliseconds it took (the system tick, which
// advances in steps of about 16 ms here, so each workload runs for at
// least a few hundred milliseconds), and quits; it is
// compiled in-process, packaged onto the engine and run as its own process;
// the best of three runs counts. The traced result must equal the native
// one, so both sides do the same work. Output: one line per workload with both times and the ratio
// compiled/native (goal 1.0 or less).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/compiler.h"
#include "tests/support/driver.h"
#include "tools/kit/kit.h"

namespace {

double now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return double(counter.QuadPart) / double(frequency.QuadPart);
}

std::string readText(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
  std::vector<uint8_t> bytes = kova::test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------- compile speed

// A program of about `lines` lines: modules of functions with locals,
// loops, branches, string building and calls between them.
std::string generatedProgram(int lines) {
  std::string text;
  int written = 0, module = 0;
  while (written < lines) {
    text += "Module Part" + std::to_string(module) + "\n";
    written += 1;
    for (int f = 0; f < 40 && written < lines; ++f) {
      std::string name = "F" + std::to_string(module) + "_" + std::to_string(f);
      text += "  Function " + name + "(n As Integer, label As String) As String\n"
              "    Dim total As Integer = 0\n"
              "    Dim ratio As Double = 0.5\n"
              "    Dim out As String = label\n"
              "    For i As Integer = 1 To n\n"
              "      If i Mod 3 = 0 Then\n"
              "        total = total + i * 2\n"
              "      ElseIf i Mod 5 = 0 Then\n"
              "        total = total - i\n"
              "      Else\n"
              "        ratio = ratio * 1.5 + i / 4\n"
              "      End If\n"
              "    Next\n"
              "    While total > 1000\n"
              "      total = total - 997\n"
              "    Wend\n"
              "    out = out + \":\" + Str(total) + \"/\" + Left(Str(ratio), 4)\n";
      written += 17;
      if (f > 0) {
        text += "    out = out + F" + std::to_string(module) + "_" + std::to_string(f - 1) + "(n - 1, \"x\")\n";
        written += 1;
      }
      text += "    Return out\n  End Function\n";
      written += 2;
    }
    text += "End Module\n";
    written += 1;
    ++module;
  }
  text += "Class App Inherits Application\n  Sub Open()\n    Trace(F0_1(3, \"go\"))\n    Quit\n  End Sub\nEnd Class\n";
  return text;
}

int countLines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

void compileSpeed() {
  for (int wanted : {5000, 50000}) {
    std::string program = generatedProgram(wanted);
    int lines = countLines(program);
    double best = 1e9;
    size_t imageBytes = 0;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
      double start = now();
      kova::compiler::Compilation compiled = kova::compiler::compile({{"generated.kvb", program}});
      best = std::min(best, now() - start);
      ok = compiled.ok;
      if (!ok) {
        std::printf("generated program does not compile:\n%s\n", compiled.errorText.c_str());
        return;
      }
      imageBytes = compiled.image.code.size() + compiled.image.data.size();
    }
    std::printf("compile %6d lines: %8.1f ms  %9.0f lines/s  image %zu bytes\n", lines, best * 1000, lines / best,
                imageBytes);
  }
}

// ---------------------------------------------------------------- compiled code

struct Workload {
  const char* name;
  std::string source;                       // the body of Open and any declarations before the App class
  std::function<std::string()> native;      // the same work; its traced result
};

const char* appTail = "    Quit\n  End Sub\nEnd Class\n";

// `call` is the expression whose value is the result.
std::string program(const std::string& declarations, const std::string& call) {
  return declarations +
         "Class App Inherits Application\n  Sub Open()\n    Dim start As Double = Microseconds\n"
         "    Dim result As Integer = " + call + "\n    Dim took As Integer = (Microseconds - start) / 1000\n"
         "    Trace(Str(result))\n    Trace(Str(took))\n" + appTail;
}

// Runs a compiled program; the time it traced in seconds, or a negative
// number when it did not compile or run. `trace` receives its result line.
double runCompiled(const std::string& source, const std::string& tag, std::string& trace) {
  kova::compiler::Compilation compiled = kova::compiler::compile({{tag + ".kvb", source}});
  if (!compiled.ok) {
    trace = compiled.errorText;
    return -1;
  }
  std::string directory = kova::test::makeTempDirectory(tag);
  std::string exe = directory + "\\app.exe";
  kit::packageExecutable(compiled.image, kova::test::enginePath(), exe);
  kova::test::EngineRun run = kova::test::runEngine(exe, directory, "", IDOK, 600000);
  std::string text = readText(directory + "\\trace.log");
  size_t end = text.find_first_of("\r\n");
  trace = text.substr(0, end);
  if (run.timedOut || !run.dialogs.empty() || end == std::string::npos) return -1;
  return std::atof(text.c_str() + end + 1) / 1000.0;
}

double best(const std::function<double()>& once, int rounds = 3) {
  double fastest = 1e9;
  for (int i = 0; i < rounds; ++i) fastest = std::min(fastest, once());
  return fastest;
}

// The native side reads its sizes through a volatile, so the C++ compiler
// cannot fold the work away. Results stay below 1,000,000, which Str
// writes without an exponent.
volatile int32_t sizeSource = 0;
int32_t sized(int32_t n) { return n + sizeSource; }

std::vector<Workload> workloads() {
  std::vector<Workload> list;
  list.push_back(
      {"loops (20,000,000 iterations of integer arithmetic)",
       program("Module Work\n  Function Loops(n As Integer) As Integer\n    Dim total As Integer = 0\n"
               "    For i As Integer = 1 To n\n      total = (total + (i Mod 7) * 3 + i) Mod 1000003\n    Next\n"
               "    Return total\n  End Function\nEnd Module\n",
               "Loops(20000000)"),
       [] {
         int32_t total = 0, n = sized(20000000);
         for (int32_t i = 1; i <= n; ++i) total = (total + (i % 7) * 3 + i) % 1000003;
         return std::to_string(total);
       }});
  list.push_back(
      {"string building (200 strings of 100,000 appends of 10 bytes)",
       program("Module Work\n  Function Build(rounds As Integer, n As Integer) As Integer\n"
               "    Dim total As Integer = 0\n    For r As Integer = 1 To rounds\n      Dim s As String\n"
               "      For i As Integer = 1 To n\n        s &= \"0123456789\"\n      Next\n"
               "      total = total + Len(s) \\ 10\n      s = \"\"\n    Next\n"
               "    Return total \\ 100\n  End Function\nEnd Module\n",
               "Build(200, 100000)"),
       [] {
         int32_t rounds = sized(200), n = sized(100000), total = 0;
         for (int32_t r = 1; r <= rounds; ++r) {
           std::string s;
           for (int32_t i = 1; i <= n; ++i) s += "0123456789";
           total += int32_t(s.size() / 10);
         }
         return std::to_string(total / 100);
       }});
  list.push_back(
      {"object creation (10,000,000 objects)",
       program("Class Point\n  Dim x As Integer\n  Dim y As Integer\n"
               "  Sub Constructor(px As Integer, py As Integer)\n    x = px\n    y = py\n  End Sub\nEnd Class\n"
               "Module Work\n  Function Make(n As Integer) As Integer\n    Dim total As Integer = 0\n"
               "    For i As Integer = 1 To n\n      Dim p As Point = New Point(i, 2)\n"
               "      total = (total + p.x * p.y) Mod 1000003\n    Next\n"
               "    Return total\n  End Function\nEnd Module\n",
               "Make(10000000)"),
       [] {
         struct Point {
           int32_t x, y;
         };
         int32_t total = 0, n = sized(10000000);
         for (int32_t i = 1; i <= n; ++i) {
           auto p = std::make_shared<Point>(Point{i, 2});
           total = (total + p->x * p->y) % 1000003;
         }
         return std::to_string(total);
       }});
  list.push_back(
      {"array sort (10,000,000 integers)",
       program("Module Work\n  Function SortAll(n As Integer) As Integer\n    Dim a(n - 1) As Integer\n"
               "    Dim seed As Integer = 12345\n    For i As Integer = 0 To n - 1\n"
               "      seed = (seed * 1103 + 12345) Mod 1000003\n      a(i) = seed\n    Next\n"
               "    a.Sort\n    Return (a(0) + a(n \\ 2) + a(n - 1)) Mod 1000000\n  End Function\nEnd Module\n",
               "SortAll(10000000)"),
       [] {
         int32_t n = sized(10000000), seed = 12345;
         std::vector<int32_t> a(static_cast<size_t>(n));
         for (int32_t i = 0; i < n; ++i) a[size_t(i)] = seed = int32_t((int64_t(seed) * 1103 + 12345) % 1000003);
         std::sort(a.begin(), a.end());
         return std::to_string((a[0] + a[size_t(n / 2)] + a[size_t(n - 1)]) % 1000000);
       }});
  list.push_back(
      {"collection lookups (100,000 keys, 5,000,000 lookups)",
       program("Class Box\n  Dim value As Integer\n  Sub Constructor(v As Integer)\n    value = v\n  End Sub\nEnd Class\n"
               "Module Work\n  Function Lookups(keys As Integer, n As Integer) As Integer\n"
               "    Dim c As Collection = New Collection\n    For i As Integer = 1 To keys\n"
               "      c.Add(New Box(i), \"k\" + Str(i))\n    Next\n    Dim total As Integer = 0\n"
               "    For j As Integer = 1 To n\n      total = (total + Box(c.Item(\"k\" + Str(j Mod keys + 1))).value) Mod 1000003\n"
               "    Next\n    Return total\n  End Function\nEnd Module\n",
               "Lookups(100000, 5000000)"),
       [] {
         int32_t keys = sized(100000), n = sized(5000000), total = 0;
         std::unordered_map<std::string, std::unique_ptr<int32_t>> c;
         for (int32_t i = 1; i <= keys; ++i) c["k" + std::to_string(i)] = std::make_unique<int32_t>(i);
         for (int32_t j = 1; j <= n; ++j) total = (total + *c["k" + std::to_string(j % keys + 1)]) % 1000003;
         return std::to_string(total);
       }});
  return list;
}

void compiledCode() {
  for (const Workload& work : workloads()) {
    std::string compiledTrace, nativeResult;
    double compiled = best([&] { return runCompiled(work.source, "bench_work", compiledTrace); });
    double native = best([&] {
      double start = now();
      nativeResult = work.native();
      return now() - start;
    });
    if (compiled < 0) {
      std::printf("%-52s not run: %s\n", work.name, compiledTrace.c_str());
      continue;
    }
    std::string differ = compiledTrace == nativeResult ? "" : "  RESULTS DIFFER: " + compiledTrace + " vs " + nativeResult;
    std::printf("%-52s compiled %7.0f ms  native %7.1f ms  ratio %6.2f%s\n", work.name, compiled * 1000,
                native * 1000, native > 0 ? compiled / native : 0.0, differ.c_str());
  }
}

}  // namespace

int main() {
  std::printf("compiler: lines per second, and compiled code against the same work in C++ (-O2)\n");
  compileSpeed();
  compiledCode();
  return 0;
}
