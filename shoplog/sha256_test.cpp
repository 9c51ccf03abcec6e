/*
 * Checks the SHA-256 code against known digests, against itself when a message arrives in pieces,
 * and on files. The helpers bytes_of and hex_of turn a text into the hex digest that the tests
 * compare.
 */
#include "shoplog/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

// The span only borrows the text, which must outlive its use.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hex_of(const std::string& text) {
  return digest_hex(sha256(bytes_of(text)));
}

// The FIPS 180-4 examples, and messages whose padding falls on each side of a block's end
// (55 bytes still fit the length in their block, 56 do not).
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block, while 56 needs
  // another. 119 is 64 + 55, the same edge one block later.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'q'), "85528b5baff5639cb8e7daca79d085ac29ac0978e873ed7527158616b2b6c379"},
      {std::string(56, 'q'), "f8ce2f8d6990c639668fe404262f35ed72d8bb145ad6bae786af7284447386df"},
      {std::string(63, 'q'), "9b49777003a4143d8c3f4d3002eb631c6bda8b030a3ccc87f8a21d5f61c89e87"},
      {std::string(64, 'q'), "ee8e658590c9a5e119400a774415a01db104de1ee6e2c29ec69aa73ef46544d2"},
      {std::string(119, 'q'), "c8bc8a6e9626586bb888ad131d44ed2bd37fc608e902904ade3c566c4208e6ca"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_of(c.message), c.digest) << c.message.size() << " bytes";
  }
}

// A message given in two pieces, split at every place, has the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  // The factor 7 is odd, so the 200 byte values all differ modulo 256, and a byte lost or moved at
  // a split changes the message.
  for (int i = 0; i < 200; ++i)
    message += static_cast<char>(i * 7 + 3);
  const std::string whole = hex_of(message);
  // Splits at 0 and 200 make one of the pieces empty, and the others cross the block ends at 64,
  // 128 and 192.
  for (std::size_t split = 0; split <= message.size(); ++split) {
    Sha256 hash;
    hash.update(bytes_of(message.substr(0, split)));
    hash.update(bytes_of(message.substr(split)));
    EXPECT_EQ(digest_hex(hash.digest()), whole) << "split at " << split;
  }
}

TEST(Sha256, FileDigestOnlyForARegularFile) {
  const ScratchFolder scratch("sha256_file_test");
  const auto folder = scratch.path();
  const auto path = folder / "a.pers";
  // More than one read buffer's worth, so that the pieces are joined.
  const std::string content(70000, 'q');
  {
    // Binary mode keeps the bytes as they are, and closing the file writes out what is buffered
    // before it is hashed.
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(file_sha256_hex(path), hex_of(content));
  EXPECT_EQ(file_sha256_hex(folder / "missing.pers"), std::nullopt);
  // A folder exists but is not a regular file, so it gives nothing, as a missing file does.
  EXPECT_EQ(file_sha256_hex(folder), std::nullopt);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace radioprog
