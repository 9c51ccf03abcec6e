// The Windows side of file_identity.hpp: the volume serial number and the file id that
// GetFileInformationByHandle gives.
#include <io.h>
#include <windows.h>

#include "files/file_identity.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &information) == 0) {
    return std::nullopt;
  }
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identity_of_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // No access asked for, every sharing allowed: a file another program has open is still seen.
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
  const HANDLE handle = CreateFileW(path_from_utf8(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = identity_of_handle(handle);
  CloseHandle(handle);
  return identity;
}

std::optional<FileIdentity> identity_of_open_file(std::FILE* file) {
  if (file == nullptr) return std::nullopt;
  return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

}  // namespace radioprog
