// Reading a Personality file by name: the length decides, and a name that cannot be opened says
// so.
#include "files/personality_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace radioprog {
namespace {

class PersonalityFileTest : public testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("personality_test_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, std::size_t size, std::uint8_t fill) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
    return path;
  }
};

TEST_F(PersonalityFileTest, LengthDecides) {
  struct Case {
    std::size_t size;
    PersonalityFileRead::Status status;
  };
  for (const Case& c : {Case{3217, PersonalityFileRead::Status::wrong_length},
                        Case{3218, PersonalityFileRead::Status::ok},
                        Case{3219, PersonalityFileRead::Status::wrong_length},
                        Case{0, PersonalityFileRead::Status::wrong_length}}) {
    const auto read = read_personality_file(write("f", c.size, 0x11));
    EXPECT_EQ(read.status, c.status) << c.size;
    EXPECT_EQ(read.length, c.size);
  }
  const auto read = read_personality_file(write("g", 3218, 0x5A));
  EXPECT_EQ(read.record.bytes()[3217], 0x5A);
}

TEST_F(PersonalityFileTest, CannotOpen) {
  for (const std::string& path : {std::string(), (dir_ / "missing").string(), dir_.string()}) {
    const auto read = read_personality_file(path);
    EXPECT_EQ(read.status, PersonalityFileRead::Status::cannot_open) << path;
    EXPECT_FALSE(read.message.empty()) << path;
  }
}

}  // namespace
}  // namespace radioprog
