// Which file a name or an open file is, as the system tells files apart: the device and the
// inode on POSIX, the volume serial number and the file id on Windows. Two names for one file
// (a link, "./f", "sub/../f") have one identity; a file put in place of another under the same
// name (a save through a temporary file) has a new one. The platform's calls live in
// file_identity_posix.cpp or file_identity_win32.cpp, chosen by the build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace radioprog {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names (a symbolic link followed); nothing when there is none.
std::optional<FileIdentity> identity_of_path(const std::string& path);

// The identity of the file `file` has open, whatever its name has become since.
std::optional<FileIdentity> identity_of_open_file(std::FILE* file);

// True when `a` and `b` are one file: the same identity when both exist, or, for a name that
// does not exist yet, the same place once "." and ".." and the links of the folders above are
// resolved.
bool same_file(const std::string& a, const std::string& b);

}  // namespace radioprog
