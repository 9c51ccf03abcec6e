// For tests: a folder of the test's own under the system's temporary folder, made under a name
// that no other folder has (created exclusively, as mkdtemp does, so that two runs of a test on
// one machine never share or remove each other's files) and removed with everything in it at
// the end. Portable: the Windows build's tests use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace radioprog {

class ScratchFolder {
 public:
  // `prefix` starts the folder's name, so that a folder left by a crashed test names its test.
  explicit ScratchFolder(const std::string& prefix = "radioprog_test") {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[17];
      std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
      const fs::path candidate = base / (prefix + "_" + suffix);
      std::error_code error;
      if (fs::create_directory(candidate, error)) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
        path_ = candidate;
        return;
      }
      if (error)
        throw std::runtime_error("cannot make " + candidate.string() + ": " + error.message());
    }
    throw std::runtime_error("cannot make a scratch folder under " + base.string());
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace radioprog
