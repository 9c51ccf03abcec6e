// Personality files on disk: reading one, updating one in place (the load's stamp), and the
// atomic save that either leaves the complete new file in place or leaves an existing file as
// it was. The platform's file calls live in personality_file_posix.cpp or
// personality_file_win32.cpp, chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_identity.hpp"
#include "format/personality.hpp"
#include "system/result.hpp"

namespace radioprog {

// ---- Reading --------------------------------------------------------------------------------

struct PersonalityFileRead {
  enum class Status { ok, cannot_open, wrong_length };
  Status status = Status::cannot_open;
  std::string message;        // why it could not be opened, for cannot_open
  Personality record;         // the bytes read (zero beyond a short file)
  std::uintmax_t length = 0;  // length of the open file, for ok and wrong_length
  bool ok() const { return status == Status::ok; }
};

// Opens `path` for reading, reads up to 3218 bytes, and takes the length from the open file.
PersonalityFileRead read_personality_file(const std::string& path);

// ---- Updating in place ----------------------------------------------------------------------

enum class PersonalityUpdateStatus {
  ok,
  cannot_open,   // the file cannot be opened for reading and writing
  cannot_read,   // reading it or learning its length failed
  wrong_length,  // it is not 3218 bytes long
  cannot_write,  // writing the record back, flushing it to disk or closing failed
  changed,       // the file is no longer the one that was read: nothing was written
};

using PersonalityUpdateResult = Result<PersonalityUpdateStatus>;

// A Personality file opened for reading and writing, so that a file that cannot be written back
// is refused before anything else happens; write_back puts the changed record in its place and
// makes sure it reached the disk, once it has made sure that the file is still the one read: the
// same file under its name, holding the same bytes. A run takes its time between the two, in
// which another program may change the file, put another in its place or remove it; the record
// written back would then undo that change, or go to a file no name leads to any more.
class PersonalityFileUpdate {
 public:
  // Opens `path` for reading and writing and reads its record. The length of the open file
  // decides whether it is a Personality file (wrong_length is checked before a short read).
  PersonalityUpdateResult open(const std::string& path);

  const Personality& record() const { return record_; }
  std::uintmax_t length() const { return length_; }

  // Writes `record` over the file from its start, flushes it to disk and closes the file; or,
  // when the name no longer leads to the file opened, or the file no longer holds the bytes
  // read, closes it and writes nothing (changed, saying what became of it).
  PersonalityUpdateResult write_back(const Personality& record);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string path_;
  // Why the open file is not the one read any more; nothing when it still is.
  std::optional<std::string> change_since_open();

  std::unique_ptr<std::FILE, Closer> file_;
  Personality record_;
  std::uintmax_t length_ = 0;
  std::optional<FileIdentity> identity_;  // of the file opened
};

// ---- Saving atomically ----------------------------------------------------------------------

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
  target_exists,           // (save_new_file) the name is taken; nothing was written
};

using OutputResult = Result<OutputStatus>;

// Whether `path` can be saved to, as far as can be told without writing: the checks of
// save_file_atomically before it creates anything. A symbolic link is judged by its target.
OutputResult can_write_output(const std::string& path);

// Writes `size` bytes to `path` through a temporary file in the same directory, which is synced
// and then renamed over the target. An existing file keeps its permission bits (and, where
// allowed, its owner and group); a new file gets 0666 less the umask. On any failure the
// temporary file is removed and an existing file is left untouched. A symbolic link is
// followed: the file it points to is replaced, the link stays.
OutputResult save_file_atomically(const std::string& path, const std::uint8_t* data,
                                  std::size_t size);

// A text saved with save_file_atomically, its bytes as given (no line ends are changed).
OutputResult save_text_file(const std::string& path, std::string_view text);

// As save_file_atomically, for a name that is not taken: the complete file appears under it or
// nothing does, and a file that has that name (also one that takes it while this one is
// written) is never replaced: target_exists. A name that is a symbolic link, dangling or not,
// is taken: the link is never followed.
OutputResult save_new_file(const std::string& path, const std::uint8_t* data, std::size_t size);

// The 3218-byte record saved with save_file_atomically.
OutputResult save_personality_file(const std::string& path, const Personality& record);

// Flushes a stdio file's written data to the disk itself; false with errno set on failure.
bool sync_file_to_disk(std::FILE* file);

}  // namespace radioprog
