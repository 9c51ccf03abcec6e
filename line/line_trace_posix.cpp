// The trace file on a POSIX system: opened without waiting, whatever the name stands for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "line/line_trace.hpp"

namespace radioprog {

namespace {

// An output stream buffer over a file descriptor it owns. A write that fails (a reader that
// went away) puts the stream in its failed state; the trace then just stops.
class FdOutputBuffer : public std::streambuf {
 public:
  explicit FdOutputBuffer(int fd) : fd_(fd) {}
  ~FdOutputBuffer() override { ::close(fd_); }
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    std::streamsize done = 0;
    while (done < count) {
      const ssize_t n = ::write(fd_, data + done, static_cast<std::size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    return done;
  }

 private:
  int fd_;
};

class FdOutputStream : public std::ostream {
 public:
  explicit FdOutputStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  FdOutputBuffer buffer_;
};

}  // namespace

std::unique_ptr<LineTrace> LineTrace::append_to_file(const std::string& path, std::string& error) {
  // O_NONBLOCK: a FIFO with no reader fails at once (ENXIO) instead of waiting for one.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int reason = errno;
    error = reason == ENXIO ? "it is a FIFO that no program is reading, or a socket"
                            : std::strerror(reason);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    error = "not a file";
    ::close(fd);
    return nullptr;
  }
  // Written as any file from here on; a FIFO now has its reader.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<LineTrace>(std::make_unique<FdOutputStream>(fd));
}

}  // namespace radioprog
