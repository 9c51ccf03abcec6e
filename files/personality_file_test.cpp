// Reading a Personality file by name: the length decides, and a name that cannot be opened says
// so.
#include "files/personality_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

// Members are initialised in the order they are declared, so scratch_ must stay above dir_, which
// takes its path.
class PersonalityFileTest : public testing::Test {
 protected:
  const ScratchFolder scratch_{"personality_test"};
  const std::filesystem::path dir_ = scratch_.path();
  std::string write(const std::string& name, std::size_t size, std::uint8_t fill) {
    const auto path = (dir_ / name).string();
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file when
    // the path is returned. An existing file is emptied and refilled, not replaced by another one,
    // and the write-back cases depend on that.
    std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
    return path;
  }
};

TEST_F(PersonalityFileTest, LengthDecides) {
  struct Case {
    std::size_t size;
    PersonalityFileRead::Status status;
  };
  // One byte short, exact, one byte over, and empty.
  for (const Case& c : {Case{3217, PersonalityFileRead::Status::wrong_length},
                        Case{3218, PersonalityFileRead::Status::ok},
                        Case{3219, PersonalityFileRead::Status::wrong_length},
                        Case{0, PersonalityFileRead::Status::wrong_length}}) {
    const auto read = read_personality_file(write("f", c.size, 0x11));
    EXPECT_EQ(read.status, c.status) << c.size;
    // The true length is reported for refused files too: 3219 must not come back as 3218.
    EXPECT_EQ(read.length, c.size);
  }
  const auto read = read_personality_file(write("g", 3218, 0x5A));
  // Index 3217 is the last byte, so the record was filled to its end.
  EXPECT_EQ(read.record.bytes()[3217], 0x5A);
}

TEST_F(PersonalityFileTest, CannotOpen) {
  // POSIX lets a directory be opened for reading and fails only at the read, yet it must count as
  // cannot_open here, not as a wrong length.
  for (const std::string& path : {std::string(), (dir_ / "missing").string(), dir_.string()}) {
    const auto read = read_personality_file(path);
    EXPECT_EQ(read.status, PersonalityFileRead::Status::cannot_open) << path;
    EXPECT_FALSE(read.message.empty()) << path;
  }
}

// The stamp goes back only into the file that was read, still holding what was read: a change
// made while the radio was busy is never undone.
TEST_F(PersonalityFileTest, WriteBackOnlyIntoTheFileAsItWasRead) {
  const struct {
    const char* name;
    std::size_t size;  // what another program leaves there meanwhile (0: nothing done)
    std::uint8_t fill;
    PersonalityUpdateStatus status;
  } cases[] = {
      {"left alone", 0, 0, PersonalityUpdateStatus::ok},
      {"the same bytes written again", 3218, 0x11, PersonalityUpdateStatus::ok},
      {"changed in place", 3218, 0x22, PersonalityUpdateStatus::changed},
      {"grown by a byte", 3219, 0x11, PersonalityUpdateStatus::changed},
      {"cut short", 100, 0x11, PersonalityUpdateStatus::changed},
  };
  for (const auto& c : cases) {
    // Puts the file back to 3218 bytes of 0x11, whatever the case before left in it.
    const std::string path = write("update.pers", 3218, 0x11);
    PersonalityFileUpdate update;
    ASSERT_TRUE(update.open(path).ok()) << c.name;
    // Has to come after open, which takes the state that write_back compares with.
    if (c.size > 0) write("update.pers", c.size, c.fill);
    // Taken before write_back, so a refusal can be shown to have left these exact bytes alone.
    const std::string meanwhile = [&] {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    Personality stamped = update.record();
    // 0x99 is none of the fill values in the table, so finding it proves that the stamp was
    // written.
    stamped.bytes()[0] = 0x99;
    const auto written = update.write_back(stamped);
    EXPECT_EQ(written.status, c.status) << c.name << ": " << written.message;
    std::ifstream in(path, std::ios::binary);
    const std::string after(std::istreambuf_iterator<char>(in), {});
    if (c.status == PersonalityUpdateStatus::ok) {
      ASSERT_EQ(after.size(), 3218u) << c.name;
      EXPECT_EQ(static_cast<std::uint8_t>(after[0]), 0x99) << c.name;
    } else {
      EXPECT_EQ(after, meanwhile) << c.name << ": the other program's change is kept";
      EXPECT_EQ(written.message,
                path + " changed during the run (what it holds is not what was read)")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace radioprog
