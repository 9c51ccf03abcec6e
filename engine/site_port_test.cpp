// The trace is never one of the job's own files: appended to the file a load stamps, to what a
// read saves or to the backup folder's copies, it would spoil them.
#include "engine/site_port.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

TEST(TraceClash, NoFileOfTheJobIsTheTrace) {
  const ScratchFolder scratch("site_port_test");
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "backups");
  fs::create_directories(dir / "sub");
  const std::string file = (dir / "f.pers").string();
  std::ofstream(file) << "f";
  fs::create_hard_link(file, dir / "same.pers");
  const JobFiles files{{file, (dir / "new.pers").string()}, (dir / "backups").string()};
  const struct {
    const char* name;
    std::string trace;
    const char* clash;  // a part of the refusal; empty: the trace may be used
  } cases[] = {
      {"no trace", "", ""},
      {"a file of its own", (dir / "trace.txt").string(), ""},
      {"the file itself", file, "is "},
      {"the file under another name", (dir / "same.pers").string(), ", a file of this run"},
      {"the file by another path", (dir / "sub" / ".." / "f.pers").string(),
       ", a file of this run"},
      {"a file the job makes, not made yet", (dir / "new.pers").string(), ", a file of this run"},
      {"in the backup folder", (dir / "backups" / "trace.txt").string(), "is in the backup folder"},
      {"beside the backup folder", (dir / "backups.txt").string(), ""},
  };
  for (const auto& c : cases) {
    const auto clash = trace_clash(c.trace, files);
    if (*c.clash == '\0') {
      EXPECT_FALSE(clash.has_value()) << c.name << ": " << clash.value_or("");
    } else {
      ASSERT_TRUE(clash.has_value()) << c.name;
      EXPECT_NE(clash->find(c.clash), std::string::npos) << c.name << ": " << *clash;
      EXPECT_EQ(clash->rfind("the trace file " + c.trace + " (RADIO_TRACE) ", 0), 0u) << *clash;
    }
  }
  EXPECT_FALSE(trace_clash((dir / "backups" / "t.txt").string(), {{file}, ""}).has_value())
      << "a job that keeps no copies has no backup folder";
  fs::remove_all(dir);
}

// The port is not opened with a trace that clashes: the job is refused as a file problem.
TEST(TraceClash, ThePortIsNotOpenedWithSuchATrace) {
  const ScratchFolder scratch("site_port_test");
  const std::string file = (scratch.path() / "f.pers").string();
  const CancelToken cancel;
  const SitePort port = open_site_port(
      [&](const char* name) -> const char* {
        const std::string n = name;
        if (n == "RADIO_TRACE") return file.c_str();
        if (n == "RADIO_COM1") return "/nonexistent/tty";
        return nullptr;
      },
      cancel, "", {{file}, ""});
  EXPECT_EQ(port.line, nullptr);
  EXPECT_EQ(port.failure, JobStatus::file_problem);
  EXPECT_EQ(port.message, "the trace file " + file + " (RADIO_TRACE) is " + file +
                              ", a file of this run, which the trace would spoil; name another "
                              "file for the trace");
  EXPECT_EQ(port.label, "COM1 (/nonexistent/tty)");
}

}  // namespace
}  // namespace radioprog
