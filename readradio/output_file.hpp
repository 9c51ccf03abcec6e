// Saving the Personality file that the reader decoded: a cheap check before the radio is read,
// so that a download is not wasted on a file that cannot be written, and an atomic save that
// either leaves the complete new file in place or leaves an existing file as it was.
#pragma once

#include <string>

#include "personality.hpp"

namespace radioprog {

enum class OutputStatus {
  ok,
  no_name,                 // the name is empty
  directory_missing,       // the directory the file goes into does not exist
  not_a_directory,         // the directory part names something that is not a directory
  directory_not_writable,  // no new entry can be made in the directory
  target_is_directory,     // the name itself is a directory
  target_not_regular,      // the name is a device, pipe or socket, which cannot be replaced
  target_not_writable,     // an existing file is write-protected
  write_failed,            // creating, writing, syncing, closing or renaming failed
};

struct OutputResult {
  OutputStatus status = OutputStatus::ok;
  std::string reason;  // one line for the technician when status is not ok
  bool ok() const { return status == OutputStatus::ok; }
};

// Whether `path` can be saved to, as far as can be told without writing: the checks of
// save_personality_file before it creates anything. A symbolic link is judged by its target.
OutputResult can_write_output(const std::string& path);

// Writes the 3218-byte record to `path` through a temporary file in the same directory, which
// is synced and then renamed over the target. An existing file keeps its permission bits (and,
// where allowed, its owner and group); a new file gets 0666 less the umask. On any failure the
// temporary file is removed and an existing file is left untouched. A symbolic link is
// followed: the file it points to is replaced, or created when the link dangles; the link
// stays.
OutputResult save_personality_file(const std::string& path, const Personality& record);

}  // namespace radioprog
