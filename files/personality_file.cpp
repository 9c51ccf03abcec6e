/*
 * Reads, updates and saves Personality files, which are valid at exactly personality_size bytes. A
 * plain read hands back the record with a status and the length found. An update spans a run:
 * open() keeps the file open and remembers its bytes and identity, and write_back() compares both
 * with what the path holds now before it overwrites the file in place. write_back() needs an
 * earlier successful open() and gives up the handle, so each open serves one write. The save
 * functions go through save_file_atomically instead.
 */
#include "files/personality_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// "it is a FIFO, not a regular file" for a name that is there and is not a regular file, which
// is never opened (opening a FIFO waits for a writer); nothing for a regular file or a name
// that is not there.
std::optional<std::string> not_a_regular_file(const std::string& path) {
  if (const auto kind = special_file_kind(path_from_utf8(path))) {
    return not_a_regular_file_text(*kind);
  }
  return std::nullopt;
}

}  // namespace

PersonalityFileRead read_personality_file(const std::string& path) {
  PersonalityFileRead result;
  if (path.empty()) {
    result.message = "no file name given";
    return result;
  }
  if (const auto kind = not_a_regular_file(path)) {
    result.message = *kind;
    return result;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_file(path_from_utf8(path), "rb"),
                                                       &std::fclose);
  if (!file) {
    result.message = std::strerror(errno);
    return result;
  }
  auto& bytes = result.record.bytes();
  // The count is not checked here: a short file fills part of the record, and the length measured
  // below turns that into wrong_length.
  std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get())) {
    // A directory opens on POSIX but cannot be read.
    result.message = std::strerror(errno);
    // Bytes that arrived before the error are dropped, so a failed read does not pass on half a
    // record.
    result.record = Personality();
    return result;
  }
  // The read stops at the record's size and cannot tell a longer file from an exact one, so the
  // length is measured separately.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    result.message = std::strerror(errno);
    return result;
  }
  const long length = std::ftell(file.get());
  if (length < 0) {
    result.message = std::strerror(errno);
    return result;
  }
  result.length = static_cast<std::uintmax_t>(length);
  result.status = result.length == personality_size ? PersonalityFileRead::Status::ok
                                                    : PersonalityFileRead::Status::wrong_length;
  return result;
}

PersonalityUpdateResult PersonalityFileUpdate::open(const std::string& path) {
  path_ = path;
  if (const auto kind = not_a_regular_file(path)) {
    return {PersonalityUpdateStatus::cannot_open, "cannot load " + path + ": " + *kind};
  }
  // "r+b" neither creates nor empties the file, so its contents stay untouched until write_back.
  file_.reset(open_file(path_from_utf8(path), "r+b"));
  if (!file_) {
    return {PersonalityUpdateStatus::cannot_open,
            "cannot open " + path + " for reading and writing: " + std::strerror(errno)};
  }
  const std::size_t read =
      std::fread(record_.bytes().data(), 1, record_.bytes().size(), file_.get());
  // A failed or short read is held back until the length is known, so that a file of the wrong
  // size is reported as wrong_length, not as cannot_read.
  const bool read_failed = std::ferror(file_.get()) != 0;
  long length = -1;
  if (std::fseek(file_.get(), 0, SEEK_END) == 0) length = std::ftell(file_.get());
  if (length < 0) {
    return {PersonalityUpdateStatus::cannot_read,
            "cannot read " + path + ": " + std::strerror(errno)};
  }
  length_ = static_cast<std::uintmax_t>(length);
  if (length_ != personality_size) {
    return {PersonalityUpdateStatus::wrong_length,
            path + " is " + std::to_string(length) + " bytes long; a Personality file is exactly " +
                std::to_string(personality_size) + " bytes"};
  }
  if (read_failed || read != personality_size) {
    return {PersonalityUpdateStatus::cannot_read,
            "cannot read " + path + ": " + std::strerror(errno)};
  }
  // Taken from the open handle, not the path, so it belongs to the file whose bytes are in record_
  // even if the name was given to another meanwhile.
  identity_ = identity_of_open_file(file_.get());
  return {};
}

// Returns the reason in words, which write_back puts in brackets in its message, or nothing when
// the file is unchanged. A file that cannot be read again counts as changed.
std::optional<std::string> PersonalityFileUpdate::change_since_open() {
  const auto now = identity_of_path(path_);
  if (!now) return std::string("it was removed");
  if (!identity_ || *now != *identity_) return std::string("another file was put in its place");
  // Read afresh through a file of its own, so that nothing this one has buffered stands in for
  // what the file holds now; one byte more than a record, to see a file that grew.
  std::unique_ptr<std::FILE, Closer> now_open(open_file(path_from_utf8(path_), "rb"));
  if (!now_open) return "it can no longer be read: " + std::string(std::strerror(errno));
  std::array<std::uint8_t, personality_size + 1> bytes{};
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), now_open.get());
  if (std::ferror(now_open.get()) != 0) {
    return "it can no longer be read: " + std::string(std::strerror(errno));
  }
  // A file one byte longer gives personality_size + 1 here and a cut one gives less, so both fail
  // before the bytes are compared.
  if (read != personality_size ||
      !std::equal(record_.bytes().begin(), record_.bytes().end(), bytes.begin())) {
    return std::string("what it holds is not what was read");
  }
  return std::nullopt;
}

PersonalityUpdateResult PersonalityFileUpdate::write_back(const Personality& record) {
  if (!file_) {
    return {PersonalityUpdateStatus::cannot_write,
            "cannot write the stamped record back to " + path_ + ": the file is not open"};
  }
  if (const auto change = change_since_open()) {
    // The handle is dropped, so a second call stops at the check for an open file.
    file_.reset();
    return {PersonalityUpdateStatus::changed, path_ + " changed during the run (" + *change + ")"};
  }
  // Cleared so that a 0 in write_errno means no step of the write set an error, and the message
  // then uses the one from closing.
  errno = 0;
  // open() left the position at the end of the file; without going back, the record would be
  // appended and the file would double in length.
  std::rewind(file_.get());
  // The order matters: fwrite may just fill the buffer, fflush hands it to the system, and the
  // sync comes last. The first failure skips the rest.
  const bool written = std::fwrite(record.bytes().data(), 1, record.bytes().size(), file_.get()) ==
                           record.bytes().size() &&
                       std::fflush(file_.get()) == 0 && sync_file_to_disk(file_.get());
  const int write_errno = errno;
  // release() keeps the smart pointer from closing the file a second time. Closing by hand gives a
  // result to check, since an error can still appear at this point.
  const bool closed = std::fclose(file_.release()) == 0;
  if (!written || !closed) {
    return {PersonalityUpdateStatus::cannot_write,
            "cannot write the stamped record back to " + path_ + ": " +
                std::strerror(write_errno ? write_errno : errno)};
  }
  return {};
}

OutputResult save_text_file(const std::string& path, std::string_view text) {
  return save_file_atomically(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                              text.size());
}

OutputResult save_personality_file(const std::string& path, const Personality& record) {
  return save_file_atomically(path, record.bytes().data(), record.bytes().size());
}

}  // namespace radioprog
