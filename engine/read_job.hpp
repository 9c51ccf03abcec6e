// The read as a whole job, as readradio runs it and any front end may: refuse at once an output
// that cannot be written, or that is something other than a Personality file (unless forced),
// open the port, read the radio (again while what it sent does not check out), decode it and
// save it (a read that does not check out never replaces the file: it goes to FILE.suspect; a
// Personality file it replaces is kept in the backup folder first). The job returns one result;
// nothing here prints.
#pragma once

#include <string>

#include "codec/download_check.hpp"
#include "engine/job.hpp"
#include "engine/radio_read.hpp"
#include "engine/site_port.hpp"
#include "files/backup_folder.hpp"

namespace radioprog {

// What a front end has always looked for on standard output when the file cannot be written
// (the job's status is then file_problem).
inline constexpr const char* cannot_open_message =
    " file could not be opened, input filename to write radio data. ";

struct ReadRequest {
  std::string path = {};               // the Personality file to write
  int retries = default_read_retries;  // reads made again while what came does not check out
  // Replace `path` even when it is not a Personality file (what it holds is then not kept).
  bool force = false;
  BackupFolder backup_folder = {};  // where a Personality file that is replaced is kept first
  PortOpener open_port = {};        // the radio's port
  // After the read, ask the radio for its identification too (one more exchange), so that the
  // job's record names the radio.
  bool identify = false;
};

// Runs the read: file_problem, radio_failed, download_suspect or interrupted, each with its
// line, or ok with "Read the radio on <port> into <path>.". A Personality file replaced is kept
// in the backup folder, and the job's notice says where.
JobResult run_read(const ReadRequest& request, const JobContext& context);

// Whether `path` can be written, before the radio is read for nothing.
JobResult check_output_file(const std::string& path);

// What a read would replace at `path`: nothing (no file there), a Personality file (3218
// bytes, which is kept first), or something else, which is refused unless `force`.
enum class Replaced { nothing, personality_file, other };
struct ReplacedCheck {
  Replaced replaced = Replaced::nothing;
  JobResult result;  // the refusal of something else, when not forced
};
ReplacedCheck check_replaced_file(const std::string& path, bool force);

// Keeps the Personality file at `path` in `folder` before a read replaces it, named by the time
// and the file's own software id and model, "-replaced"; `kept` gets the copy's path. Nothing
// to do when there is no file there, or (`force`) something other than a Personality file.
JobResult keep_replaced_file(const std::string& path, const std::string& folder, bool force,
                             std::string& kept);

// "what the radio sent did not check out (<why>); reading it again (1 of 2)"
std::string read_retry_notice(int retry, int retries, const DownloadCheck& why);

// Saves `read`, made on the port `where`, as the Personality file `path`. A job cancelled by
// the end of the save (which a stop does not cut short) ends interrupted, saved whole.
JobResult save_read(const RadioRead& read, const std::string& path, const std::string& where,
                    const CancelToken& cancel);

}  // namespace radioprog
