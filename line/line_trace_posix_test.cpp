// The trace file on a POSIX system: a name that would make an open wait is refused at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "line/line_trace.hpp"

namespace radioprog {
namespace {

TEST(LineTraceFile, AFifoWithNoReaderIsRefusedAtOnce) {
  char dir[] = "/tmp/line_trace_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/trace";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_EQ(LineTrace::append_to_file(fifo, error), nullptr) << "must not wait for a reader";
  EXPECT_EQ(error, "it is a FIFO that no program is reading, or a socket");

  // With a reader it is a trace like any other.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    auto trace = LineTrace::append_to_file(fifo, error);
    ASSERT_TRUE(trace) << error;
    trace->note("hello");
  }
  char got[256] = {};
  const ssize_t n = ::read(reader, got, sizeof got - 1);
  EXPECT_GT(n, 0);
  EXPECT_NE(std::string(got).find("hello"), std::string::npos);
  ::close(reader);
  ::unlink(fifo.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace radioprog
