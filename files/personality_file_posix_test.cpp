/*
 * Exercises the saving side of personality_file.hpp on a POSIX system, with real files, links, a
 * FIFO and permission bits in a directory made for each test. A typical test prepares that
 * directory, calls can_write_output, save_personality_file or save_new_file, then checks the
 * status, the bytes on disk and the names left behind, so a stray temporary file fails it. Changes
 * of working directory, size limit or user are made in a child process, whose exit code carries
 * the verdict back. The last test drives PersonalityFileUpdate instead: open, a change from
 * outside, then write_back.
 */
#include "files/personality_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace radioprog {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Fills the record with a pattern in which 256 neighbouring bytes all differ, because the step 31
// is odd: byte 0 is 7, byte 1 is 38, byte 9 is 286 cut to 30. A part that is zeroed, or shifted by
// less than 256 bytes, therefore fails the comparison.
Personality sample_record() {
  Personality p;
  for (std::size_t i = 0; i < p.bytes().size(); ++i) {
    p.bytes()[i] = static_cast<std::uint8_t>(i * 31 + 7);
  }
  return p;
}

Bytes bytes_of(const Personality& p) {
  return Bytes(p.bytes().begin(), p.bytes().end());
}

// A file that cannot be opened gives an empty vector rather than an error, so comparing the result
// with a whole record also catches a missing file.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes, mode_t mode) {
  {
    // The inner block destroys the stream, which flushes and closes the file before its mode
    // changes and before the caller goes on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // chmod sets the mode exactly, whereas a mode given at creation would be cut by the umask. A
  // failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits: a regular file's 0100640 becomes 0640.
  return st.st_mode & 07777;
}

// The mask can only be read by setting another one, so it is zero for a moment and then put back.
// It belongs to the whole process: a file created by another thread in between would get no mask.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Every test works in a fresh directory that an ordinary user may enter.
class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "readradio_out_XXXXXX";
    // mkdtemp writes the name it chose over the X characters, so the string must be writable and
    // holds the real path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // mkdtemp creates the directory with mode 0700. Left so, the child that gives up root could
    // not enter it, and would fail before reaching the permissions under test.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ignored)) {
      // Removing a directory's entries needs write permission on it, so one that a test made
      // read-only is opened up before remove_all.
      if (e.is_directory(ignored)) ::chmod(e.path().c_str(), 0755);
    }
    fs::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Lists one level, hidden names included, so a temporary file that starts with a dot shows up.
  // Sorted, because directory_iterator promises no order and the tests compare whole lists.
  std::vector<std::string> entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sub.empty() ? dir_ : path(sub))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

using Names = std::vector<std::string>;

TEST_F(OutputFile, PreCheckReasons) {
  write_file(path("file.txt"), {1, 2, 3}, 0644);
  write_file(path("existing.pers"), {1, 2, 3}, 0644);
  fs::create_directory(path("sub"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);  // looked at, never opened
  // The link names itself, so following it never reaches a file.
  fs::create_symlink("loop.pers", path("loop.pers"));
  struct Case {
    std::string name;
    OutputStatus status;
    std::string reason;  // empty: not compared
  };
  const Case cases[] = {
      {"", OutputStatus::no_name, "no file name given"},
      {path("missing/out.pers"), OutputStatus::directory_missing,
       "directory \"" + path("missing") + "\" does not exist"},
      {path("file.txt/out.pers"), OutputStatus::not_a_directory, ""},
      {path("sub"), OutputStatus::target_is_directory, "\"" + path("sub") + "\" is a directory"},
      {path("sub/"), OutputStatus::target_is_directory, ""},
      {path("new.pers"), OutputStatus::ok, ""},
      {path("existing.pers"), OutputStatus::ok, ""},
      {path("sub/new.pers"), OutputStatus::ok, ""},
      {"/dev/null", OutputStatus::target_not_regular,
       "\"/dev/null\" is a device, not a regular file; a Personality file is only saved as a "
       "file"},
      {path("fifo"), OutputStatus::target_not_regular,
       "\"" + path("fifo") +
           "\" is a FIFO, not a regular file; a Personality file is only saved "
           "as a file"},
      {path("loop.pers"), OutputStatus::target_not_regular,
       "\"" + path("loop.pers") + "\" is a loop of symbolic links"},
  };
  for (const auto& c : cases) {
    const OutputResult r = can_write_output(c.name);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.message;
    if (!c.reason.empty()) {
      EXPECT_EQ(r.message, c.reason);
    }
    // A message is present exactly when the check refuses: no refusal without a reason, no reason
    // with ok.
    EXPECT_EQ(r.ok(), r.message.empty()) << c.name;
  }
  // The check must only look. "new.pers" was accepted above, yet it is not in this list.
  EXPECT_EQ(entries(), (Names{"existing.pers", "fifo", "file.txt", "loop.pers", "sub"}));
}

TEST_F(OutputFile, NewFileHasTheRecordAndTheUsualMode) {
  const Personality record = sample_record();
  const OutputResult r = save_personality_file(path("out.pers"), record);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(read_file(path("out.pers")), bytes_of(record));
  // The mode a plain creation with 0666 would give: with a umask of 022, 0644.
  EXPECT_EQ(mode_of(path("out.pers")), 0666 & ~current_umask());
  EXPECT_EQ(entries(), Names{"out.pers"});
}

TEST_F(OutputFile, ReplacingKeepsTheModeAndLeavesExactlyTheRecord) {
  for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0664}}) {
    // The old file is longer than the 3218 bytes of a record, so any of its tail that survived
    // would show in the size. The modes matter too: under a umask of 022 a new file would get
    // 0644, which is none of the three.
    write_file(path("out.pers"), Bytes(5000, 0xAA), mode);
    const Personality record = sample_record();
    const OutputResult r = save_personality_file(path("out.pers"), record);
    ASSERT_TRUE(r.ok()) << r.message;
    const Bytes written = read_file(path("out.pers"));
    EXPECT_EQ(written.size(), 3218u);
    EXPECT_EQ(written, bytes_of(record));
    EXPECT_EQ(mode_of(path("out.pers")), mode);
    EXPECT_EQ(entries(), Names{"out.pers"});
  }
}

// A save killed before its rename leaves a complete hidden temporary file; the next save of the
// same file removes such leftovers, but not a file that a save running now holds, nor a name
// of another naming.
TEST_F(OutputFile, NextSaveRemovesLeftoversOfItsOwnNaming) {
  // A dot, the target's name, another dot and 16 lower-case hex digits: the form that the next
  // save may delete.
  const Names leftovers = {".out.pers.0123456789abcdef", ".out.pers.fedcba9876543210"};
  // Each name misses that form in its own way: upper-case digits, too few digits, a word instead
  // of digits, another target's name, no leading dot.
  const Names kept = {".out.pers.0123456789ABCDEF", ".out.pers.0123", ".out.pers.backup",
                      ".other.pers.0123456789abcdef", "out.pers.0123456789abcdef"};
  for (const auto& name : leftovers)
    write_file(path(name), Bytes(3218, 0x11), 0600);
  for (const auto& name : kept)
    write_file(path(name), Bytes(10, 0x22), 0600);
  const std::string running = ".out.pers.00000000000000aa";
  write_file(path(running), Bytes(100, 0x33), 0600);
  // A flock lock belongs to this open file, not to the process, so the save meets it as a foreign
  // lock although it runs in the same process. The descriptor stays open until the save has
  // returned, since closing it gives up the lock.
  const int held = ::open(path(running).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const OutputResult r = save_personality_file(path("out.pers"), sample_record());
  ::close(held);
  ASSERT_TRUE(r.ok()) << r.message;
  Names expected = kept;
  expected.push_back(running);
  expected.push_back("out.pers");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
}

TEST_F(OutputFile, SymbolicLinkIsFollowed) {
  fs::create_directory(path("real"));
  write_file(path("real/target.pers"), Bytes(10, 1), 0640);
  fs::create_symlink(path("real/target.pers"), path("link.pers"));
  const Personality record = sample_record();
  ASSERT_TRUE(save_personality_file(path("link.pers"), record).ok());
  // Replacing the name that was passed in would have turned the link into a regular file. The new
  // file must take the place of real/target.pers, keep its mode 0640, and leave no temporary file
  // beside it.
  EXPECT_TRUE(fs::is_symlink(path("link.pers")));
  EXPECT_EQ(read_file(path("real/target.pers")), bytes_of(record));
  EXPECT_EQ(mode_of(path("real/target.pers")), 0640);
  EXPECT_EQ(entries("real"), Names{"target.pers"});
}

TEST_F(OutputFile, DanglingSymbolicLinkCreatesTheFileItPointsTo) {
  // Relative and absolute link targets, and a chain of two links.
  fs::create_directory(path("real"));
  // A relative target counts from the folder the link is in, not from the working directory, so
  // this one leads to real/new.pers under dir_.
  fs::create_symlink("real/new.pers", path("relative.pers"));
  fs::create_symlink(path("real/absolute.pers"), path("absolute.pers"));
  fs::create_symlink("relative.pers", path("chain.pers"));
  const struct {
    const char* link;
    const char* created;
  } cases[] = {
      {"relative.pers", "real/new.pers"},
      {"absolute.pers", "real/absolute.pers"},
      {"chain.pers", "real/new.pers"},
  };
  for (const auto& c : cases) {
    // The first and the last case end at the same file. Removing it makes the link dangle again;
    // where nothing exists yet, remove simply returns false.
    fs::remove(path(c.created));
    const Personality record = sample_record();
    const OutputResult r = save_personality_file(path(c.link), record);
    ASSERT_TRUE(r.ok()) << c.link << ": " << r.message;
    EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link << ": the link stays a link";
    EXPECT_EQ(read_file(path(c.created)), bytes_of(record)) << c.link;
  }
  EXPECT_EQ(entries("real"), (Names{"absolute.pers", "new.pers"}));
}

// Saves "plain.pers" from inside `dir`; run in a child process, which may change directory.
void save_in_working_directory(const std::string& dir) {
  // Exit code 2 marks a failed set-up, 1 a failed save. _Exit ends the child at once, without
  // running exit handlers or destructors.
  if (::chdir(dir.c_str()) != 0) std::_Exit(2);
  const OutputResult r = save_personality_file("plain.pers", sample_record());
  if (!r.ok()) std::fprintf(stderr, "%s\n", r.message.c_str());
  std::_Exit(r.ok() && read_file(dir + "/plain.pers").size() == 3218 ? 0 : 1);
}

TEST_F(OutputFile, NameWithoutDirectoryGoesToTheWorkingDirectory) {
  // The child's change of directory does not reach this process. The empty pattern accepts
  // whatever the child prints.
  EXPECT_EXIT(save_in_working_directory(dir_), ::testing::ExitedWithCode(0), "");
}

TEST_F(OutputFile, FailuresLeaveTheDirectoryAsItWas) {
  write_file(path("keep.pers"), {9, 8, 7}, 0644);
  fs::create_directory(path("sub"));
  const std::pair<std::string, OutputStatus> cases[] = {
      {path("missing/out.pers"), OutputStatus::directory_missing},
      {path("sub"), OutputStatus::target_is_directory},
      {path("keep.pers/x"), OutputStatus::not_a_directory},
      {"", OutputStatus::no_name},
  };
  for (const auto& [name, status] : cases) {
    EXPECT_EQ(save_personality_file(name, sample_record()).status, status) << name;
    // Checked after each case, not once at the end, so a file left behind is reported with the
    // name that caused it.
    EXPECT_EQ(entries(), (Names{"keep.pers", "sub"})) << name;
    EXPECT_EQ(entries("sub"), Names{}) << name;
  }
  EXPECT_EQ(read_file(path("keep.pers")), (Bytes{9, 8, 7}));
}

// Saves over `target` (100 bytes of 0x55, alone in its directory) under a file size limit
// below 3218 bytes, so that the write itself fails part way; run in a child process.
void save_with_size_limit(const std::string& dir, const std::string& target) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Going over the limit normally ends the process with SIGXFSZ. With the signal ignored, the
  // write call fails with EFBIG instead, and the save gets to report it and tidy up.
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 1000;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
  const OutputResult r = save_personality_file(target, sample_record());
  // The parent matches this text against its pattern, so it is printed before any of the exits
  // below.
  std::fprintf(stderr, "%s\n", r.message.c_str());
  if (r.status != OutputStatus::write_failed) std::_Exit(3);
  if (read_file(target) != Bytes(100, 0x55)) std::_Exit(4);
  int count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
    ++count;
  // Only the old target may remain. The codes tell the failures apart: 2 set-up, 3 wrong status, 4
  // old content changed, 5 a wrong number of files.
  std::_Exit(count == 1 ? 0 : 5);
}

TEST_F(OutputFile, WriteFailureRemovesTheTemporaryFileAndKeepsTheOldOne) {
  write_file(path("out.pers"), Bytes(100, 0x55), 0644);
  EXPECT_EXIT(save_with_size_limit(dir_, path("out.pers")), ::testing::ExitedWithCode(0),
              "writing .*out.pers.* failed: File too large");
}

// Root passes every access() test, so as root the check runs in a child process that has
// become an ordinary user; otherwise it runs as it is.
void run_as_nobody(const std::function<bool()>& check) {
  // The order matters: groups and group id go first, because after setuid the process no longer
  // has the right to change them.
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
    std::_Exit(2);
  }
  std::_Exit(check() ? 0 : 1);
}

// The check may run in a child, so what it changes in memory is lost; only its result, as an exit
// code, and its effects on files come back.
void expect_as_ordinary_user(const std::function<bool()>& check) {
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  EXPECT_EXIT(run_as_nobody(check), ::testing::ExitedWithCode(0), "");
}

// Returns a bool instead of using EXPECT, since a failed expectation inside the child would not be
// recorded in the parent. The mismatch goes to stderr.
bool reports(const OutputResult& r, OutputStatus status) {
  if (r.status == status) return true;
  std::fprintf(stderr, "status %d: %s\n", static_cast<int>(r.status), r.message.c_str());
  return false;
}

TEST_F(OutputFile, ReadOnlyDirectory) {
  fs::create_directory(path("ro"));
  // 0555 still lets the user enter and list the directory, but not create a file in it.
  ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0);
  const std::string target = path("ro/out.pers");
  expect_as_ordinary_user([&] {
    return reports(can_write_output(target), OutputStatus::directory_not_writable) &&
           reports(save_personality_file(target, sample_record()),
                   OutputStatus::directory_not_writable);
  });
  EXPECT_EQ(entries("ro"), Names{});
}

TEST_F(OutputFile, WriteProtectedFile) {
  fs::create_directory(path("rw"));
  // Everyone may write in this directory, so a rename over the file would succeed. The refusal has
  // to come from the file's own mode, 0444.
  ASSERT_EQ(::chmod(path("rw").c_str(), 0777), 0);
  const std::string target = path("rw/locked.pers");
  write_file(target, {1, 2, 3}, 0444);
  expect_as_ordinary_user([&] {
    return reports(can_write_output(target), OutputStatus::target_not_writable) &&
           reports(save_personality_file(target, sample_record()),
                   OutputStatus::target_not_writable);
  });
  EXPECT_EQ(read_file(target), (Bytes{1, 2, 3}));
  EXPECT_EQ(entries("rw"), Names{"locked.pers"});
}

// A save of a new file never replaces one: the name taken is left as it was, and nothing else
// is left in the folder.
TEST_F(OutputFile, ANewFileNeverReplacesOne) {
  const Bytes record = bytes_of(sample_record());
  EXPECT_TRUE(save_new_file(path("new.pers"), record.data(), record.size()).ok());
  EXPECT_EQ(read_file(path("new.pers")), record);
  write_file(path("taken.pers"), {1, 2, 3}, 0644);
  // A name that is a link is taken, whatever it leads to: a dangling link out of the folder
  // (the save must not create the file it points to), one to a file, one in a loop.
  fs::create_directory(path("batch"));
  // Followed, this link leads to victim.pers in dir_, outside batch. The listing of dir_ at the
  // end shows that it was not created.
  fs::create_symlink("../victim.pers", path("batch/dangling.pers"));
  fs::create_symlink(path("taken.pers"), path("batch/to-a-file.pers"));
  fs::create_symlink("loop.pers", path("batch/loop.pers"));
  for (const char* name : {"taken.pers", "new.pers", "batch/dangling.pers", "batch/to-a-file.pers",
                           "batch/loop.pers"}) {
    // Only 3 bytes are offered, so an overwrite would show even on new.pers, which already holds
    // this very record.
    const OutputResult again = save_new_file(path(name), record.data(), 3);
    EXPECT_EQ(again.status, OutputStatus::target_exists) << name << ": " << again.message;
    EXPECT_EQ(again.message, "\"" + path(name) + "\" already exists");
  }
  EXPECT_EQ(read_file(path("taken.pers")), (Bytes{1, 2, 3}));
  EXPECT_EQ(read_file(path("new.pers")), record);
  EXPECT_EQ(entries(), (Names{"batch", "new.pers", "taken.pers"}));
  EXPECT_EQ(entries("batch"), (Names{"dangling.pers", "loop.pers", "to-a-file.pers"}));
}

// The stamp never goes to a file that no name leads to any more, nor over the one put in its
// place.
TEST_F(OutputFile, WriteBackRefusesAFileReplacedOrRemovedMeanwhile) {
  const struct {
    const char* name;
    std::function<void(const std::string& file)> meanwhile;
    const char* change;
  } cases[] = {
      {"replaced by a save of the same bytes",
       [](const std::string& file) {
         // Saving puts a new file under the name, with the same bytes as before. Comparing
         // contents alone would miss that; the refusal must rest on which file the name leads to.
         ASSERT_TRUE(save_personality_file(file, sample_record()).ok());
       },
       "another file was put in its place"},
      {"removed", [](const std::string& file) { fs::remove(file); }, "it was removed"},
  };
  for (const auto& c : cases) {
    const std::string file = path("load.pers");
    write_file(file, bytes_of(sample_record()), 0644);
    PersonalityFileUpdate update;
    ASSERT_TRUE(update.open(file).ok()) << c.name;
    c.meanwhile(file);
    Personality stamped = update.record();
    // sample_record has 7 here, so a stamp written by mistake changes the content.
    stamped.bytes()[0] = 0;
    const auto written = update.write_back(stamped);
    EXPECT_EQ(written.status, PersonalityUpdateStatus::changed) << c.name;
    EXPECT_EQ(written.message, file + " changed during the run (" + c.change + ")") << c.name;
    // After the removal there is normally nothing to read. Had write_back created the file again,
    // its first byte would be 0 and the comparison would fail.
    if (fs::exists(file)) {
      EXPECT_EQ(read_file(file), bytes_of(sample_record())) << c.name;
    }
  }
}

}  // namespace
}  // namespace radioprog
