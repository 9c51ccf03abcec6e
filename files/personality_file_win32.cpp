// The Windows side of personality_file.hpp: the atomic save and the flush to disk. The save
// writes a temporary file in the same folder, flushes it to disk with FlushFileBuffers, then
// puts it in place of the target with MoveFileExW(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH). Names are UTF-8 text and reach the system as wide text, so names in
// any language work.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>

#include "files/personality_file.hpp"
#include "system/console_cleanup.hpp"
#include "system/program_platform.hpp"
#include "system/wide_text.hpp"

namespace radioprog {

namespace {

OutputResult failure(OutputStatus status, std::string reason) {
  return {status, std::move(reason)};
}

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

bool ends_with_separator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The folder the file goes into: "." for a bare name.
std::filesystem::path directory_of(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The hidden temporary file's name for a save of `base`: "." + the first 64 characters of the
// name + "." + 16 lower-case hex digits + ".tmp".
constexpr std::size_t temporary_base_limit = 64;
constexpr std::size_t temporary_token_digits = 16;

std::wstring temporary_name_prefix(const std::wstring& base) {
  return L"." + base.substr(0, temporary_base_limit) + L".";
}

bool is_temporary_name_of(const std::wstring& name, const std::wstring& base) {
  const std::wstring prefix = temporary_name_prefix(base);
  const std::wstring suffix = L".tmp";
  if (name.size() != prefix.size() + temporary_token_digits + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + temporary_token_digits; ++i) {
    const wchar_t c = name[i];
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

// Removes what saves of `base` that were ended before their move left behind in `directory`:
// files of the temporary files' naming that no process has open. A save keeps its temporary
// file open, sharing only its deletion, so opening it without sharing fails while a save runs;
// an open that succeeds deletes the file when it is closed.
void remove_leftover_temporaries(const std::filesystem::path& directory, const std::wstring& base) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (!is_temporary_name_of(entry.path().filename().wstring(), base)) continue;
    if (!entry.is_regular_file(error)) continue;
    const HANDLE handle =
        CreateFileW(entry.path().c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

// Removes the temporary file unless it was put in place, and closes it if still open; also on
// Ctrl-C, when the handler deletes it (it is opened with FILE_SHARE_DELETE for that).
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty() && !kept_) DeleteFileW(path_.c_str());
  }

  // Creates a file of a name no one can guess in `directory`; false with the error set.
  bool create(const std::filesystem::path& directory, const std::wstring& base) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned long long token = 0;
      try {
        token = std::uniform_int_distribution<unsigned long long>()(random);
      } catch (const std::exception&) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
      }
      wchar_t suffix[17];
      std::swprintf(suffix, 17, L"%016llx", token);
      // Keep the name well inside the usual 255-character limit.
      const std::filesystem::path candidate =
          directory / (temporary_name_prefix(base) + suffix + L".tmp");
      const HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        handle_ = handle;
        path_ = candidate.wstring();
        const std::wstring to_remove = path_;
        cleanup_.emplace([to_remove] { DeleteFileW(to_remove.c_str()); });
        return true;
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }

  HANDLE handle() const { return handle_; }
  const std::wstring& path() const { return path_; }

  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

  void keep() { kept_ = true; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
  bool kept_ = false;
  std::optional<InterruptCleanup> cleanup_;
};

bool write_all(HANDLE handle, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (WriteFile(handle, data, chunk, &written, nullptr) == 0) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

std::string last_error_text() {
  return system_error_text(GetLastError());
}

}  // namespace

OutputResult can_write_output(const std::string& path) {
  if (path.empty()) return failure(OutputStatus::no_name, "no file name given");
  if (ends_with_separator(path)) {
    return failure(OutputStatus::target_is_directory, quoted(path) + " names a directory");
  }
  const std::filesystem::path target = path_from_utf8(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return failure(OutputStatus::target_is_directory, quoted(path) + " is a directory");
  }
  // A device (NUL, CON, COM1) or a FIFO (which Wine shows as no file at all) is no file to
  // replace.
  if (const auto kind = special_file_kind(target)) {
    return failure(OutputStatus::target_not_regular,
                   quoted(path) + " is " + *kind +
                       ", not a regular file; a Personality file is only saved as a file");
  }

  const std::filesystem::path directory = directory_of(target);
  const std::string directory_text = utf8_from_wide(directory.wstring());
  const DWORD directory_attributes = GetFileAttributesW(directory.c_str());
  if (directory_attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return failure(OutputStatus::directory_missing,
                     "directory " + quoted(directory_text) + " does not exist");
    }
    return failure(
        OutputStatus::directory_not_writable,
        "directory " + quoted(directory_text) + " cannot be reached: " + system_error_text(error));
  }
  if ((directory_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return failure(OutputStatus::not_a_directory, quoted(directory_text) + " is not a directory");
  }
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return failure(OutputStatus::target_not_writable, quoted(path) + " is read-only");
  }
  return {};
}

bool sync_file_to_disk(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0) return true;
  errno = EIO;
  return false;
}

namespace {

OutputResult save_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                       bool replace) {
  if (OutputResult check = can_write_output(path); !check.ok()) return check;

  const std::filesystem::path target = path_from_utf8(path);
  if (!replace && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return failure(OutputStatus::target_exists, quoted(path) + " already exists");
  }
  const std::filesystem::path directory = directory_of(target);
  remove_leftover_temporaries(directory, target.filename().wstring());
  TemporaryFile temporary;
  if (!temporary.create(directory, target.filename().wstring())) {
    return failure(OutputStatus::write_failed, "cannot create a temporary file in " +
                                                   quoted(utf8_from_wide(directory.wstring())) +
                                                   ": " + last_error_text());
  }
  if (!write_all(temporary.handle(), data, size)) {
    return failure(OutputStatus::write_failed,
                   "writing " + quoted(path) + " failed: " + last_error_text());
  }
  if (FlushFileBuffers(temporary.handle()) == 0) {
    return failure(OutputStatus::write_failed,
                   "writing " + quoted(path) + " to disk failed: " + last_error_text());
  }
  if (!temporary.close()) {
    return failure(OutputStatus::write_failed,
                   "closing " + quoted(path) + " failed: " + last_error_text());
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(temporary.path().c_str(), target.c_str(), flags) == 0) {
    const DWORD error = GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return failure(OutputStatus::target_exists, quoted(path) + " already exists");
    }
    return failure(OutputStatus::write_failed,
                   "cannot put the new " + quoted(path) + " in place: " + system_error_text(error));
  }
  temporary.keep();
  return {};
}

}  // namespace

OutputResult save_file_atomically(const std::string& path, const std::uint8_t* data,
                                  std::size_t size) {
  return save_file(path, data, size, true);
}

OutputResult save_new_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  return save_file(path, data, size, false);
}

}  // namespace radioprog
