// The trace file on Windows: appended to, by its UTF-8 name. (No name blocks an open here as a
// FIFO without a reader does on POSIX.)
#include <cerrno>
#include <cstring>
#include <fstream>

#include "line/line_trace.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

std::unique_ptr<LineTrace> LineTrace::append_to_file(const std::string& path, std::string& error) {
  errno = 0;
  auto file =
      std::make_unique<std::ofstream>(path_from_utf8(path), std::ios::binary | std::ios::app);
  if (!file->is_open()) {
    const int reason = errno;
    error = reason != 0 ? std::strerror(reason) : "cannot be opened";
    return nullptr;
  }
  return std::make_unique<LineTrace>(std::move(file));
}

}  // namespace radioprog
