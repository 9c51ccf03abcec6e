// The front end's radio jobs: each load or read is the engine's job (engine/load_job.hpp,
// engine/read_job.hpp), as writeradio and readradio run it, in a thread of its own, one job per
// port at a time, with its progress, notices and result kept for the page (and for the history
// of this session). A page waits for a job's next change (the server-sent events); Cancel
// cancels the job's token, which ends it as Ctrl-C ends a program.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.hpp"
#include "format/personality.hpp"
#include "line/serial_port.hpp"
#include "shoplog/log_location.hpp"
#include "system/cancel_token.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

// The port a job runs on: its settings and the name messages give it.
struct JobPort {
  SerialPortSettings settings;
  std::string label;  // "COM1 (/dev/ttyS0)", or the device's name
};

struct WebJobRequest {
  JobKind kind = JobKind::read;
  std::string file_name;    // as the page shows it; empty for a read kept for the comparison
  std::string file_path;    // the Personality file to load, or to read into (UTF-8)
  std::string backup_path;  // a load's backup read first, when not empty
  // A load reads the radio first (its model and band checked, its programming kept in the
  // backup folder); off: loaded without reading first, as writeradio --no-backup.
  bool read_first = true;
  bool verify = true;  // a load's read-back check
  bool force = false;  // a read replaces a file that is not a Personality file (unkept)
  // A load of frequencies outside the radio's band, knowingly (writeradio
  // --allow-out-of-band); without it such a file is refused before the port is opened.
  bool allow_out_of_band = false;
  // A bench run (engine/bench_job.hpp) instead of one load: `file_path` is its master, loaded
  // into one radio after another on each of the job's ports, each radio's stamped copy in
  // `stamped_dir`; `radios` of them, or until Cancel when empty.
  bool bench = false;
  std::string stamped_dir;
  std::optional<int> radios;
};

struct WebJobStarted {
  int http_status = 202;  // 202 started, 409 the port is busy
  std::string message;
  std::uint64_t id = 0;
};

class JobManager {
 public:
  // `scratch`: a folder of the server's own for reads kept for the comparison, made when one
  // is needed and removed with everything in it at close(). Each job is recorded in the shop
  // log at `log` (none: not recorded) as writeradio and readradio record theirs, under the
  // program name radioprog-web; a log that cannot be written is a warning of the job's.
  JobManager(std::filesystem::path scratch, LogLocation log, SettingLookup settings);
  ~JobManager();
  JobManager(const JobManager&) = delete;
  JobManager& operator=(const JobManager&) = delete;

  // Starts the job on `port`, unless a job runs on that port's device already.
  WebJobStarted start(const WebJobRequest& request, const JobPort& port);
  // Starts the job on every port of `ports` (a bench, one cable each), unless a job runs on any
  // of their devices already.
  WebJobStarted start(const WebJobRequest& request, const std::vector<JobPort>& ports);

  // Cancels the job's token; false for a job that does not exist.
  bool cancel(std::uint64_t id);
  // Cancels every running job for the stop signal `signal_number`.
  void cancel_all(int signal_number);

  // The job as the page shows it, or nothing for a job that does not exist.
  std::optional<nlohmann::json> snapshot(std::uint64_t id) const;

  // Waits until the job has changed since `revision` (its "revision" field), has ended, or the
  // limit passes, or the manager closes; then its snapshot.
  std::optional<nlohmann::json> wait_for_change(std::uint64_t id, std::uint64_t revision,
                                                std::chrono::milliseconds limit) const;

  // What a read to memory brought in, once it ended well.
  std::optional<Personality> read_result(std::uint64_t id) const;

  // Every job of this session, newest first.
  nlohmann::json all() const;

  // Whether any job still runs.
  bool busy() const;

  // Cancels every job, wakes every waiter and waits for the jobs' threads to end. Afterwards
  // no job starts.
  void close();

  bool closed() const { return closed_.load(); }

 private:
  struct Job;
  nlohmann::json snapshot_locked(const Job& job) const;
  void run(Job& job, WebJobRequest request, std::vector<JobPort> ports);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::uint64_t, std::unique_ptr<Job>> jobs_;
  std::uint64_t next_id_ = 1;
  std::atomic<bool> closed_{false};
  std::filesystem::path scratch_;
  LogLocation log_;
  SettingLookup settings_;
};

}  // namespace radioprog
