// A PostScript printer whose port is a file, installed as the default
// printer for the object's life (through Wine's PostScript driver), so that
// a program's printing can be read back: what the printer wrote, and its
// pages. Tests that use it hold the "printers" resource lock.
#pragma once
#include <string>

namespace kova::test {

class FilePrinter {
 public:
  FilePrinter();
  ~FilePrinter();
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  // What went wrong while installing it; empty when it is ready.
  const std::string& error() const { return error_; }
  // The document written so far, with plain line ends; empty before one ended.
  std::string printed() const;
  // The "%%Page: " headers in a PostScript document.
  static int pagesIn(const std::string& document);

 private:
  std::string directory_, output_, error_;
};

}  // namespace kova::test
