#include "files/site_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/program_environment.hpp"
#include "system/program_platform.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// A fresh directory standing for the drive root, removed after the test.
class SiteFileTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = scratch_.path(); }

  // Opening the stream truncates the file, so a loop can call this for case after case. The stream
  // closes on return, before the file is read.
  void write_site_file(const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(root_ / "zel");
    std::ofstream out(root_ / "zel" / "zel.ovr", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // Twelve bytes of filler with the given byte 8.
  static std::vector<std::uint8_t> site_bytes(std::uint8_t port, std::size_t length = 12) {
    // 0xEE is not printable ASCII, which keeps the content out of the text form, so byte 8
    // decides. With a length of 8 or less there is no byte 8 and `port` is not used.
    std::vector<std::uint8_t> bytes(length, 0xEE);
    if (length > 8) bytes[8] = port;
    return bytes;
  }

  ScratchFolder scratch_{"site_file_test"};
  fs::path root_;
};

TEST_F(SiteFileTest, MissingFileGivesPortOne) {
  EXPECT_EQ(read_site_port(root_), 1);
}

TEST_F(SiteFileTest, MissingDriveRootGivesPortOne) {
  EXPECT_EQ(read_site_port(root_ / "no such drive"), 1);
}

TEST_F(SiteFileTest, UnreadablePathGivesPortOne) {
  // The first read passes no warning pointer, which must be accepted; the second checks the text.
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
  // One string serves both reads. read_site_port writes to it only when it has something to say
  // and does not clear it, so it must still be empty at the end.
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
  // Byte 12 gets a port number of its own, so a read from the wrong offset would give 9 instead of
  // 3.
  std::vector<std::uint8_t> long_file = site_bytes(3, 40);
  long_file[12] = 9;  // past the 12 bytes read: never looked at
  // Taken as a signed char, 255 would be -1 and turn into 65535 in the 16-bit result. The eight
  // bytes of value 5 are control characters, so they are not text and are too short for byte 8,
  // while the empty file counts as text with no name in it. Both end at port 1.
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

// Puts text in the same place as write_site_file, byte for byte, so \r\n and \n reach the reader
// as written on any platform.
void write_text(const fs::path& root, const std::string& text) {
  fs::create_directories(root / "zel");
  std::ofstream(root / "zel" / "zel.ovr", std::ios::binary) << text;
}

TEST_F(SiteFileTest, ATextSiteFileNamesThePortAsComNOrN) {
  // Blanks and line ends are trimmed from both ends and the case of COM does not matter: two
  // spaces, com3 and \r\n come down to com3 and give 3.
  const struct {
    const char* text;
    std::uint16_t expected;
  } cases[] = {
      {"COM2", 2},     {"COM2\n", 2},   {"  com3\r\n", 3}, {"4", 4},
      {"\t12 \n", 12}, {"COM255", 255}, {"Com1\n\n", 1},
  };
  for (const auto& c : cases) {
    write_text(root_, c.text);
    std::string warning;
    EXPECT_EQ(read_site_port(root_, &warning), c.expected) << c.text;
    EXPECT_EQ(warning, "") << c.text;
  }
}

// What names no port says what was read and that COM1 is used, never silently another port.
TEST_F(SiteFileTest, ASiteFileThatNamesNoPortIsAWarningAndComOne) {
  const std::string file = (root_ / "zel" / "zel.ovr").string();
  // Starts with the quotation mark that closes the name, so each case only adds its own opening
  // and the name as read.
  const std::string no_port =
      "\", which is no port (it takes COM1 to COM255, or 1 to 255); "
      "COM1 is used";
  // Short text must not fall through to the byte form: byte 8 of "COM2, COM3" is the letter M,
  // which would give port 77, and byte 8 of "COM2 COM3" is the digit 3, which would give 51. The
  // last two cases hold control characters, so they are not text and are judged by length. Their
  // strings are built with a length, so that a zero byte counts as content.
  const struct {
    const char* why;
    std::string bytes;
    std::string warning;
  } cases[] = {
      {"COM0", "COM0\n", "holds \"COM0" + no_port},
      {"beyond the highest port", "COM256", "holds \"COM256" + no_port},
      {"a device instead of a port", "/dev/ttyUSB0\n", "holds \"/dev/ttyUSB0" + no_port},
      {"two ports", "COM2 COM3", "holds \"COM2 COM3" + no_port},
      {"text of 9 bytes and more is not read as byte 8", "COM2, COM3\n",
       "holds \"COM2, COM3" + no_port},
      {"empty", "", "is empty, so it names no port; COM1 is used"},
      {"only a line end", "\n", "is empty, so it names no port; COM1 is used"},
      {"too short for byte 8", std::string("\x01\x02\x03", 3),
       "holds only 3 bytes, too few for the port number in byte 8; COM1 is used"},
      {"one byte", std::string(1, '\0'),
       "holds only 1 byte, too few for the port number in byte 8; COM1 is used"},
  };
  for (const auto& c : cases) {
    write_text(root_, c.bytes);
    std::string warning;
    EXPECT_EQ(read_site_port(root_, &warning), 1) << c.why;
    EXPECT_EQ(warning, "the Site file " + file + " " + c.warning) << c.why;
  }
}

TEST_F(SiteFileTest, TheTwelveByteFormIsReadAsBeforeWithoutAWarning) {
  // The zero bytes and the 3 after the eight letters are not printable, which is enough to rule
  // out the text form. A hundred characters exceed the 64-byte limit for text, so byte 8 is taken
  // as a number: the character 5 gives port 53.
  const struct {
    const char* why;
    std::vector<std::uint8_t> bytes;
    std::uint16_t expected;
  } cases[] = {
      {"byte 8 = 2", site_bytes(2), 2},
      {"byte 8 = 0 is the form's own no setting", site_bytes(0), 1},
      {"all zero", std::vector<std::uint8_t>(12, 0), 1},
      {"printable filler, byte 8 = 3",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 3, 'X', 'Y', 'Z'},
       3},
      {"a longer file of text is the 12-byte form", std::vector<std::uint8_t>(100, '5'), '5'},
  };
  for (const auto& c : cases) {
    write_site_file(c.bytes);
    std::string warning;
    EXPECT_EQ(read_site_port(root_, &warning), c.expected) << c.why;
    EXPECT_EQ(warning, "") << c.why;
  }
}

TEST_F(SiteFileTest, TheDriveRootComesFromTheSettingAndMustBeAFolder) {
  write_text(root_, "COM3\n");
  std::ofstream(root_ / "plain") << "a file";
  // The returned lookup holds its own copy of the root, so the pointer it hands out stays valid as
  // long as the lookup does. A null pointer means not set, as it also answers for other names.
  const auto lookup_with = [](std::optional<std::string> root) {
    return [root](const char* name) -> const char* {
      return std::string_view(name) == "RADIO_DRIVE_ROOT" && root ? root->c_str() : nullptr;
    };
  };
  const SitePortSetting named = site_port_from_settings(lookup_with(root_.string()));
  EXPECT_EQ(named.port_number, 3);
  EXPECT_EQ(named.warning, "");
  EXPECT_EQ(named.site_file, root_ / "zel" / "zel.ovr");

  const fs::path missing = root_ / "no such drive";
  // The folder check returns before any Site file is read, so the port keeps the 1 it starts with
  // in SitePortSetting.
  const SitePortSetting gone = site_port_from_settings(lookup_with(missing.string()));
  EXPECT_EQ(gone.port_number, 1);
  EXPECT_EQ(gone.warning, "RADIO_DRIVE_ROOT names " + missing.string() +
                              ", which does not exist; no Site file is read and COM1 is used");

  // This path exists but is a plain file, which selects the other wording of the warning.
  const SitePortSetting file = site_port_from_settings(lookup_with((root_ / "plain").string()));
  EXPECT_EQ(file.port_number, 1);
  EXPECT_EQ(file.warning, "RADIO_DRIVE_ROOT names " + (root_ / "plain").string() +
                              ", which is not a folder; no Site file is read and COM1 is used");

  // Only the path is checked here, since the port would depend on what the machine running the
  // test has below its real root.
  const SitePortSetting unset = site_port_from_settings(lookup_with(std::nullopt));
  EXPECT_EQ(unset.site_file, site_file_path(default_drive_root()));
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, because setting a variable can
  // invalidate the pointer getenv returned. A null `value` removes the variable, which differs
  // from setting it to an empty text.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_environment_variable(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // A variable that was not set before has no old value, so it is removed again instead of being
  // left empty.
  ~ScopedEnv() { set_environment_variable(name_, old_); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as the string literals used
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DriveRoot, ComesFromTheEnvironmentOrIsTheRoot) {
  {
    // Each block ends the life of its ScopedEnv, so the old value is back before the next case
    // changes it.
    ScopedEnv env("RADIO_DRIVE_ROOT", nullptr);
    EXPECT_EQ(drive_root_from_environment(environment_setting), default_drive_root());
  }
  {
    ScopedEnv env("RADIO_DRIVE_ROOT", "");
    EXPECT_EQ(drive_root_from_environment(environment_setting), default_drive_root());
  }
  {
    // The folder need not exist: drive_root_from_environment passes the text on as a path, and the
    // check for a folder is made in site_port_from_settings.
    ScopedEnv env("RADIO_DRIVE_ROOT", "/tmp/drive_c");
    EXPECT_EQ(drive_root_from_environment(environment_setting), fs::path("/tmp/drive_c"));
  }
}

}  // namespace
}  // namespace radioprog
