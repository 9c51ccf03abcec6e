/*
 * Checks the exit code and the error line for each failure status, first through the two functions
 * separately and then through run_end, which joins them.
 */
#include "cli/run_result.hpp"

#include <gtest/gtest.h>

namespace radioprog {
namespace {

// The exit codes the README, the help and the front ends know, and the line of each.
TEST(RunResult, EachStatusIsItsExitCodeAndOneLine) {
  // An interrupted job ends with 128 plus the signal's number, as shells report it: 2 gives 130,
  // 15 gives 143, and no signal gives 128.
  const struct {
    JobStatus status;
    int signal_number;
    int exit_code;
    const char* line;
  } cases[] = {
      {JobStatus::file_problem, 0, 1, "writeradio: what went wrong"},
      {JobStatus::radio_failed, 0, 2, "writeradio: what went wrong"},
      {JobStatus::not_loadable, 0, 3, "writeradio: what went wrong"},
      {JobStatus::download_suspect, 0, 4, "writeradio: what went wrong"},
      {JobStatus::load_differs, 0, 5, "writeradio: what went wrong"},
      {JobStatus::interrupted, 2, 130, "writeradio: interrupted by SIGINT what went wrong"},
      {JobStatus::interrupted, 15, 143, "writeradio: interrupted by SIGINT what went wrong"},
      {JobStatus::interrupted, 0, 128, "writeradio: interrupted by SIGINT what went wrong"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(job_exit_code(c.status, c.signal_number), c.exit_code) << c.line;
    // The name is SIGINT in each row, even beside 15, because the line takes the name it is given
    // and the number decides only the code.
    EXPECT_EQ(run_failure_line("writeradio", {c.status, "what went wrong"}, "SIGINT"), c.line);
  }
  // Kept out of the table because success has no failure line.
  EXPECT_EQ(job_exit_code(JobStatus::ok, 0), 0);
}

TEST(RunResult, WithoutASignalTheEndIsTheStatusCode) {
  const RunEnd end = run_end("readradio", {JobStatus::radio_failed, "COM1 (/dev/x): silent"}, 0);
  EXPECT_EQ(end.exit_code, 2);
  EXPECT_EQ(end.line, "readradio: COM1 (/dev/x): silent");
}

}  // namespace
}  // namespace radioprog
