/*
 * Computes SHA-256 over bytes that arrive in pieces of any size, and offers it for a memory block
 * and for a file. Input is cut into blocks of 64 bytes, each mixed into state_ by compress; block_
 * holds the unfinished rest between calls of update. The digest step pads that rest, so it changes
 * the state and no more input may follow it.
 */
#include "shoplog/sha256.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "system/program_platform.hpp"

namespace radioprog {

namespace {

constexpr std::array<std::uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31, since a shift by 32 bits is undefined for this type.
constexpr std::uint32_t rotate_right(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

}  // namespace

// Reads exactly 64 bytes from `block`. Additions wrap modulo 2^32, as unsigned arithmetic does and
// the algorithm needs.
void Sha256::compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  // Bytes are joined high byte first whatever the machine's own order: 61 62 63 80 in hex becomes
  // 0x61626380.
  for (std::size_t t = 0; t < 16; ++t) {
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  }
  for (std::size_t t = 16; t < 64; ++t) {
    const std::uint32_t s0 =
        rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 =
        rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  // These are copies, so state_ keeps its old values until they are added at the end.
  auto [a, b, c, d, e, f, g, h] = state_;
  for (std::size_t t = 0; t < 64; ++t) {
    const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + sum1 + choose + round_constants[t] + w[t];
    const std::uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = sum0 + majority;
    // Each variable takes its neighbour's old value, so the order from h up to a matters;
    // reversed, one value would spread through all.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> worked{a, b, c, d, e, f, g, h};
  for (std::size_t i = 0; i < 8; ++i)
    state_[i] += worked[i];
}

// After each call block_used_ is below 64, because a full block is compressed at once. An empty
// span changes nothing.
void Sha256::update(std::span<const std::uint8_t> bytes) {
  message_bytes_ += bytes.size();
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Whole blocks are hashed straight from the input, but only when no earlier bytes wait in
    // block_, which must go first.
    if (block_used_ == 0 && bytes.size() - at >= block_.size()) {
      compress(bytes.data() + at);
      at += block_.size();
      continue;
    }
    // With 60 bytes waiting and 10 new ones, 4 complete the block and the other 6 start the next.
    const std::size_t take = std::min(block_.size() - block_used_, bytes.size() - at);
    std::copy_n(bytes.data() + at, take, block_.data() + block_used_);
    block_used_ += take;
    at += take;
    if (block_used_ == block_.size()) {
      compress(block_.data());
      block_used_ = 0;
    }
  }
}

Sha256Digest Sha256::digest() {
  // The padding: a one bit, zeros up to 56 bytes of the last block, the length in bits.
  const std::uint64_t message_bits = message_bytes_ * 8;
  // There is always room for this byte, as update leaves no full block behind.
  block_[block_used_++] = 0x80;
  // The length needs the last 8 bytes. A rest of 55 bytes becomes 56 and still fits; a rest of 56
  // becomes 57, so this block is filled with zeros and the length goes into another.
  if (block_used_ > 56) {
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(block_used_), block_.end(), 0);
    compress(block_.data());
    block_used_ = 0;
  }
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(block_used_), block_.begin() + 56, 0);
  // The length is stored high byte first: for 3 bytes it is 24 bits, and only the last byte of the
  // block is not zero.
  for (std::size_t i = 0; i < 8; ++i)
    block_[56 + i] = static_cast<std::uint8_t>(message_bits >> (56 - 8 * i));
  compress(block_.data());
  Sha256Digest out{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.digest();
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
  std::error_code error;
  // Any error in looking at the path also ends here, because the call then returns false.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_file(path, "rb"), std::fclose);
  if (!file) return std::nullopt;
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    hash.update(std::span(buffer.data(), got));
    // A short read means the end or an error. A file of exactly 65536 bytes takes a second read
    // that gives nothing.
    if (got < buffer.size()) break;
  }
  // Without this test a read error would pass for the end of the file, and the digest of a part
  // would be returned.
  if (std::ferror(file.get()) != 0) return std::nullopt;
  return digest_hex(hash.digest());
}

}  // namespace radioprog
