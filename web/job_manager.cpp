#include "web/job_manager.hpp"

#include <cmath>
#include <csignal>
#include <ctime>

#include "cli/progress_display.hpp"
#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"

namespace radioprog {

using nlohmann::json;

struct JobManager::Job {
  std::uint64_t id = 0;
  JobKind kind = JobKind::read;
  std::string file_name;
  std::string port_label;
  std::string device;
  std::string backup_name;
  std::time_t started = 0;
  std::time_t ended = 0;
  bool running = true;
  std::uint64_t revision = 0;
  bool have_progress = false;
  LinkPhase phase = LinkPhase::waking;
  std::size_t done = 0;
  std::size_t total = 0;
  int percent = -1;
  std::vector<std::string> notices;
  JobOutcome outcome;
  bool cancel_asked = false;
  std::atomic<bool> cancelled{false};
  std::thread thread;
};

namespace {

const char* kind_name(JobKind kind) {
  return kind == JobKind::load ? "load" : "read";
}

std::string iso_time(std::time_t t) {
  if (t == 0) return "";
  const std::tm local = local_calendar_time(t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The status a job ended with as the programs' exit code: 128 + the signal's number for a stop
// signal, and Cancel as Ctrl-C (SIGINT).
int job_exit_code(const RunResult& result) {
  const int signal_number = stop_signal() != 0 ? stop_signal() : SIGINT;
  return run_exit_code(result.status, signal_number);
}

// The job's last line in the programs' words, without the program's name.
std::string job_line(const JobOutcome& outcome, bool cancel_asked) {
  if (outcome.result.ok()) return outcome.done_line;
  if (outcome.result.status == RunStatus::interrupted) {
    const std::string by = stop_signal() != 0 ? stop_signal_name(stop_signal())
                           : cancel_asked     ? std::string("Cancel")
                                              : std::string("SIGINT");
    return "interrupted by " + by + " " + outcome.result.message;
  }
  return outcome.result.message;
}

}  // namespace

JobManager::JobManager() = default;

JobManager::~JobManager() {
  close();
}

JobStart JobManager::start(const JobSpec& spec, const std::string& file_name, const JobPort& port) {
  std::unique_lock lock(mutex_);
  if (closed_) return {503, "the front end is stopping; no job starts", 0};
  for (const auto& [id, job] : jobs_) {
    if (job->running && job->device == port.settings.device_path) {
      return {409,
              port.label + " is busy with another job (" + kind_name(job->kind) + " of " +
                  (job->file_name.empty() ? std::string("the radio") : job->file_name) +
                  "); wait for it to end or cancel it",
              0};
    }
  }
  auto job = std::make_unique<Job>();
  job->id = next_id_++;
  job->kind = spec.kind;
  job->file_name = file_name;
  job->port_label = port.label;
  job->device = port.settings.device_path;
  job->started = std::time(nullptr);
  Job& ref = *job;
  jobs_[ref.id] = std::move(job);
  ref.thread =
      std::thread([this, &ref, spec, settings = port.settings] { run(ref, spec, settings); });
  changed_.notify_all();
  return {202, "", ref.id};
}

void JobManager::run(Job& job, JobSpec spec, SerialPortSettings settings) {
  JobEvents events;
  events.progress = [this, &job](std::size_t done, std::size_t total, LinkPhase phase) {
    const std::lock_guard lock(mutex_);
    const int percent = total ? static_cast<int>(done * 100 / total) : 0;
    const bool news = !job.have_progress || phase != job.phase || percent != job.percent;
    job.have_progress = true;
    job.phase = phase;
    job.done = done;
    job.total = total;
    job.percent = percent;
    if (news) {
      ++job.revision;
      changed_.notify_all();
    }
  };
  events.notice = [this, &job](const std::string& line) {
    const std::lock_guard lock(mutex_);
    job.notices.push_back(line);
    ++job.revision;
    changed_.notify_all();
  };
  const auto open_port = [&settings] { return open_serial_port(settings); };
  JobOutcome outcome = run_radio_job(spec, open_port, job.port_label, job.cancelled, events,
                                     local_calendar_time(std::time(nullptr)));
  const std::lock_guard lock(mutex_);
  job.outcome = std::move(outcome);
  job.running = false;
  job.ended = std::time(nullptr);
  ++job.revision;
  changed_.notify_all();
}

bool JobManager::cancel(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  if (it->second->running) {
    it->second->cancel_asked = true;
    it->second->cancelled = true;
    ++it->second->revision;
    changed_.notify_all();
  }
  return true;
}

void JobManager::cancel_all() {
  const std::lock_guard lock(mutex_);
  for (auto& [id, job] : jobs_) {
    if (!job->running) continue;
    job->cancelled = true;
    ++job->revision;
  }
  changed_.notify_all();
}

json JobManager::snapshot_locked(const Job& job) const {
  json j{{"id", job.id},
         {"kind", kind_name(job.kind)},
         {"file", job.file_name},
         {"port", job.port_label},
         {"started", iso_time(job.started)},
         {"ended", iso_time(job.ended)},
         {"state", job.running ? "running" : "ended"},
         {"revision", job.revision},
         {"notices", job.notices},
         {"cancelling", job.running && job.cancelled.load()}};
  if (job.have_progress) {
    j["progress"] = {{"phase", std::string(phase_name(job.phase))},
                     {"done", job.done},
                     {"total", job.total},
                     {"percent", job.percent},
                     {"seconds_left", seconds_left(job.phase, job.done, job.total)}};
  }
  if (!job.running) {
    const int code = job_exit_code(job.outcome.result);
    j["result"] = {{"ok", job.outcome.result.ok()},
                   {"status", code},
                   {"line", job_line(job.outcome, job.cancel_asked)},
                   {"read_back", job.outcome.read.has_value()}};
  }
  return j;
}

std::optional<json> JobManager::snapshot(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return snapshot_locked(*it->second);
}

std::optional<json> JobManager::wait_for_change(std::uint64_t id, std::uint64_t revision,
                                                std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  const Job& job = *it->second;
  changed_.wait_for(lock, limit,
                    [&] { return closed_ || job.revision != revision || !job.running; });
  return snapshot_locked(job);
}

std::optional<Personality> JobManager::read_result(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end() || it->second->running) return std::nullopt;
  return it->second->outcome.read;
}

json JobManager::all() const {
  const std::lock_guard lock(mutex_);
  json list = json::array();
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it)
    list.push_back(snapshot_locked(*it->second));
  return list;
}

bool JobManager::busy() const {
  const std::lock_guard lock(mutex_);
  for (const auto& [id, job] : jobs_)
    if (job->running) return true;
  return false;
}

void JobManager::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, job] : jobs_)
      if (job->running) job->cancelled = true;
    changed_.notify_all();
  }
  // The threads end once their exchange has seen the flag; none starts any more.
  for (auto& [id, job] : jobs_)
    if (job->thread.joinable()) job->thread.join();
}

}  // namespace radioprog
