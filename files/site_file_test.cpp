#include "files/site_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "system/program_environment.hpp"
#include "system/program_platform.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// A fresh directory standing for the drive root, removed after the test.
class SiteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() /
            ("site_file_test_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_site_file(const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(root_ / "zel");
    std::ofstream out(root_ / "zel" / "zel.ovr", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // Twelve bytes of filler with the given byte 8.
  static std::vector<std::uint8_t> site_bytes(std::uint8_t port, std::size_t length = 12) {
    std::vector<std::uint8_t> bytes(length, 0xEE);
    if (length > 8) bytes[8] = port;
    return bytes;
  }

  fs::path root_;
};

TEST_F(SiteFileTest, MissingFileGivesPortOne) {
  EXPECT_EQ(read_site_port(root_), 1);
}

TEST_F(SiteFileTest, MissingDriveRootGivesPortOne) {
  EXPECT_EQ(read_site_port(root_ / "no such drive"), 1);
}

TEST_F(SiteFileTest, UnreadablePathGivesPortOne) {
  fs::create_directories(root_ / "zel" / "zel.ovr");  // a directory where the file should be
  EXPECT_EQ(read_site_port(root_), 1);
  std::string warning;
  EXPECT_EQ(read_site_port(root_, &warning), 1);
  EXPECT_EQ(warning, "the Site file " + (root_ / "zel" / "zel.ovr").string() +
                         " is a directory, not a regular file; it is taken as missing and COM1 "
                         "is used");
}

TEST_F(SiteFileTest, ARegularOrMissingFileGivesNoWarning) {
  std::string warning;
  EXPECT_EQ(read_site_port(root_, &warning), 1);
  write_site_file(site_bytes(3));
  EXPECT_EQ(read_site_port(root_, &warning), 3);
  EXPECT_EQ(warning, "");
}

TEST_F(SiteFileTest, ReadsByteEight) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint16_t expected;
  };
  std::vector<std::uint8_t> long_file = site_bytes(3, 40);
  long_file[12] = 9;  // past the 12 bytes read: never looked at
  const Case cases[] = {
      {"byte 8 = 0 means no setting", site_bytes(0), 1},
      {"byte 8 = 1", site_bytes(1), 1},
      {"byte 8 = 2", site_bytes(2), 2},
      {"byte 8 = 255 is taken unsigned", site_bytes(255), 255},
      {"longer than 12 bytes", long_file, 3},
      {"exactly 9 bytes reaches byte 8", site_bytes(4, 9), 4},
      {"8 bytes stop short of byte 8", std::vector<std::uint8_t>(8, 5), 1},
      {"empty file", {}, 1},
  };
  for (const auto& c : cases) {
    write_site_file(c.bytes);
    EXPECT_EQ(read_site_port(root_), c.expected) << c.name;
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_environment_variable(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~ScopedEnv() { set_environment_variable(name_, old_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DriveRoot, ComesFromTheEnvironmentOrIsTheRoot) {
  {
    ScopedEnv env("RADIO_DRIVE_ROOT", nullptr);
    EXPECT_EQ(drive_root_from_environment(environment_setting), default_drive_root());
  }
  {
    ScopedEnv env("RADIO_DRIVE_ROOT", "");
    EXPECT_EQ(drive_root_from_environment(environment_setting), default_drive_root());
  }
  {
    ScopedEnv env("RADIO_DRIVE_ROOT", "/tmp/drive_c");
    EXPECT_EQ(drive_root_from_environment(environment_setting), fs::path("/tmp/drive_c"));
  }
}

}  // namespace
}  // namespace radioprog
