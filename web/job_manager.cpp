#include "web/job_manager.hpp"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <deque>
#include <system_error>

#include "cli/progress_display.hpp"
#include "cli/shop_log_recorder.hpp"
#include "engine/bench_job.hpp"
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

// The progress of one exchange, as the page shows it.
struct Progress {
  bool have = false;
  LinkPhase phase = LinkPhase::waking;
  std::size_t done = 0;
  std::size_t total = 0;
  int percent = -1;
  // Takes in an exchange's progress; whether the page has news (a phase or percent of its own).
  bool update(std::size_t now_done, std::size_t now_total, LinkPhase now_phase) {
    const int now_percent = now_total ? static_cast<int>(now_done * 100 / now_total) : 0;
    const bool news = !have || now_phase != phase || now_percent != percent;
    have = true;
    phase = now_phase;
    done = now_done;
    total = now_total;
    percent = now_percent;
    return news;
  }
};

// The last radios a bench cable's panel shows.
constexpr std::size_t cable_last_radios = 5;
// The radios' lines and the notices a bench's job shows at most (the last ones).
constexpr std::size_t bench_kept_lines = 100;

// One cable of a bench: the radio in its load on it (0: none, waiting for one), its progress,
// its last radios.
struct Cable {
  std::string label;
  int radio = 0;
  Progress progress = {};
  std::deque<std::string> last = {};  // newest first
};

struct JobManager::Job {
  std::uint64_t id = 0;
  JobKind kind = JobKind::read;
  bool bench = false;
  bool read_first = true;
  std::string file_name;
  std::string port_label;
  std::vector<std::string> devices;
  std::time_t started = 0;
  std::time_t ended = 0;
  bool running = true;
  std::uint64_t revision = 0;
  Progress progress;  // the job's last exchange (a bench's: of whichever cable)
  std::vector<std::string> notices;
  std::vector<Cable> cables;             // a bench's, one per port
  std::vector<std::string> radio_lines;  // a bench's radios as each was done, in order (only the
                                         // last ones are shown)
  std::string summary;                   // a bench's, when it ended
  JobResult result;
  std::optional<Personality> read;  // a read kept for the comparison, once it checked out
  CancelToken cancel;
  std::thread thread;
};

namespace {

const char* kind_name(JobKind kind, bool bench) {
  if (bench) return "bench";
  return kind == JobKind::load ? "load" : "read";
}

json progress_json(const Progress& p) {
  return {{"phase", std::string(phase_name(p.phase))},
          {"done", p.done},
          {"total", p.total},
          {"percent", p.percent},
          {"seconds_left", seconds_left(p.phase, p.done, p.total)}};
}

// The port a job opens, as the engine asks for it.
PortOpener port_opener(const JobPort& port) {
  return [port](const CancelToken& cancel, const JobFiles& files) {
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
}

std::string iso_time(std::time_t t) {
  // Zero stands for a time not reached, such as the end of a running job, and shows as empty text.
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
  // Zero means that no stop signal was behind the cancel, so the line reads "interrupted by
  // Cancel" and then the result's message.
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

// The end of such a load: the engine's words, which every front end shows, with the page's way
// to load without reading first where writeradio names its option.
std::string read_first_failure_line(const JobResult& result) {
  std::string line = result.message;
  static constexpr std::string_view option = "--no-backup loads ";
  if (const auto at = line.find(option); at != std::string::npos) {
    line.replace(at, option.size(), "\"Load without reading first\" loads ");
  }
  return line;
}

}  // namespace

JobManager::JobManager(std::filesystem::path scratch, LogLocation log, SettingLookup settings)
    : scratch_(std::move(scratch)), log_(std::move(log)), settings_(std::move(settings)) {}

JobManager::~JobManager() {
  // The threads use this object and must be joined before its members go; destroying a std::thread
  // that is still joinable would also end the program.
  close();
}

WebJobStarted JobManager::start(const WebJobRequest& request, const JobPort& port) {
  return start(request, std::vector<JobPort>{port});
}

WebJobStarted JobManager::start(const WebJobRequest& request, const std::vector<JobPort>& ports) {
  const std::lock_guard lock(mutex_);
  if (closed_) return {503, "the front end is stopping; no job starts", 0};
  if (ports.empty()) return {400, "a job needs a port", 0};
  for (const auto& port : ports) {
    for (const auto& [id, job] : jobs_) {
      if (job->running && std::find(job->devices.begin(), job->devices.end(),
                                    port.settings.device_path) != job->devices.end()) {
        return {409,
                port.label + " is busy with another job (" + kind_name(job->kind, job->bench) +
                    " of " + (job->file_name.empty() ? std::string("the radio") : job->file_name) +
                    "); wait for it to end or cancel it",
                0};
      }
    }
  }
  auto job = std::make_unique<Job>();
  job->id = next_id_++;
  job->kind = request.kind;
  job->bench = request.bench;
  job->read_first = request.read_first;
  job->file_name = request.file_name;
  for (const auto& port : ports) {
    job->port_label += (job->port_label.empty() ? "" : ", ") + port.label;
    job->devices.push_back(port.settings.device_path);
    if (request.bench) job->cables.push_back({.label = port.label, .progress = {}, .last = {}});
  }
  job->started = std::time(nullptr);
  Job& ref = *job;
  jobs_[ref.id] = std::move(job);
  ref.thread = std::thread([this, &ref, request, ports] { run(ref, request, ports); });
  changed_.notify_all();
  return {202, "", ref.id};
}

void JobManager::run(Job& job, WebJobRequest request, std::vector<JobPort> ports) {
  const JobPort& port = ports.front();
  const auto notice = [this, &job](const std::string& line) {
    const std::lock_guard lock(mutex_);
    job.notices.push_back(line);
    // A bench may run all day: its page shows the last of its notices only.
    if (job.bench && job.notices.size() > bench_kept_lines) job.notices.erase(job.notices.begin());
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
            if (job.progress.update(done, total, phase)) {
              ++job.revision;
              changed_.notify_all();
            }
          },
      .on_warning = [notice](const std::string& line) { notice("warning: " + line); },
      .on_notice = notice,
      .observer = recorder ? &*recorder : nullptr,
  };
  const PortOpener open_port = port_opener(port);

  // What the radio held before a load, and a Personality file a read replaces, are kept in the
  // user's backup folder, as writeradio and readradio keep them.
  const BackupFolder backup_folder = backup_folder_from_settings(settings_);
  JobResult result;
  std::optional<Personality> read;
  std::string summary;
  if (request.bench) {
    BenchRequest bench{.master = request.file_path,
                       .stamped_dir = request.stamped_dir,
                       .radios = request.radios,
                       .read_first = request.read_first,
                       .backup_folder = backup_folder,
                       .verify = request.verify,
                       .allow_out_of_band = request.allow_out_of_band,
                       .open_port = open_port};
    for (std::size_t k = 1; k < ports.size(); ++k)
      bench.other_ports.push_back(port_opener(ports[k]));
    // Each cable by its label (the engine's hooks are called one at a time).
    const auto cable_of = [&job](const std::string& label) -> Cable* {
      for (auto& cable : job.cables)
        if (cable.label == label) return &cable;
      return nullptr;
    };
    bench.cable_progress = [this, &job, cable_of](const std::string& label, std::size_t done,
                                                  std::size_t total, LinkPhase phase) {
      const std::lock_guard lock(mutex_);
      Cable* cable = cable_of(label);
      if (cable != nullptr && cable->progress.update(done, total, phase)) {
        ++job.revision;
        changed_.notify_all();
      }
    };
    bench.cable_state = [this, &job, cable_of](const std::string& label, int radio) {
      const std::lock_guard lock(mutex_);
      if (Cable* cable = cable_of(label)) {
        cable->radio = radio;
        cable->progress = {};
      }
      ++job.revision;
      changed_.notify_all();
    };
    const BenchResult ran =
        run_bench(bench, context, [this, &job, cable_of](const RadioOnBench& radio) {
          const std::lock_guard lock(mutex_);
          job.radio_lines.push_back(radio.line);
          if (Cable* cable = cable_of(radio.cable)) {
            cable->last.push_front(radio.line);
            // Done: the panel shows no radio on the line until the next comes.
            if (cable->radio == radio.number) {
              cable->radio = 0;
              cable->progress = {};
            }
            if (cable->last.size() > cable_last_radios) cable->last.pop_back();
          }
          ++job.revision;
          changed_.notify_all();
        });
    summary = ran.summary;
    result = {ran.status, ran.summary.empty() ? ran.stop.message : ran.summary};
  } else if (request.kind == JobKind::load) {
    result = run_load({.path = request.file_path,
                       .backup = request.backup_path,
                       .read_first = request.read_first,
                       .backup_folder = backup_folder,
                       .verify = request.verify,
                       .allow_out_of_band = request.allow_out_of_band,
                       .open_port = open_port},
                      context);
    if (read_first_failed(result, request.kind, request.read_first)) {
      result.message = read_first_failure_line(result);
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
  job.summary = std::move(summary);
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
  // A job that has ended is left as it is, and the answer is still true because the job exists.
  if (it->second->running) {
    it->second->cancel.cancel();
    // The snapshot now shows "cancelling", which a waiting page should learn before the job
    // actually ends.
    ++it->second->revision;
    changed_.notify_all();
  }
  return true;
}

void JobManager::cancel_all(int signal_number) {
  const std::lock_guard lock(mutex_);
  for (auto& [id, job] : jobs_) {
    if (!job->running) continue;
    // The token keeps the signal's number, which later sets the job's last line and its exit
    // status.
    job->cancel.cancel_for_signal(signal_number);
    ++job->revision;
  }
  changed_.notify_all();
}

json JobManager::snapshot_locked(const Job& job) const {
  json j{{"id", job.id},
         {"kind", kind_name(job.kind, job.bench)},
         {"file", job.file_name},
         {"port", job.port_label},
         {"started", iso_time(job.started)},
         {"ended", iso_time(job.ended)},
         {"state", job.running ? "running" : "ended"},
         {"revision", job.revision},
         {"notices", job.notices},
         {"cancelling", job.running && job.cancel.cancelled()}};
  if (job.progress.have) j["progress"] = progress_json(job.progress);
  if (job.bench) {
    json cables = json::array();
    for (const auto& cable : job.cables) {
      json c{{"port", cable.label}, {"radio", cable.radio}, {"last", cable.last}};
      if (cable.progress.have) c["progress"] = progress_json(cable.progress);
      cables.push_back(std::move(c));
    }
    j["cables"] = std::move(cables);
    // Every event carries the job: the last radios' lines, and how many were done.
    const std::size_t from =
        job.radio_lines.size() > bench_kept_lines ? job.radio_lines.size() - bench_kept_lines : 0;
    j["radios"] = std::vector<std::string>(
        job.radio_lines.begin() + static_cast<std::ptrdiff_t>(from), job.radio_lines.end());
    j["radios_done"] = job.radio_lines.size();
    j["summary"] = job.summary;
  }
  if (!job.running) {
    j["result"] = {{"ok", job.result.ok()},
                   {"status", job_exit_code(job.result.status, job.cancel.signal_number())},
                   // A bench's summary says itself how a stop ended it.
                   {"line", job.bench ? job.result.message : job_line(job.result, job.cancel)},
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
  // The wait releases the mutex while it sleeps. The condition is tested first, so a page that
  // knows revision 4 of a job now at 6 gets its answer at once and misses nothing between two
  // calls. When the limit passes, the snapshot may be unchanged.
  changed_.wait_for(lock, limit,
                    [&] { return closed_ || job.revision != revision || !job.running; });
  return snapshot_locked(job);
}

std::optional<Personality> JobManager::read_result(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  // Loads, reads into a named file and failed reads also give nothing, since their record was
  // never set.
  if (it == jobs_.end() || it->second->running) return std::nullopt;
  return it->second->read;
}

json JobManager::all() const {
  const std::lock_guard lock(mutex_);
  json list = json::array();
  // Ids rise with each start and the map is ordered by id, so walking it backwards gives the
  // newest first.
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
    // Set under the lock, so a start either has its job in the map already, to be cancelled below,
    // or is refused.
    closed_ = true;
    for (auto& [id, job] : jobs_)
      if (job->running) job->cancel.cancel();
    changed_.notify_all();
  }
  // The threads end once their exchange has seen the token; none starts any more.
  for (auto& [id, job] : jobs_)
    if (job->thread.joinable()) job->thread.join();
  std::error_code ec;
  // Only after the joins, since a read may be writing its file there until its thread ends.
  if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ec);
}

}  // namespace radioprog
