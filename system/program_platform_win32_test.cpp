// The Windows program platform, run under Wine in the test suite: which TZ values the C runtime
// reads, and what a name stands for. (The local time of a TZ it cannot read, and the console's
// text, are tested end to end: tests/windows_e2e_test.cpp.)
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "system/program_platform.hpp"
#include "system/program_platform_win32.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

TEST(CRuntimeTimeZone, OnlyItsOwnFormIsTakenFromTz) {
  const struct {
    const char* tz;
    bool read;
  } cases[] = {
      {"EST5EDT", true},
      {"PST8PDT", true},
      {"GMT0", true},
      {"CET-1", true},
      {"IST-5:30", true},
      {"XYZ+3:15:30", true},
      {"UTC", false},
      {"Europe/Zurich", false},
      {"Asia/Tokyo", false},
      {"America/New_York", false},
      {":Europe/Zurich", false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", false},
      {"EST", false},
      {"5", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c_runtime_reads_time_zone(c.tz), c.read) << c.tz;
  }
}

TEST(SpecialFileKind, NamesWhatIsNotARegularFile) {
  const ScratchFolder scratch("radioprog_kind");
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "file") << "x";
  const struct {
    fs::path path;
    std::optional<std::string> kind;
  } cases[] = {
      {dir / "file", std::nullopt},
      {dir / "none", std::nullopt},
      {dir / "folder", "a directory"},
      {"NUL", "a device"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(special_file_kind(c.path), c.kind) << c.path.string();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace radioprog
