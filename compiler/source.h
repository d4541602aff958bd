// Source text and positions: the files of a project, 1-based line and column
// positions into them, and the list of errors found while compiling. An error
// always names a file, a line and a column; the compiler writes no image once
// the list holds one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kova::compiler {

struct SourceFile {
  std::string name;   // as given on the command line
  std::string text;
};

struct Position {
  int32_t file = 0;     // index into the project's files
  int32_t line = 1;
  int32_t column = 1;
};

struct Diagnostic {
  Position at;
  std::string message;
};

class Diagnostics {
 public:
  // More errors than this are dropped (a garbage file would give one per token).
  static constexpr size_t maxErrors = 50;
  void error(Position at, std::string message);
  bool any() const { return !list_.empty(); }
  const std::vector<Diagnostic>& list() const { return list_; }
  // "file:line:column: error: message", one per line.
  std::string format(const std::vector<SourceFile>& files) const;

 private:
  std::vector<Diagnostic> list_;
};

}  // namespace kova::compiler
