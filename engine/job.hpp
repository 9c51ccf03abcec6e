// What the load and the read have in common as jobs that a front end runs: the one result (a
// status that is also the exit code, and one line for the technician), what the caller hands
// in (the cancel token, the progress callback, hooks for warnings and notices, an observer),
// and the record of the job that an observer (a shop log) is told of when it starts and ends.
//
// Every front end runs the same jobs: writeradio and readradio, and any that runs jobs in its
// own process, one or several at a time (each with its own token, port and LinkState). Nothing
// here prints or reads the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/radio_id.hpp"
#include "link/image_comparison.hpp"
#include "link/radio_link.hpp"
#include "link/read_back.hpp"
#include "system/cancel_token.hpp"

namespace radioprog {

// The status of a job, which is also the exit code of the program that ran it.
enum class JobStatus {
  ok = 0,
  file_problem = 1,      // a file cannot be opened, read or written
  radio_failed = 2,      // the radio or its serial port did not answer, or stopped answering
  not_loadable = 3,      // the Personality file is not one the radio can take (or not its model)
  download_suspect = 4,  // what the radio sent did not check out
  load_differs = 5,      // the radio does not hold what was loaded
  interrupted = 128,     // cancelled; the exit code is 128 + the signal's number
};

// The one result of a job, or of a step of one. When it is not ok, `message` is the one line
// saying what went wrong and what became of the file and the radio (for interrupted: "while
// loading the radio on COM1 (/dev/ttyS0); ..."). A whole job that ends ok says in `message`
// what was done ("Loaded f.pers into the radio on COM1 (/dev/ttyS0) and checked it."); a step
// that lets the job go on has none.
struct JobResult {
  JobStatus status = JobStatus::ok;
  std::string message;
  bool ok() const { return status == JobStatus::ok; }
};

// The status's name, as the shop log records it and radiolog takes it: "ok", "file_problem",
// "radio_failed", "not_loadable", "download_suspect", "load_differs", "interrupted".
const char* job_status_name(JobStatus status);
// Every status's name, in the order of their exit codes.
const std::vector<std::string>& job_status_names();

// The exit code of a job that ended with `status`; `signal_number` is the one that cancelled it
// (0 for a job cancelled without a signal, whose code is then 128).
int job_exit_code(JobStatus status, int signal_number);

enum class JobKind { load, read };

// What a shop log's row needs of a job, filled in as the job goes.
struct JobRecord {
  JobKind kind = JobKind::load;
  std::string file;                // the Personality file loaded, or written by the read
  std::optional<int> bench_radio;  // the radio's number in a bench run; empty for a single job
  // The copy the job kept: what the radio held before the load (in the backup folder, else as
  // the backup file, else the suspect file of a read that did not check out), or the
  // Personality file the read replaced; empty when none was kept (known when the job ends).
  std::string backup;
  std::string port;                          // "COM1 (/dev/ttyS0)"; empty until the port is open
  std::optional<std::uint16_t> port_number;  // the COM port's number, once the Site file is read
  std::string device;                        // and its device
  // The personality's model and band codes: of the file loaded, or of what the radio sent.
  std::optional<std::uint8_t> model_index;
  std::optional<std::uint8_t> band_index;
  std::optional<RadioId> radio_id;  // the identification a load read
  int retries = 0;  // reads made again after one that did not check out (backup, read-back)
  bool upload_started = false;              // the load began to send the image
  std::optional<ReadBackStatus> read_back;  // the load's check; empty when none was made
  ImageDifference difference;               // for a check that differs: where, how many
  // What the radio holds as far as the job knows: the image a load sent and found the same on
  // reading it back, or the image a read received that checked out; nothing otherwise.
  std::optional<RadioImage> image_held;
  // A load's read first: what the radio held before the load; nothing when it was not read.
  std::optional<RadioImage> image_before;
  JobResult result;   // when it has ended
  int exit_code = 0;  // when it has ended
};

// Told when a job starts (its file known) and when it ends (everything known). Called
// on the job's thread; it must not throw.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  // Before anything is opened or the radio touched. Anything but ok ends the job there with
  // that result (a shop log that must record the job and cannot, a stop while it waited);
  // job_ended is still told.
  virtual JobResult job_started(const JobRecord& record) = 0;
  virtual void job_ended(const JobRecord& record) = 0;
};

// Tells several observers, in their order, of each job's start and end; the first that ends
// the job at its start is the last told of it.
class JobObservers : public JobObserver {
 public:
  explicit JobObservers(std::vector<JobObserver*> observers) : observers_(std::move(observers)) {}
  JobResult job_started(const JobRecord& record) override {
    for (JobObserver* o : observers_) {
      if (JobResult started = o->job_started(record); !started.ok()) return started;
    }
    return {};
  }
  void job_ended(const JobRecord& record) override {
    for (JobObserver* o : observers_)
      o->job_ended(record);
  }

 private:
  std::vector<JobObserver*> observers_;
};

// What a job that ends before it begins did: "f.pers was not changed and nothing was loaded",
// "the radio was not read and r.pers was not written".
std::string nothing_done(const JobRecord& record);

// The start of a job as its observer and its token let it go on: ok, or the result that ends it
// before anything is done.
struct JobContext;
JobResult start_job(const JobContext& context, const JobRecord& record);

// A line for the technician while the job goes on.
using JobMessage = std::function<void(const std::string& line)>;

// What the caller gives a job besides its request. Everything but the token may be empty.
struct JobContext {
  const CancelToken& cancel;   // the job ends soon after it is cancelled, cleanly
  LinkProgress progress = {};  // (done, total, phase) of every exchange, between characters
  JobMessage on_warning = {};  // what went wrong without stopping the job (Site file, trace)
  JobMessage on_notice = {};   // what the job does next and why (a read made again)
  JobObserver* observer = nullptr;
};

// While it lives, a job talks on `line`; when it ends (whichever way), a trace of the line that
// could not be written is told as the job's warning.
class TraceProblemWarning {
 public:
  TraceProblemWarning(const SerialLine& line, const JobContext& context)
      : line_(line), context_(context) {}
  ~TraceProblemWarning() {
    const std::string problem = line_.trace_problem();
    if (!problem.empty() && context_.on_warning) context_.on_warning(problem);
  }
  TraceProblemWarning(const TraceProblemWarning&) = delete;
  TraceProblemWarning& operator=(const TraceProblemWarning&) = delete;

 private:
  const SerialLine& line_;
  const JobContext& context_;
};

}  // namespace radioprog
