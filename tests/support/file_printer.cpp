// The file printer: a Letter page printable from a quarter inch left and
// half an inch top, described by a PPD file in the system's driver folder;
// the printer is removed again (and any left by a run that did not finish
// is replaced) so the default printer never outlives the test.
#include "tests/support/file_printer.h"

#include <windows.h>
#include <winspool.h>

#include <vector>

#include "tests/support/driver.h"

namespace kova::test {
namespace {

// This one name is used to add the printer, to make it the default, and to open it for deletion.
constexpr char printerName[] = "kova-app-file";
constexpr char driverName[] = "Wine PostScript Driver";
constexpr char descriptionFile[] = "kovaapp.ppd";

// A Letter page is 612 by 792 points. The imageable area 18 36 594 756 leaves 18/72 = 0.25 inch at
// the left and 792 − 756 = 36 points = 0.5 inch at the top.
constexpr char printerDescription[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"KOVAAPP.PPD\"\n*Manufacturer: \"kova\"\n"
    "*Product: \"(kova file printer)\"\n*PSVersion: \"(3010) 0\"\n*ModelName: \"kova file printer\"\n"
    "*ShortNickName: \"kova file printer\"\n*NickName: \"kova file printer\"\n*ColorDevice: True\n"
    "*DefaultColorSpace: RGB\n*LanguageLevel: \"3\"\n*DefaultResolution: 300dpi\n"
    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n"
    "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*DefaultPageRegion: Letter\n*PageRegion Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*DefaultImageableArea: Letter\n*ImageableArea Letter/Letter: \"18 36 594 756\"\n"
    "*DefaultPaperDimension: Letter\n*PaperDimension Letter/Letter: \"612 792\"\n"
    "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n";

// Does nothing when no printer of this name can be opened. It runs before adding, to clear one a
// crashed run left behind, and again in the destructor.
void deletePrinter() {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(const_cast<char*>(printerName), &printer, &access)) return;
  DeletePrinter(printer);
  ClosePrinter(printer);
}

}  // namespace

FilePrinter::FilePrinter() {
  directory_ = makeTempDirectory("printer");
  output_ = directory_ + "\\out.ps";
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  // The −1 leaves the string's terminating zero out of the written file.
  writeFile(std::string(system) + "\\spool\\drivers\\w32x86\\3\\" + descriptionFile,
            std::vector<uint8_t>(printerDescription, printerDescription + sizeof printerDescription - 1));
  DRIVER_INFO_3A driver{};
  driver.cVersion = 3;
  driver.pName = const_cast<char*>(driverName);
  driver.pDriverPath = const_cast<char*>("wineps.drv");
  driver.pDataFile = const_cast<char*>(descriptionFile);
  driver.pConfigFile = const_cast<char*>("wineps.drv");
  // On failure the error is kept and construction stops early. The destructor still runs, and
  // deletePrinter then finds nothing to remove.
  if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&driver))) {
    error_ = "AddPrinterDriverA failed: " + std::to_string(GetLastError());
    return;
  }
  // A printer of the same name would make AddPrinterA fail, so any earlier one is removed first.
  deletePrinter();
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<char*>(printerName);
  // The port is the output file's path, so a job's PostScript lands in out.ps.
  info.pPortName = output_.data();
  info.pDriverName = const_cast<char*>(driverName);
  info.pPrintProcessor = const_cast<char*>("WinPrint");
  info.pDatatype = const_cast<char*>("RAW");
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (!printer) {
    error_ = "AddPrinterA failed: " + std::to_string(GetLastError());
    return;
  }
  ClosePrinter(printer);
  // Failing to make it the default only records the error; the printer stays installed until the
  // destructor.
  if (!SetDefaultPrinterA(printerName)) error_ = "SetDefaultPrinterA failed: " + std::to_string(GetLastError());
}

FilePrinter::~FilePrinter() {
  deletePrinter();
  // The printer goes first, then its output file, then the directory, which RemoveDirectoryA
  // deletes only if nothing else is left in it.
  DeleteFileA(output_.c_str());
  RemoveDirectoryA(directory_.c_str());
}

std::string FilePrinter::printed() const {
  // When no job has written the file yet, an empty string is returned instead of the exception
  // readFile would throw.
  if (GetFileAttributesA(output_.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
  std::string text;
  // Dropping every carriage return turns CRLF line ends into plain LF.
  for (uint8_t byte : readFile(output_))
    if (byte != '\r') text += char(byte);
  return text;
}

int FilePrinter::pagesIn(const std::string& document) {
  int pages = 0;
  // Each search restarts one character after the last hit, so every header counts: "%%Page: 1"
  // followed by "%%Page: 2" gives 2.
  for (size_t at = document.find("%%Page: "); at != std::string::npos; at = document.find("%%Page: ", at + 1)) ++pages;
  return pages;
}

}  // namespace kova::test
