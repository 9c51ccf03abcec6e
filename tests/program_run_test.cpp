/*
 * Checks the command line that program_command builds and the file name that program_path builds
 * from environment variables, with ScopedEnv setting each variable for one scope; no program is
 * started.
 */
#include "tests/program_run.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace radioprog::testing_support {
namespace {

// Sets an environment variable for one test and puts back what was there before.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, since setenv may change the storage that getenv points
    // into. A variable that was not set leaves old_ empty, so the destructor unsets it instead of
    // leaving an empty string behind.
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

using Words = std::vector<std::string>;

TEST(ProgramRun, EmulatorWordsComeFirst) {
  const struct {
    const char* emulator;
    Words expected;
  } cases[] = {
      {"", {"/bin/readradio", "out.pers"}},
      {"wine", {"wine", "/bin/readradio", "out.pers"}},
      {"qemu-aarch64;-L;/usr/aarch64-linux-gnu",
       {"qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", "/bin/readradio", "out.pers"}},
      {"/opt/my emulator;;--flag;", {"/opt/my emulator", "--flag", "/bin/readradio", "out.pers"}},
  };
  // The last row shows the splitting rule: only ";" separates words, so "/opt/my emulator" keeps
  // its space, and the empty words from ";;" and the closing ";" are dropped.
  for (const auto& c : cases) {
    const ScopedEnv emulator("RADIOPROG_EMULATOR", c.emulator);
    EXPECT_EQ(program_command("/bin/readradio", {"out.pers"}), c.expected) << c.emulator;
  }
}

TEST(ProgramRun, ProgramPathCarriesTheExecutableSuffix) {
  const ScopedEnv bin("RADIOPROG_BIN_DIR", "/build/bin");
  {
    const ScopedEnv suffix("RADIOPROG_EXE_SUFFIX", ".exe");
    EXPECT_EQ(program_path("printpers"), std::filesystem::path("/build/bin/printpers.exe"));
  }
  const ScopedEnv suffix("RADIOPROG_EXE_SUFFIX", "");
  EXPECT_EQ(program_path("printpers"), std::filesystem::path("/build/bin/printpers"));
}

}  // namespace
}  // namespace radioprog::testing_support
