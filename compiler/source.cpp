// Error list of a compilation and its text form.
#include "compiler/source.h"

namespace kova::compiler {

void Diagnostics::error(Position at, std::string message) {
  // Once maxErrors entries are held, further errors are dropped without notice, so the list stops
  // at 50.
  if (list_.size() < maxErrors) list_.push_back({at, std::move(message)});
}

std::string Diagnostics::format(const std::vector<SourceFile>& files) const {
  std::string out;
  for (const Diagnostic& d : list_) {
    // A file index that is negative or past the end of `files` prints "?" as the name rather than
    // indexing out of range.
    const std::string name =
        d.at.file >= 0 && size_t(d.at.file) < files.size() ? files[d.at.file].name : "?";
    out += name + ":" + std::to_string(d.at.line) + ":" + std::to_string(d.at.column) +
           ": error: " + d.message + "\n";
  }
  return out;
}

}  // namespace kova::compiler
