// The atomic save on Windows, run under Wine in the test suite.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/personality_file.hpp"
#include "system/testing/scratch_folder.hpp"
#include "system/wide_text.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// The pattern runs through all 256 byte values (byte 8 is 255, byte 9 wraps to 30), among them
// 0x0A, which a file opened in text mode on Windows would turn into two bytes.
Personality sample_record() {
  Personality p;
  for (std::size_t i = 0; i < p.bytes().size(); ++i) {
    p.bytes()[i] = static_cast<std::uint8_t>(i * 31 + 7);
  }
  return p;
}

// Takes a path rather than a string, so the wide name reaches the system unchanged. A missing file
// reads as empty.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Win32OutputFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }
  // The save functions expect UTF-8. path::string() would use the system's narrow encoding on
  // Windows and could lose letters.
  std::string utf8(const fs::path& p) const { return utf8_from_wide(p.wstring()); }
  // In whatever order the system gives; a test that expects more than one name sorts first.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename());
    return names;
  }
  ScratchFolder scratch_{"radioprog_save"};
  fs::path dir_;
};

TEST_F(Win32OutputFile, NewAndReplacedFilesHoldExactlyTheRecordAndNoTemporaryStays) {
  const Personality record = sample_record();
  const std::string expected(reinterpret_cast<const char*>(record.bytes().data()),
                             record.bytes().size());
  const fs::path target = dir_ / "radio.pers";
  ASSERT_TRUE(save_personality_file(utf8(target), record).ok());
  EXPECT_EQ(read_all(target), expected);
  // Longer than a record, so a leftover tail would show. The unnamed stream closes here, before
  // the save: an open handle that does not share deletion would block the move over the file.
  std::ofstream(target, std::ios::binary) << std::string(5000, 'x');
  ASSERT_TRUE(save_personality_file(utf8(target), record).ok());
  EXPECT_EQ(read_all(target), expected);
  EXPECT_EQ(entries(), std::vector<fs::path>{"radio.pers"});
}

// A save ended before its move leaves a complete hidden temporary file; the next save of the
// same file removes such leftovers, but not one that a save running now has open, nor a name
// of another naming.
TEST_F(Win32OutputFile, NextSaveRemovesLeftoversOfItsOwnNaming) {
  const std::vector<fs::path> leftovers = {L".radio.pers.0123456789abcdef.tmp",
                                           L".radio.pers.fedcba9876543210.tmp"};
  // Each name fails one part of the form: "g" is no hex digit, four digits are too few, the
  // target's name is another, the .tmp ending is missing.
  std::vector<fs::path> kept = {L".radio.pers.0123456789abcdeg.tmp", L".radio.pers.0123.tmp",
                                L".other.pers.0123456789abcdef.tmp",
                                L".radio.pers.0123456789abcdef"};
  for (const auto& name : leftovers)
    std::ofstream(dir_ / name) << std::string(3218, 'x');
  for (const auto& name : kept)
    std::ofstream(dir_ / name) << "y";
  const fs::path running = dir_ / L".radio.pers.00000000000000aa.tmp";
  std::ofstream(running) << "z";
  // Opened the way a running save holds its temporary file: for writing, sharing only deletion.
  // The clean-up asks for the file without sharing, is refused, and leaves it in place.
  const HANDLE held = CreateFileW(running.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // The result is stored so that the handle can be closed first; a failing ASSERT_TRUE returns
  // from the test at once.
  const bool saved = save_personality_file(utf8(dir_ / "radio.pers"), sample_record()).ok();
  CloseHandle(held);
  ASSERT_TRUE(saved);
  kept.push_back(running.filename());
  kept.push_back("radio.pers");
  std::vector<fs::path> names = entries();
  std::sort(names.begin(), names.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names, kept);
}

TEST_F(Win32OutputFile, NamesInAnyLanguage) {
  // Cyrillic and Chinese letters, written as escapes so that the encoding of the source does not
  // matter. If the conversion changed the name, file_size would not find the file and would throw.
  const fs::path target = dir_ / L"\u0440\u0430\u0434\u0438\u043e \u65e0\u7ebf\u7535.pers";
  ASSERT_TRUE(save_personality_file(utf8(target), sample_record()).ok());
  EXPECT_EQ(fs::file_size(target), personality_size);
}

TEST_F(Win32OutputFile, RefusalsBeforeAnythingIsWritten) {
  fs::create_directories(dir_ / "folder");
  const fs::path read_only = dir_ / "locked.pers";
  std::ofstream(read_only, std::ios::binary) << "old";
  // Makes the file read-only for the last case, which must be refused although its folder accepts
  // new files.
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
  struct Case {
    std::string path;
    OutputStatus status;
  } cases[] = {
      {"", OutputStatus::no_name},
      {utf8(dir_ / "folder"), OutputStatus::target_is_directory},
      {utf8(dir_) + "\\folder\\", OutputStatus::target_is_directory},
      {utf8(dir_ / "missing" / "x.pers"), OutputStatus::directory_missing},
      {utf8(read_only), OutputStatus::target_not_writable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_write_output(c.path).status, c.status) << c.path;
    // The save runs the same check before it creates anything, so both calls must give the same
    // status.
    EXPECT_EQ(save_personality_file(c.path, sample_record()).status, c.status) << c.path;
  }
  // Windows refuses to delete a read-only file, so the attribute is cleared again before the
  // folder is cleaned up.
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_all(read_only), "old");
  EXPECT_EQ(entries().size(), 2u);  // folder and locked.pers: no temporary file left
}

}  // namespace
}  // namespace radioprog
