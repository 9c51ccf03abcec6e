// The POSIX side of file_identity.hpp: the device and the inode.
#include <sys/stat.h>

#include "files/file_identity.hpp"

namespace radioprog {

namespace {

// An inode number is unique within one device, so both are needed.
FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identity_of_path(const std::string& path) {
  struct stat status {};
  // stat follows links, so a link and its target share an identity.
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_of(status);
}

std::optional<FileIdentity> identity_of_open_file(std::FILE* file) {
  struct stat status {};
  // Asking the descriptor, not a name, keeps the answer right after a rename.
  if (file == nullptr || ::fstat(::fileno(file), &status) != 0) return std::nullopt;
  return identity_of(status);
}

}  // namespace radioprog
