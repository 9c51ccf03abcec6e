// Runs the real radioprog-web (from RADIOPROG_BIN_DIR) as a technician starts it, with an
// xdg-open of the test's own that records how it was called: the token the program prints is
// in no program's arguments (which every user of the machine can list), only in a page of the
// user's own runtime folder that sends the browser on to the address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/program_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

TEST(RadioprogWeb, TheBrowserIsOpenedOnAPrivatePageAndNoArgumentHoldsTheToken) {
  TempDir bin, runtime, folder, seen;
  fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
  // The opener keeps its arguments, the mode of the file it was given and what the file holds.
  const fs::path opener = bin.path() / "xdg-open";
  write_file(opener,
             "#!/bin/sh\n"
             "stat -c %a \"$1\" > '" +
                 (seen.path() / "mode").string() +
                 "'\n"
                 "cat \"$1\" > '" +
                 (seen.path() / "page").string() +
                 "'\n"
                 "printf '%s\\n' \"$0\" \"$@\" > '" +
                 (seen.path() / "args.part").string() +
                 "'\n"
                 "mv '" +
                 (seen.path() / "args.part").string() + "' '" + (seen.path() / "args").string() +
                 "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  bool stopped = false;
  const auto run = run_program(
      program_path("radioprog-web"), {"--folder", folder.path().string()}, folder.path(),
      {{"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")},
       {"XDG_RUNTIME_DIR", runtime.path().string()}},
      std::chrono::seconds(60), {}, [&](int pid) {
        if (!stopped && fs::exists(seen.path() / "args")) {
          ::kill(pid, SIGTERM);
          stopped = true;
        }
      });
  ASSERT_FALSE(run.timed_out) << run.out << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(run.out, found,
                                std::regex(R"(http://127\.0\.0\.1:\d+/#token=([0-9a-f]{32}))")))
      << run.out;
  const std::string address = found[0];
  const std::string token = found[1];
  const std::string args = read_file(seen.path() / "args");
  EXPECT_EQ(args.find(token), std::string::npos) << args;
  const std::string page_path = args.substr(args.find('\n') + 1);
  EXPECT_EQ(page_path.rfind(runtime.path().string() + "/radioprog-web-", 0), 0u) << args;
  EXPECT_EQ(read_file(seen.path() / "mode"), "600\n");
  EXPECT_NE(read_file(seen.path() / "page").find("location.replace(\"" + address + "\")"),
            std::string::npos);
  // The page goes with the program.
  EXPECT_TRUE(fs::is_empty(runtime.path()));
}

}  // namespace
}  // namespace radioprog
