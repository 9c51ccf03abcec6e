#include "files/file_identity.hpp"

#include <filesystem>
#include <system_error>

#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// The place a name stands for, with the folders that exist resolved and the rest as written.
std::filesystem::path place_of(const std::string& path) {
  const std::filesystem::path name = path_from_utf8(path);
  std::error_code error;
  std::filesystem::path place = std::filesystem::weakly_canonical(name, error);
  if (error) place = std::filesystem::absolute(name, error).lexically_normal();
  return place;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const auto identity_a = identity_of_path(a);
  const auto identity_b = identity_of_path(b);
  if (identity_a && identity_b) return *identity_a == *identity_b;
  if (identity_a || identity_b) return false;
  return place_of(a) == place_of(b);
}

}  // namespace radioprog
