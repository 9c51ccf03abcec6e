// A load or a read as one job, for the front end: the same steps, in the same order and with
// the same results, as writeradio and readradio take them (engine/load.*, engine/save.*,
// engine/radio_read.*). The progress of each exchange goes to a callback, notices (a read that
// is tried again) to another, and the job stops at the cancel flag as a program stops at Ctrl-C.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "cli/run_result.hpp"
#include "engine/radio_read.hpp"
#include "format/personality.hpp"
#include "line/serial_port.hpp"
#include "link/radio_link.hpp"

namespace radioprog {

enum class JobKind { load, read };

struct JobSpec {
  JobKind kind = JobKind::read;
  std::string file_path;    // the Personality file to load, or to read into (UTF-8)
  std::string backup_path;  // a load's backup read first, when not empty
  bool verify = true;       // a load's read-back check
  int retries = default_read_retries;
  // A read without a file keeps what it read for the comparison, instead of saving it.
  bool read_to_memory() const { return kind == JobKind::read && file_path.empty(); }
};

struct JobEvents {
  LinkProgress progress;                           // (done, total, phase)
  std::function<void(const std::string&)> notice;  // one line for the technician
};

struct JobOutcome {
  RunResult result;
  std::string done_line;            // on success, the sentence the program prints
  std::optional<Personality> read;  // a read to memory that checked out
};

// Runs the job: the file steps, then `open_port` (the port for this job, opened exclusively),
// then the exchanges on the port through the cancel flag. `where` names the port in messages.
JobOutcome run_radio_job(const JobSpec& spec, const std::function<SerialOpenResult()>& open_port,
                         const std::string& where, const std::atomic<bool>& cancelled,
                         const JobEvents& events, const std::tm& local_date);

}  // namespace radioprog
