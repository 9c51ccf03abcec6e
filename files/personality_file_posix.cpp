// The POSIX side of personality_file.hpp: the atomic save and the flush to disk.
#include "files/personality_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "system/program_platform.hpp"

namespace radioprog {

namespace {

OutputResult failure(OutputStatus status, std::string message) {
  return {status, std::move(message)};
}

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

std::string error_text(int error) {
  return std::strerror(error);
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// How many symbolic links are followed before the name is taken as a loop (the kernel's own
// limit).
constexpr int longest_link_chain = 40;

// The path of the file a name finally refers to, symbolic links followed: the existing file, or
// for a dangling link the file it points to, which the save then creates (as a shell's
// redirection does). Empty when the links loop.
std::string resolved_target(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < longest_link_chain; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      char buffer[PATH_MAX];
      if (::realpath(current.c_str(), buffer) != nullptr) return buffer;
      return current;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), link, sizeof link);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof link) return current;
    const std::string target(link, static_cast<std::size_t>(n));
    current = target.front() == '/' ? target : directory_of(current) + "/" + target;
  }
  return "";
}

std::string file_name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 64 bits from the system's source of randomness; false with errno set when it has none.
bool random_token(unsigned long long& token) {
  try {
    std::random_device random;
    token = std::uniform_int_distribution<unsigned long long>()(random);
    return true;
  } catch (const std::exception&) {
    errno = EIO;
    return false;
  }
}

// The hidden temporary file's name for a save of `base`: "." + the first 64 bytes of the name +
// "." + 16 lower-case hex digits.
constexpr std::size_t temporary_base_limit = 64;
constexpr std::size_t temporary_token_digits = 16;

std::string temporary_name_prefix(const std::string& base) {
  return "." + base.substr(0, temporary_base_limit) + ".";
}

bool is_temporary_name_of(const std::string& name, const std::string& base) {
  const std::string prefix = temporary_name_prefix(base);
  if (name.size() != prefix.size() + temporary_token_digits) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes what saves of `base` that were killed left behind in `directory`: regular files of
// the temporary files' naming that no save holds. A save holds its temporary file locked for as
// long as it writes it, so one that is running at the same time keeps its file.
void remove_leftover_temporaries(const std::string& directory, const std::string& base) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!is_temporary_name_of(name, base)) continue;
    const std::string leftover = directory == "/" ? "/" + name : directory + "/" + name;
    const int fd = ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(leftover.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// Removes the temporary file unless it was renamed into place, and closes it if still open.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !kept_) ::unlink(path_.c_str());
  }

  // Creates a file of a name no one can guess in `directory`; false with errno set on failure.
  bool create(const std::string& directory, const std::string& base) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned long long token = 0;
      if (!random_token(token)) return false;
      char suffix[17];
      std::snprintf(suffix, sizeof suffix, "%016llx", token);
      // Keep the name well inside the usual 255-byte limit.
      const std::string name = temporary_name_prefix(base) + suffix;
      const std::string candidate = directory == "/" ? "/" + name : directory + "/" + name;
      // 0666: the umask applies as to any newly created file.
      const int fd =
          ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        path_ = candidate;
        // Held for as long as the save writes it: a later save's clean-up leaves it alone.
        ::flock(fd, LOCK_EX);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Closes the file; false with errno set when the close reports an error.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  void keep() { kept_ = true; }

 private:
  int fd_ = -1;
  std::string path_;
  bool kept_ = false;
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; the new file is already in place, so a failure here is not
// reported.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

OutputResult can_write_output(const std::string& path) {
  if (path.empty()) return failure(OutputStatus::no_name, "no file name given");
  if (path.back() == '/') {
    return failure(OutputStatus::target_is_directory, quoted(path) + " names a directory");
  }

  const std::string target = resolved_target(path);
  if (target.empty()) {
    return failure(OutputStatus::target_not_regular, quoted(path) + " is a loop of symbolic links");
  }
  // Only looked at, never opened: opening a FIFO could wait for ever.
  struct stat target_status {};
  const bool exists = ::stat(target.c_str(), &target_status) == 0;
  if (exists && S_ISDIR(target_status.st_mode)) {
    return failure(OutputStatus::target_is_directory, quoted(path) + " is a directory");
  }
  if (const auto kind = exists ? special_file_kind(target) : std::nullopt) {
    return failure(OutputStatus::target_not_regular,
                   quoted(path) + " is " + *kind +
                       ", not a regular file; a Personality file is only saved as a file");
  }

  const std::string directory = directory_of(target);
  struct stat directory_status {};
  if (::stat(directory.c_str(), &directory_status) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      return failure(OutputStatus::directory_missing,
                     "directory " + quoted(directory) + " does not exist");
    }
    if (error == ENOTDIR) {
      return failure(OutputStatus::not_a_directory,
                     "a part of " + quoted(directory) + " is not a directory");
    }
    return failure(OutputStatus::directory_not_writable,
                   "directory " + quoted(directory) + " cannot be reached: " + error_text(error));
  }
  if (!S_ISDIR(directory_status.st_mode)) {
    return failure(OutputStatus::not_a_directory, quoted(directory) + " is not a directory");
  }
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    return failure(OutputStatus::directory_not_writable,
                   "directory " + quoted(directory) + " is not writable: " + error_text(errno));
  }
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    return failure(OutputStatus::target_not_writable,
                   quoted(path) + " is not writable: " + error_text(errno));
  }
  return {};
}

bool sync_file_to_disk(std::FILE* file) {
  return ::fsync(::fileno(file)) == 0;
}

namespace {

// Puts the complete temporary file in place under `target` without replacing a file of that
// name: a hard link made only where the name is free, then the temporary name removed (by the
// temporary file's own clean-up). A file system without hard links gets a rename after a look
// at the name, which another program could still beat.
OutputResult put_in_place_as_new(TemporaryFile& temporary, const std::string& path,
                                 const std::string& target) {
  if (::link(temporary.path().c_str(), target.c_str()) == 0) return {};
  const int error = errno;
  if (error == EEXIST) {
    return failure(OutputStatus::target_exists, quoted(path) + " already exists");
  }
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) {
    return failure(OutputStatus::write_failed,
                   "cannot put the new " + quoted(path) + " in place: " + error_text(error));
  }
  struct stat status {};
  if (::lstat(target.c_str(), &status) == 0) {
    return failure(OutputStatus::target_exists, quoted(path) + " already exists");
  }
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return failure(OutputStatus::write_failed,
                   "cannot put the new " + quoted(path) + " in place: " + error_text(errno));
  }
  temporary.keep();
  return {};
}

// True when the name itself is an entry of its folder: a file, a folder, a device, or a
// symbolic link, dangling or not (a save that never replaces a file must not follow a link out
// of the folder it is given, nor create the file a dangling link points to).
bool name_taken(const std::string& path) {
  struct stat status {};
  return !path.empty() && path.back() != '/' && ::lstat(path.c_str(), &status) == 0;
}

OutputResult save_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                       bool replace) {
  if (!replace && name_taken(path)) {
    return failure(OutputStatus::target_exists, quoted(path) + " already exists");
  }
  if (OutputResult check = can_write_output(path); !check.ok()) return check;

  // A new file goes under the name itself (it is no link: see above); a replaced one where its
  // links lead.
  const std::string target = replace ? resolved_target(path) : path;
  const std::string directory = directory_of(target);
  struct stat target_status {};
  const bool exists = ::stat(target.c_str(), &target_status) == 0;

  remove_leftover_temporaries(directory, file_name_of(target));
  TemporaryFile temporary;
  if (!temporary.create(directory, file_name_of(target))) {
    return failure(OutputStatus::write_failed, "cannot create a temporary file in " +
                                                   quoted(directory) + ": " + error_text(errno));
  }
  if (exists && !replace) {
    return failure(OutputStatus::target_exists, quoted(path) + " already exists");
  }
  if (exists) {
    // Keep the replaced file's owner and group where we may (only root may give a file away;
    // a member may still set the group), then its permission bits, which a chown may clear.
    if (::fchown(temporary.fd(), target_status.st_uid, target_status.st_gid) != 0) {
      [[maybe_unused]] const int ignored =
          ::fchown(temporary.fd(), static_cast<uid_t>(-1), target_status.st_gid);
    }
    if (::fchmod(temporary.fd(), target_status.st_mode & 07777) != 0) {
      return failure(OutputStatus::write_failed, "cannot give the new " + quoted(path) +
                                                     " the old file's mode: " + error_text(errno));
    }
  }

  if (!write_all(temporary.fd(), data, size)) {
    return failure(OutputStatus::write_failed,
                   "writing " + quoted(path) + " failed: " + error_text(errno));
  }
  if (::fsync(temporary.fd()) != 0) {
    return failure(OutputStatus::write_failed,
                   "writing " + quoted(path) + " to disk failed: " + error_text(errno));
  }
  if (!temporary.close()) {
    return failure(OutputStatus::write_failed,
                   "closing " + quoted(path) + " failed: " + error_text(errno));
  }
  if (!replace) {
    OutputResult placed = put_in_place_as_new(temporary, path, target);
    if (placed.ok()) sync_directory(directory);
    return placed;
  }
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return failure(OutputStatus::write_failed,
                   "cannot put the new " + quoted(path) + " in place: " + error_text(errno));
  }
  temporary.keep();
  sync_directory(directory);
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
