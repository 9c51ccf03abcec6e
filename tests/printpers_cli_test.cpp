// Runs the real printpers program (from RADIOPROG_BIN_DIR) and checks what reaches standard
// output, standard error, the report file and the exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/personality.hpp"
#include "tests/program_run.hpp"
#include "text/report.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

using RunResult = testing_support::ProgramRun;
using testing_support::read_file;
using testing_support::write_file;

// Each test gets a temporary folder of its own, which is also the program's working folder. Tests
// can therefore pass bare names such as "radio.pers" and expect the same names back in reports and
// messages.
class PrintpersCli : public testing::Test {
 protected:
  void SetUp() override {
    // Checked first because program_path throws when the variable is not set; a failed ASSERT here
    // makes gtest skip the test body.
    ASSERT_NE(std::getenv("RADIOPROG_BIN_DIR"), nullptr)
        << "RADIOPROG_BIN_DIR must name the folder of the programs";
    program_ = testing_support::program_path("printpers");
    ASSERT_TRUE(fs::exists(program_)) << program_;
    std::string pattern = (fs::temp_directory_path() / "printpers_cli_XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change. dir_ is set
    // only once the folder exists.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early. With an empty dir_, the paths below would name
    // things in the current folder instead.
    if (!dir_.empty()) {
      std::error_code ignored;
      // Only one test makes this file; in the others the call fails and the error lands in
      // `ignored`.
      fs::permissions(dir_ / "locked.pers", fs::perms::owner_all, ignored);
      fs::remove_all(dir_, ignored);
    }
  }

  // Runs printpers with `args` in the temporary folder; standard output goes to
  // `stdout_path` when one is given.
  RunResult run(const std::vector<std::string>& args, const std::string& stdout_path = "") {
    return testing_support::run_program(program_, args, dir_, {}, std::chrono::seconds(60),
                                        stdout_path);
  }

  fs::path file(const std::string& name) const { return dir_ / name; }

  fs::path program_;
  fs::path dir_;
};

// Tests call this once for the file and again for the expected report, so it must build an equal
// record each time.
Personality sample_personality() {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(3);
  p.set_last_used("3:15:87");
  p.set_software_id('A', 'B');
  p.channel(1).set_tx_freq(460.0125);
  p.channel(1).set_rx_squelch(SquelchWord(0xC013));
  return p;
}

std::string bytes_of(const Personality& p) {
  // The length is passed explicitly because the record may hold zero bytes, where a plain C string
  // would end.
  return std::string(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
}

TEST_F(PrintpersCli, PrintsTheReportOnStandardOutput) {
  write_file(file("radio.pers"), bytes_of(sample_personality()));
  const RunResult r = run({"radio.pers"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, render_report(sample_personality(), "radio.pers"));
  EXPECT_EQ(r.err, "");
}

TEST_F(PrintpersCli, WritesTheReportIntoTheReportFileAndIgnoresFurtherArgumentsWithAWarning) {
  write_file(file("radio.pers"), bytes_of(sample_personality()));
  write_file(file("report.txt"), std::string(20000, 'x'));  // an old, longer report is replaced
  const RunResult r = run({"radio.pers", "report.txt", "extra", "more"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "printpers: ignoring the extra arguments \"extra\" \"more\"\n");
  EXPECT_FALSE(fs::exists(file("extra")));
  // Comparing the whole file also proves the truncation: any x left over after the new report
  // would make the two differ.
  EXPECT_EQ(read_file(file("report.txt")), render_report(sample_personality(), "radio.pers"));
}

TEST_F(PrintpersCli, FileOfTheWrongLengthGetsTheTwoMessages) {
  // Each message starts with a newline and none follows the last one. The name is repeated as
  // typed, "./" included.
  const std::string expected =
      "\n***  Invalid Personality  *** ./short.pers"
      "\n***  File is not a correct Personality  *** ./short.pers";
  // One byte less than a full record, one byte more, and an empty file.
  for (std::size_t length : {std::size_t{3217}, std::size_t{3219}, std::size_t{0}}) {
    // The content does not matter: a full record followed by one byte more is still wrong.
    std::string bytes = bytes_of(sample_personality());
    bytes.resize(length, '\0');
    write_file(file("short.pers"), bytes);

    // A wrong length still counts as a successful run: the messages take the place of the report,
    // so the status is 0 and standard error stays empty.
    const RunResult to_stdout = run({"./short.pers"});
    EXPECT_EQ(to_stdout.status, 0) << length;
    EXPECT_EQ(to_stdout.out, expected) << length;
    EXPECT_EQ(to_stdout.err, "") << length;

    const RunResult to_file = run({"./short.pers", "messages.txt"});
    EXPECT_EQ(to_file.status, 0) << length;
    EXPECT_EQ(to_file.out, "") << length;
    EXPECT_EQ(to_file.err, "") << length;
    EXPECT_EQ(read_file(file("messages.txt")), expected) << length;
  }
}

// A text form gets the two messages as any file that is not a Personality file (also one that
// happens to be 3218 bytes long), and a line on standard error naming what makes its file.
TEST_F(PrintpersCli, ATextFormGetsTheTwoMessagesAndThePerstoolLine) {
  const std::string text = read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / "vhf4.toml");
  std::string padded = text + "#";
  // Fills the text up to exactly personality_size inside a TOML comment. With a text of 1000
  // bytes, "#" makes 1001, then come 2216 dashes and the newline, 3218 in all. The text may have
  // at most 3216 bytes, or the unsigned subtraction wraps round.
  padded += std::string(personality_size - padded.size() - 1, '-') + "\n";
  ASSERT_EQ(padded.size(), personality_size);
  const struct {
    const char* name;
    std::string bytes;
    // The file name the message proposes: a .toml ending is replaced by .pers, while another
    // ending is kept and .pers is added.
    const char* made;
  } cases[] = {{"crew.toml", text, "crew.pers"}, {"crew.txt", padded, "crew.txt.pers"}};
  for (const auto& c : cases) {
    write_file(file(c.name), c.bytes);
    const RunResult r = run({c.name});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, render_invalid_personality(c.name)) << c.name;
    EXPECT_EQ(r.err, "printpers: " + std::string(c.name) +
                         " is a personality in text form, not a Personality file; make the "
                         "Personality file with: perstool import " +
                         c.name + " " + c.made + "\n");
  }
}

TEST_F(PrintpersCli, PersonalityFileThatCannotBeReadIsAnError) {
  // On Linux a folder can be opened for reading and only the read itself fails, so this case needs
  // more than a check of the open.
  fs::create_directory(file("folder.pers"));
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* named;  // what the message must name
  };
  const Case cases[] = {
      {"no argument", {}, "personality file"},
      {"missing file", {"missing.pers", "report.txt"}, "missing.pers"},
      {"a directory", {"folder.pers", "report.txt"}, "folder.pers"},
      {"an empty name", {"", "report.txt"}, "personality file"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(r.out, "") << c.why;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.why << ": " << r.err;
    // The first newline must be the last character, so the message is exactly one line. For empty
    // output both sides would be npos, but the check above has already failed then.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.why << ": one line, got " << r.err;
    // A failed read must not leave a report file behind, not even an empty one. The cases share
    // one folder, so a leftover would show up in the later ones too.
    EXPECT_FALSE(fs::exists(file("report.txt"))) << c.why;
  }
}

TEST_F(PrintpersCli, UnreadablePersonalityFileIsAnError) {
  // Permission bits do not stop root, so the file would open and the run would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  write_file(file("locked.pers"), bytes_of(sample_personality()));
  fs::permissions(file("locked.pers"), fs::perms::none);
  const RunResult r = run({"locked.pers", "report.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("locked.pers"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(file("report.txt")));
}

TEST_F(PrintpersCli, ReportFileThatIsThePersonalityFileIsRefused) {
  const std::string personality = bytes_of(sample_personality());
  write_file(file("radio.pers"), personality);
  fs::create_symlink("radio.pers", file("link.pers"));
  // The same file by its own name, by another spelling and through a link. Comparing the two
  // arguments as text would catch only the first.
  for (const std::string report : {"radio.pers", "./radio.pers", "link.pers"}) {
    const RunResult r = run({"radio.pers", report});
    EXPECT_EQ(r.status, 1) << report;
    EXPECT_EQ(r.out, "") << report;
    EXPECT_NE(r.err.find("is the personality file itself"), std::string::npos) << r.err;
    // Opening the report for writing would empty the file, so the refusal has to come before that;
    // the bytes show that it did.
    EXPECT_EQ(read_file(file("radio.pers")), personality) << report << ": the file was lost";
  }
}

TEST_F(PrintpersCli, ReportThatCannotBeWrittenIsAnError) {
  write_file(file("radio.pers"), bytes_of(sample_personality()));
  // One byte too long, so the case that uses it sends the two messages, not a report, down the
  // path that fails.
  write_file(file("short.pers"), std::string(3219, '\0'));
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string stdout_path;
    const char* named;
  };
  const Case cases[] = {
      {"report folder does not exist",
       {"radio.pers", "no/such/folder/report.txt"},
       "",
       "no/such/folder/report.txt"},
      {"messages into a folder that does not exist",
       {"short.pers", "no/such/report.txt"},
       "",
       "no/such/report.txt"},
      {"report file on a full device", {"radio.pers", "/dev/full"}, "", "/dev/full"},
      {"standard output on a full device", {"radio.pers"}, "/dev/full", "standard output"},
  };
  for (const auto& c : cases) {
    // /dev/full opens normally but refuses writes for lack of space, so with buffered output the
    // error may appear only at the flush or close. Systems without the device skip these cases.
    // Every case has at least one argument, which back() needs.
    if (!c.stdout_path.empty() || c.args.back() == "/dev/full") {
      if (!fs::exists("/dev/full")) continue;
    }
    const RunResult r = run(c.args, c.stdout_path);
    EXPECT_EQ(r.status, 1) << c.why;
    // Also holds for the case with a stdout_path, because run_program leaves `out` unread there.
    EXPECT_EQ(r.out, "") << c.why;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.why << ": " << r.err;
  }
}

TEST_F(PrintpersCli, PrintsTheCommittedExamples) {
  for (const char* name : {"uhf16.pers", "vhf128.pers", "vhf4.pers"}) {
    // The program runs in dir_, so a bare example name would not be found.
    const fs::path path = fs::path(RADIOPROG_EXAMPLES_DIR) / name;
    const RunResult r = run({path.string()});
    EXPECT_EQ(r.status, 0) << name;
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(r.out.rfind("\nPersonality: " + path.string(), 0), 0u) << name;
    EXPECT_NE(r.out.find("Channel Data"), std::string::npos) << name;
    EXPECT_EQ(r.out.find("Invalid"), std::string::npos) << name;
    EXPECT_EQ(r.out.back(), '\f') << name;
  }
}

}  // namespace
}  // namespace radioprog
