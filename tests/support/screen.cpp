// Screen captures written as 24-bit bitmap files; see screen.h.
#include "screen.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver.h"

namespace kova::test {

// The folder sits beside the program's folder; CreateDirectoryA's result is ignored, so a folder
// that already exists is simply reused.
std::string artefactsDirectory() {
  std::string dir = programDirectory() + "\\..\\artefacts";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

void keepScreen(const RECT& area, const std::string& name) {
  int32_t width = area.right - area.left, height = area.bottom - area.top;
  // An empty or inverted rectangle writes no file.
  if (width <= 0 || height <= 0) return;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  // The negative height makes the DIB top-down, so rows are stored in screen order, as the file
  // header then says too.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  SelectObject(memory, old);
  // Each 24-bit row is padded to a multiple of 4 bytes: for a width of 5, 15 bytes become 16.
  DWORD imageBytes = DWORD((width * 3 + 3) & ~3) * DWORD(height);
  DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  BITMAPFILEHEADER file{0x4D42, headers + imageBytes, 0, 0, headers};
  std::vector<uint8_t> bytes(headers + imageBytes);
  std::memcpy(bytes.data(), &file, sizeof file);
  std::memcpy(bytes.data() + sizeof file, &info.bmiHeader, sizeof(BITMAPINFOHEADER));
  // bits is null when CreateDIBSection failed; the pixel area then stays zero-filled, but the file
  // is still written.
  if (bits) std::memcpy(bytes.data() + headers, bits, imageBytes);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  writeFile(artefactsDirectory() + "\\" + name + ".bmp", bytes);
}

void keepScreen(const std::string& name) {
  keepScreen(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, name);
}

}  // namespace kova::test
