// File-type matching and dialog filters over the settings' file-type list.
// A type's extensions are one string, each with its leading dot, separated
// by ";"; a code is its first four characters, an empty code being "????".
#include "devices/file_types.h"

#include <vector>

#include "runtime/settings.h"
#include "values/case_folding.h"

namespace kova::devices {
namespace {

// A code keeps at most its first four characters; a shorter one stays as it is.
constexpr size_t codeLength = 4;
constexpr const char* anyCode = "????";
// Used only for a type with neither extensions nor a code, and only while no pattern has been
// collected for that name.
constexpr const char* everyFilePattern = "*.*";

std::string text(const values::String* s) {
  return std::string(values::stringCText(s), size_t(values::stringLength(s)));
}

// Keeps empty parts: "a;;b" gives "a", "", "b", and an empty list gives one empty part.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(';', start);
    parts.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Drops the empty parts, so ".txt;;.text;" gives ".txt" and ".text".
std::vector<std::string> extensionsOf(const runtime::FileType& type) {
  std::vector<std::string> extensions;
  for (std::string& extension : split(text(type.extensions)))
    if (!extension.empty()) extensions.push_back(std::move(extension));
  return extensions;
}

std::string codeOf(const values::String* code) {
  std::string full = text(code);
  return full.empty() ? anyCode : full.substr(0, codeLength);
}

// Compares after ASCII case folding, so "READ.TXT" ends with ".txt".
bool endsWithIgnoringCase(const std::string& name, const std::string& tail) {
  if (tail.size() > name.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (values::foldAscii(name[name.size() - tail.size() + i]) != values::foldAscii(tail[i])) return false;
  return true;
}

bool sameName(const std::string& a, const values::String* b) {
  return values::equalIgnoringAsciiCase(a.c_str(), values::stringCText(b));
}

}  // namespace

// Scores strictly greater replace the best, so the first type reaching the top score wins: for
// "a.TXT" with type A (no extensions) then B (".txt"), B wins with 2.
values::String* matchFileType(const std::string& fileName) {
  const runtime::FileType* best = nullptr;
  int bestScore = 0;
  for (const runtime::FileType& type : runtime::fileTypes()) {
    std::vector<std::string> extensions = extensionsOf(type);
    int score = 0;
    if (extensions.empty()) {
      score = 1;
    } else {
      for (const std::string& extension : extensions)
        if (endsWithIgnoringCase(fileName, extension)) score = 2;
    }
    if (score > bestScore) {
      best = &type;
      bestScore = score;
    }
  }
  if (!best) return nullptr;
  // The name is locked before it is handed to the caller.
  values::lockString(best->name);
  return best->name;
}

// Every type with that name is checked, not only the first.
bool fileTypeTakes(const std::string& typeName, const std::string& fileName) {
  for (const runtime::FileType& type : runtime::fileTypes()) {
    if (!sameName(typeName, type.name)) continue;
    std::vector<std::string> extensions = extensionsOf(type);
    if (extensions.empty()) return true;
    for (const std::string& extension : extensions)
      if (endsWithIgnoringCase(fileName, extension)) return true;
  }
  return false;
}

// For "Text;All", with Text having ".txt;.text" and All having no extensions and no code, this
// gives "Text" NUL "*.txt;*.text" NUL "All" NUL "*.*" NUL NUL, with the default extension "txt".
std::string dialogFilter(const std::string& typeNames, std::string* defaultExtension) {
  std::string filter;
  bool extensionFound = false;
  for (const std::string& name : split(typeNames)) {
    std::string patterns;
    for (const runtime::FileType& type : runtime::fileTypes()) {
      if (!sameName(name, type.name)) continue;
      std::vector<std::string> extensions = extensionsOf(type);
      if (extensions.empty() && codeOf(type.type) == anyCode && patterns.empty()) patterns = everyFilePattern;
      for (const std::string& extension : extensions) {
        if (!patterns.empty()) patterns += ';';
        patterns += '*' + extension;
        if (!extensionFound && defaultExtension) {
          *defaultExtension = extension[0] == '.' ? extension.substr(1) : extension;
          extensionFound = true;
        }
      }
    }
    // An entry with no pattern would end the whole filter at its empty
    // pattern string, hiding every entry after it: it is left out instead.
    if (patterns.empty() || name.empty()) continue;
    filter += name;
    filter += '\0';
    filter += patterns;
    filter += '\0';
  }
  // The extra NUL ends the list; an empty filter stays empty.
  if (!filter.empty()) filter += '\0';
  return filter;
}

}  // namespace kova::devices
