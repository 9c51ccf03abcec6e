// SHA-256 (FIPS 180-4): the digest the shop log keeps of a Personality file before and after a
// job, so that a record says which bytes were loaded or saved. No library in the build's
// dependencies computes it (SQLite does not), hence this small one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace radioprog {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of a message given in pieces: update() as often as needed, then digest() once.
class Sha256 {
 public:
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given; the object is then spent.
  Sha256Digest digest();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t block_used_ = 0;
  std::uint64_t message_bytes_ = 0;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// 64 lower-case hex digits, as sha256sum prints them.
std::string digest_hex(const Sha256Digest& digest);

// The digest of the regular file at `path`, in hex; nothing when there is no such file or it
// cannot be read (a FIFO or a device is never opened).
std::optional<std::string> file_sha256_hex(const std::filesystem::path& path);

}  // namespace radioprog
