// The POSIX program platform: a program's start, and what a name stands for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "system/program_platform.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// Run in a child process of its own: it closes standard streams of the test process's.
void start_with_closed_streams(std::initializer_list<int> closed) {
  // The streams must be closed before ProgramSetup is constructed, since its constructor is what
  // fills the gaps.
  for (const int fd : closed)
    ::close(fd);
  const ProgramSetup setup;
  for (const int fd : closed) {
    // The exit code tells which stream failed, 12 for standard error for instance. _Exit ends the
    // child without running exit handlers or flushing the streams inherited from the test process.
    if (::fcntl(fd, F_GETFD) == -1) std::_Exit(10 + fd);  // still closed
  }
  // A file opened now gets a number of its own, never a standard stream's.
  const int file = ::open("/dev/null", O_RDONLY);
  // With 0 to 2 all open, the lowest free number is at least 3. The code 20 keeps this failure
  // apart from 10 to 12 above.
  std::_Exit(file > STDERR_FILENO ? 0 : 20);
}

TEST(ProgramSetup, ClosedStandardStreamsAreOpenedOnTheNullDevice) {
  // EXPECT_EXIT runs the call in a child, so the test process keeps its own streams. The empty
  // pattern accepts whatever the child writes to standard error.
  EXPECT_EXIT(start_with_closed_streams({STDERR_FILENO}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(start_with_closed_streams({STDOUT_FILENO}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(start_with_closed_streams({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}),
              ::testing::ExitedWithCode(0), "");
}

TEST(ProgramSetup, OpenStandardStreamsAreLeftAsTheyAre) {
  struct stat before {};
  ASSERT_EQ(::fstat(STDOUT_FILENO, &before), 0);
  { const ProgramSetup setup; }
  struct stat after {};
  ASSERT_EQ(::fstat(STDOUT_FILENO, &after), 0);
  // Device and inode together identify the open file, so a stream replaced by the null device
  // would show up here, unless it was on that device already.
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// Gives each test a fresh directory of its own and removes it with its contents afterwards.
class SpecialFileKind : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable string, which then
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "special_file_kind_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SpecialFileKind, NamesWhatIsNotARegularFileWithoutOpeningIt) {
  std::ofstream(dir_ / "file") << "x";
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir");
  fs::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
  fs::create_symlink(dir_ / "file", dir_ / "link-to-file");
  // The target "none" is never created, so stat fails on this link as it does on a missing name.
  fs::create_symlink(dir_ / "none", dir_ / "dangling");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (dir_ / "socket").string();
  // sun_path is a fixed array; strictly less leaves room for the null byte that strcpy adds.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  // Binding is what creates the socket's entry in the directory; nothing has to listen or connect
  // for stat to see it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const struct {
    fs::path path;
    std::optional<std::string> kind;
  } cases[] = {
      {dir_ / "file", std::nullopt},     {dir_ / "link-to-file", std::nullopt},
      {dir_ / "none", std::nullopt},     {dir_ / "dangling", std::nullopt},
      {dir_ / "fifo", "a FIFO"},  // a FIFO without a writer: an open would wait for ever
      {dir_ / "link-to-fifo", "a FIFO"}, {dir_ / "dir", "a directory"},
      {dir_ / "socket", "a socket"},     {"/dev/null", "a device"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(special_file_kind(c.path), c.kind) << c.path;
  }
  ::close(sock);
  EXPECT_EQ(not_a_regular_file_text("a FIFO"), "it is a FIFO, not a regular file");
}

}  // namespace
}  // namespace radioprog
