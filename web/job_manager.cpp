#include "web/job_manager.hpp"

#include <ctime>
#include <system_error>

#include "cli/progress_display.hpp"
#include "cli/shop_log_recorder.hpp"
#include "engine/load_job.hpp"
#include "engine/read_job.hpp"
#include "engine/site_port.hpp"
#include "files/backup_folder.hpp"
#include "files/personality_file.hpp"
#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"
#include "web/personality_folder.hpp"

namespace radioprog {

using nlohmann::json;

struct JobManager::Job {
  std::uint64_t id = 0;
  JobKind kind = JobKind::read;
  bool read_first = true;
  std::string file_name;
  std::string port_label;
  std::string device;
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
  JobResult result;
  std::optional<Personality> read;  // a read kept for the comparison, once it checked out
  CancelToken cancel;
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

// The job's last line in the programs' words, without a program's name: a job cancelled from
// the page was interrupted by Cancel, one cancelled by a stop signal by that signal.
std::string job_line(const JobResult& result, const CancelToken& cancel) {
  if (result.status != JobStatus::interrupted) return result.message;
  const int signal_number = cancel.signal_number();
  return "interrupted by " +
         (signal_number ? stop_signal_name(signal_number) : std::string("Cancel")) + " " +
         result.message;
}

// A load whose read before the upload did not check out (a load cut off leaves the radio so):
// the way on is a load without reading first, which the page offers.
bool read_first_failed(const JobResult& result, JobKind kind, bool read_first) {
  return kind == JobKind::load && read_first && result.status == JobStatus::download_suspect;
}

// The end of such a load, with the way on in the page's words.
// PLACEHOLDER: the engine is to word this failure once for every front end (writeradio's words);
// until then the words are made here, and only here.
std::string read_first_failure_line(const JobResult& result, const std::string& file_name) {
  return "the radio's programming does not check out (a load cut off leaves it so): " +
         result.message + "; \"Load without reading first\" loads " + file_name +
         " without reading the radio first (its model and band are then not checked)";
}

}  // namespace

JobManager::JobManager(std::filesystem::path scratch, LogLocation log, SettingLookup settings)
    : scratch_(std::move(scratch)), log_(std::move(log)), settings_(std::move(settings)) {}

JobManager::~JobManager() {
  close();
}

WebJobStarted JobManager::start(const WebJobRequest& request, const JobPort& port) {
  const std::lock_guard lock(mutex_);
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
  job->kind = request.kind;
  job->read_first = request.read_first;
  job->file_name = request.file_name;
  job->port_label = port.label;
  job->device = port.settings.device_path;
  job->started = std::time(nullptr);
  Job& ref = *job;
  jobs_[ref.id] = std::move(job);
  ref.thread = std::thread([this, &ref, request, port] { run(ref, request, port); });
  changed_.notify_all();
  return {202, "", ref.id};
}

void JobManager::run(Job& job, WebJobRequest request, JobPort port) {
  const auto notice = [this, &job](const std::string& line) {
    const std::lock_guard lock(mutex_);
    job.notices.push_back(line);
    ++job.revision;
    changed_.notify_all();
  };
  // The job's row in the shop log, as writeradio and readradio keep theirs.
  std::optional<ShopLogRecorder> recorder;
  if (log_.kind != LogLocation::Kind::none) {
    recorder.emplace("radioprog-web", log_, settings_, RecordingRules{.cancel = &job.cancel});
    if (!recorder->open()) notice("warning: " + shop_log_warning(recorder->take_problem()));
  }
  if (request.kind == JobKind::load && !request.read_first) {
    notice(
        "warning: the radio is not read first, so its model and band are not checked "
        "against " +
        request.file_name + " and what it holds is not kept");
  }
  const JobContext context{
      .cancel = job.cancel,
      .progress =
          [this, &job](std::size_t done, std::size_t total, LinkPhase phase) {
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
          },
      .on_warning = [notice](const std::string& line) { notice("warning: " + line); },
      .on_notice = notice,
      .observer = recorder ? &*recorder : nullptr,
  };
  const PortOpener open_port = [port](const CancelToken& cancel, const JobFiles& files) {
    SitePort site;
    // A trace that is one of the job's own files would spoil it: the port is not opened.
    if (const auto clash = trace_clash(port.settings.trace_path, files)) {
      site.label = port.label;
      site.message = *clash;
      site.failure = JobStatus::file_problem;
      return site;
    }
    SerialOpenResult opened = open_serial_port(port.settings, cancel);
    site.line = std::move(opened.line);
    site.label = port.label;
    if (port.settings.port_number != 0) site.number = port.settings.port_number;
    site.device = port.settings.device_path;
    site.message = opened.message;
    site.warnings = std::move(opened.warnings);
    return site;
  };

  // What the radio held before a load, and a Personality file a read replaces, are kept in the
  // user's backup folder, as writeradio and readradio keep them.
  const BackupFolder backup_folder = backup_folder_from_settings(settings_);
  JobResult result;
  std::optional<Personality> read;
  if (request.kind == JobKind::load) {
    result = run_load({.path = request.file_path,
                       .backup = request.backup_path,
                       .read_first = request.read_first,
                       .backup_folder = backup_folder,
                       .verify = request.verify,
                       .open_port = open_port},
                      context);
    if (read_first_failed(result, request.kind, request.read_first)) {
      result.message = read_first_failure_line(result, request.file_name);
    }
  } else if (!request.file_path.empty()) {
    // The page's reads ask for the radio's identification too, so that the Radios view knows
    // which radio holds what was read.
    result = run_read({.path = request.file_path,
                       .force = request.force,
                       .backup_folder = backup_folder,
                       .open_port = open_port,
                       .identify = true},
                      context);
  } else {
    // A read kept for the comparison: the read job into a file of the server's own, taken in.
    std::error_code ec;
    std::filesystem::create_directories(scratch_, ec);
    const std::string path = path_to_utf8(scratch_ / ("read-" + std::to_string(job.id) + ".pers"));
    result = run_read(
        {.path = path, .backup_folder = backup_folder, .open_port = open_port, .identify = true},
        context);
    if (result.ok()) {
      const PersonalityFileRead taken = read_personality_file(path);
      if (taken.ok()) {
        read = taken.record;
        result.message = "Read the radio on " + port.label + ".";
      } else {
        result = {JobStatus::file_problem, "cannot read back what was read: " + taken.message};
      }
      std::filesystem::remove(path_from_utf8(path), ec);
    }
  }
  if (recorder) {
    if (const std::string warning = recorder->take_warning(); !warning.empty())
      notice("warning: " + warning);
    if (const std::string spooled = recorder->take_notice(); !spooled.empty())
      notice("warning: " + spooled);
  }
  const std::lock_guard lock(mutex_);
  job.result = std::move(result);
  job.read = std::move(read);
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
    it->second->cancel.cancel();
    ++it->second->revision;
    changed_.notify_all();
  }
  return true;
}

void JobManager::cancel_all(int signal_number) {
  const std::lock_guard lock(mutex_);
  for (auto& [id, job] : jobs_) {
    if (!job->running) continue;
    job->cancel.cancel_for_signal(signal_number);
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
         {"cancelling", job.running && job.cancel.cancelled()}};
  if (job.have_progress) {
    j["progress"] = {{"phase", std::string(phase_name(job.phase))},
                     {"done", job.done},
                     {"total", job.total},
                     {"percent", job.percent},
                     {"seconds_left", seconds_left(job.phase, job.done, job.total)}};
  }
  if (!job.running) {
    j["result"] = {{"ok", job.result.ok()},
                   {"status", job_exit_code(job.result.status, job.cancel.signal_number())},
                   {"line", job_line(job.result, job.cancel)},
                   {"read_back", job.read.has_value()},
                   // The way on the page offers: "Load without reading first".
                   {"load_unread", read_first_failed(job.result, job.kind, job.read_first)}};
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
  return it->second->read;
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
      if (job->running) job->cancel.cancel();
    changed_.notify_all();
  }
  // The threads end once their exchange has seen the token; none starts any more.
  for (auto& [id, job] : jobs_)
    if (job->thread.joinable()) job->thread.join();
  std::error_code ec;
  if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ec);
}

}  // namespace radioprog
