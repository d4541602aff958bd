// Windows path names as folder items read them. A path divides into a volume
// (up to and including the character after the first colon, "C:\", or the
// two leading backslashes of a network path), a directory (up to the last
// backslash) and a name (after it); a path with neither is all name.
// Application-relative names resolve against the application's own folder.
#pragma once
#include <windows.h>

#include <string>

namespace kova::devices {

constexpr char pathSeparator = '\\';

// The folder of the running executable, without a trailing backslash
// (kept as "C:\" for a drive root).
std::string applicationFolder();

// The number of leading characters that form the volume (0 when none).
size_t volumeLength(const std::string& path);
// The path without one trailing backslash ("C:\" becomes "C:").
std::string trimmedPath(const std::string& path);
// The last component of the trimmed path (the whole of it when it has no
// backslash).
std::string pathName(const std::string& path);
// The containing folder; false when the path has none (a volume, a network
// server, a bare name).
bool parentPath(const std::string& path, std::string& parent);
// path + backslash + name, without doubling a trailing backslash.
std::string childPath(const std::string& path, const std::string& name);

// A name the application gave, made into a full path: a drive or network
// path stays as it is, a leading backslash means the drive of the
// application's folder, anything else is taken inside that folder. False
// when the folder that would hold it does not exist (a network path must
// itself be an existing folder).
bool resolveApplicationPath(const std::string& given, std::string& resolved);

// Whether the path names an existing folder, a drive ("X:" or "X:\"), or a
// name with wildcard characters (* ? < > ", which no file-system query
// should expand).
bool isExistingFolder(const std::string& path);
bool isDrivePath(const std::string& path);
bool hasWildcards(const std::string& path);
// The directory entry the path names, as FindFirstFileA reports it (a
// trailing backslash ignored); false when there is none, for drive roots
// and for names with wildcards.
bool findFileEntry(const std::string& path, WIN32_FIND_DATAA& entry);

}  // namespace kova::devices
