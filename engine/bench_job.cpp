#include "engine/bench_job.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "codec/intent_check.hpp"
#include "codec/loadable_check.hpp"
#include "engine/load_job.hpp"
#include "files/personality_file.hpp"
#include "line/borrowed_line.hpp"
#include "link/radio_link.hpp"
#include "system/program_platform.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

// A radio has gone once this many probes in a row go unanswered: one call lost on the line does
// not pass for a radio taken off.
constexpr int unanswered_probes_for_gone = 2;

constexpr char hex_digits[] = "0123456789ABCDEF";

std::string hex_pair(std::uint8_t byte) {
  return {hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
}

// How a wait for a radio, or for it to go, ended.
enum class Wait { done, stopped, line_failed, full };

// A radio that answered a call: the link that call woke, and its identification as read on it.
struct Arrival {
  LinkState link;
  LinkResult identified;
  RadioId id{};
};

bool stop_asked(const SerialLine& line, const CancelToken& cancel) {
  return cancel.cancelled() || line.interrupted();
}

bool worse(JobStatus a, JobStatus b) {
  return static_cast<int>(a) > static_cast<int>(b);
}

// What the cables of one run share: the master, the radios' numbers and the count, the radios
// loaded, the warnings told, the tally, the run's id; and the caller's hooks, called one at a
// time whatever cable calls them.
struct Shared {
  Shared(const BenchRequest& the_request, const JobContext& context, const BenchReport& report,
         bool cables)
      : request(the_request), outer(context), on_radio(report), several(cables) {}

  const BenchRequest& request;
  const JobContext& outer;
  const BenchReport& on_radio;
  const bool several;  // more than one cable
  std::string run_id;
  Personality master;

  std::mutex mutex;  // guards what follows
  std::set<std::string> told;
  std::map<RadioId, int> loaded_ids;  // the radios loaded in this run, with their numbers
  BenchCounts counts;
  JobStatus worst = JobStatus::ok;
  int numbered = 0;  // radios given a number
  int served = 0;    // radios taken in (loaded, refused, failed) or in their load now

  // Whether the run has its count of radios, taken in or being loaded.
  bool full() {
    const std::lock_guard lock(mutex);
    return request.radios && served >= *request.radios;
  }
  // The next radio's number, or nothing when the run has its count.
  std::optional<int> claim() {
    const std::lock_guard lock(mutex);
    if (request.radios && served >= *request.radios) return std::nullopt;
    ++served;
    return ++numbered;
  }
  // The radio's end: counted, and told.
  void tally(const RadioOnBench& radio) {
    {
      const std::lock_guard lock(mutex);
      switch (radio.outcome) {
        case BenchOutcome::loaded:
          ++counts.loaded;
          loaded_ids.emplace(*radio.id, radio.number);
          break;
        case BenchOutcome::refused:
          ++counts.refused;
          break;
        case BenchOutcome::failed:
          ++counts.failed;
          break;
        case BenchOutcome::skipped:
          ++counts.skipped;
          --served;  // a skipped radio does not count
          break;
        case BenchOutcome::interrupted:
          return;  // the stopped load's line ends the run
      }
      if (worse(radio.result.status, worst)) worst = radio.result.status;
    }
    if (on_radio) {
      const std::lock_guard lock(talk);
      on_radio(radio);
    }
  }
  // The radio loaded already in this run, and its number.
  std::optional<int> loaded_as(const RadioId& id) {
    const std::lock_guard lock(mutex);
    const auto earlier = loaded_ids.find(id);
    if (earlier == loaded_ids.end()) return std::nullopt;
    return earlier->second;
  }

  void warn(const std::string& line) {
    {
      const std::lock_guard lock(mutex);
      if (!told.insert(line).second) return;
    }
    if (outer.on_warning) {
      const std::lock_guard lock(talk);
      outer.on_warning(line);
    }
  }
  void notice(const std::string& line) {
    if (outer.on_notice) {
      const std::lock_guard lock(talk);
      outer.on_notice(line);
    }
  }
  void progress(const std::string& cable, std::size_t done, std::size_t total, LinkPhase phase) {
    if (!outer.progress && !request.cable_progress) return;
    const std::lock_guard lock(talk);
    if (outer.progress) outer.progress(done, total, phase);
    if (request.cable_progress) request.cable_progress(cable, done, total, phase);
  }
  void state(const std::string& cable, int radio) {
    if (request.cable_state) {
      const std::lock_guard lock(talk);
      request.cable_state(cable, radio);
    }
  }

  // The observer, told of one job at a time, and never while another hook runs (a front end's
  // hook may look at what its observer keeps).
  class Observer : public JobObserver {
   public:
    Observer(JobObserver* observer, std::mutex& talk) : observer_(observer), talk_(talk) {}
    JobResult job_started(const JobRecord& record) override {
      const std::lock_guard lock(talk_);
      return observer_->job_started(record);
    }
    void job_ended(const JobRecord& record) override {
      const std::lock_guard lock(talk_);
      observer_->job_ended(record);
    }

   private:
    JobObserver* observer_;
    std::mutex& talk_;
  };
  JobObserver* observer() { return outer.observer == nullptr ? nullptr : &observer_; }

 private:
  std::mutex talk;  // one hook at a time
  Observer observer_{outer.observer, talk};
};

// How one cable's bench ended: why (the count, a stop, the port) and what ended it.
struct CableEnd {
  enum class Why { count, stopped_between, stopped_during, port_failed } why = Why::count;
  std::string how;  // "stopped during radio 6", ...
  JobResult stop;
};

// One cable's bench: the radios that come to its port, one after another.
class Bench {
 public:
  Bench(Shared& shared, const PortOpener& open_port)
      : shared_(shared), request_(shared.request), context_(shared.outer), open_port_(open_port) {}

  // What would refuse every radio, before any port is opened.
  JobResult prepare() {
    if (auto checked = check_master(); !checked.ok()) return checked;
    if (auto checked = check_stamped_dir(); !checked.ok()) return checked;
    return check_backup_folder();
  }

  // Opens the cable's port and serves the radios that come to it; nothing when the port could
  // not be opened (`opened` says why).
  std::optional<CableEnd> run(JobResult& opened) {
    SitePort port = open_port_(context_.cancel, run_files());
    for (const auto& warning : port.warnings)
      warn(warning);
    if (!port.line) {
      if (port.failure == JobStatus::file_problem) port.message += "; nothing was loaded";
      opened = {port.failure, port.message};
      return std::nullopt;
    }
    port_ = std::move(port);
    CableEnd end = serve_radios();
    // A trace that could not be written while the run only called for radios (each load tells
    // its own).
    if (const std::string problem = port_.line->trace_problem(); !problem.empty()) warn(problem);
    return end;
  }

 private:
  CableEnd serve_radios() {
    CableEnd end;
    // The next radio when it was found while the last one was waited for to go.
    std::optional<Arrival> next;
    while (!shared_.full()) {
      if (shared_.several) {
        notice("waiting for the next radio on " + port_.label);
      } else {
        notice("waiting for radio " + std::to_string(shared_.numbered + 1) + " on " + port_.label);
      }
      shared_.state(port_.label, 0);
      if (!next) {
        if (const Wait w = wait_for_radio(); w != Wait::done) return ended_waiting(w);
        next = identify(arrived_);
      }
      if (!next) return ended_waiting(Wait::stopped);
      const std::optional<int> number = shared_.claim();
      if (!number) break;  // the other cables took in the last radios meanwhile
      shared_.state(port_.label, *number);
      const RadioOnBench radio = serve(*number, *next);
      next.reset();
      shared_.tally(radio);
      if (radio.outcome == BenchOutcome::interrupted) {
        end.why = CableEnd::Why::stopped_during;
        end.how = "stopped during radio " + std::to_string(*number);
        end.stop = radio.result;
        return end;
      }
      if (shared_.full()) break;
      notice("take radio " + std::to_string(*number) + " off " +
             (shared_.several ? port_.label : std::string("the line")) +
             "; waiting until it stops answering");
      if (const Wait w = wait_until_gone(radio.id, next); w != Wait::done) return ended_waiting(w);
    }
    return end;
  }

  CableEnd ended_waiting(Wait w) {
    CableEnd end;
    if (w == Wait::full) return end;
    if (w == Wait::stopped) {
      end.why = CableEnd::Why::stopped_between;
      end.how = "stopped between radios";
    } else {
      end.why = CableEnd::Why::port_failed;
      end.how = "the port failed";
      end.stop = stop_;
    }
    return end;
  }

  void warn(const std::string& line) { shared_.warn(line); }
  void notice(const std::string& line) const { shared_.notice(line); }

  // The master is read once, read-only: every radio gets the same record, and the file is never
  // changed. What would refuse it for every radio refuses it before the port is opened.
  JobResult check_master() {
    const std::string& path = request_.master;
    const PersonalityFileRead read = read_personality_file(path);
    if (read.status == PersonalityFileRead::Status::cannot_open) {
      return {JobStatus::file_problem,
              "cannot read " + path + ": " + read.message + "; nothing was loaded"};
    }
    if (read.status == PersonalityFileRead::Status::wrong_length) {
      return {JobStatus::not_loadable, path + " is " + std::to_string(read.length) +
                                           " bytes long; a Personality file is exactly " +
                                           std::to_string(personality_size) +
                                           " bytes; nothing was loaded"};
    }
    shared_.master = read.record;
    const Personality& master = shared_.master;
    if (const auto problems = check_loadable(master); !problems.empty()) {
      std::string message = path + " holds values the radio cannot take; nothing was sent:";
      for (const auto& problem : problems)
        message += "\n  " + problem;
      return {JobStatus::not_loadable, message};
    }
    // Told once for the run, not once a radio (each load's own warnings of its copy are the
    // same lines, and are dropped as told).
    const auto findings = check_intent(master);
    for (const auto& f : findings)
      warn(path + ": " + f.message);
    return refusal_for_findings(
        path, findings,
        {.strict = request_.strict, .allow_out_of_band = request_.allow_out_of_band},
        "nothing was loaded");
  }

  // A folder the copies cannot go into would fail every radio: it is refused first. A folder
  // that is not there is made (one level, as mkdir makes it: mode 0755 less the umask).
  JobResult check_stamped_dir() const {
    make_stamped_dir();
    const std::string probe =
        path_to_utf8(path_from_utf8(request_.stamped_dir) /
                     path_from_utf8(bench_copy_name(request_.master, 1, RadioId{})));
    const OutputResult check = can_write_output(probe);
    switch (check.status) {
      case OutputStatus::no_name:
      case OutputStatus::directory_missing:
      case OutputStatus::not_a_directory:
      case OutputStatus::directory_not_writable:
        return {JobStatus::file_problem, "the stamped copies cannot go into " +
                                             request_.stamped_dir + ": " + check.message +
                                             "; nothing was loaded"};
      default:
        return {};
    }
  }

  void make_stamped_dir() const {
    if (request_.stamped_dir.empty()) return;
    namespace fs = std::filesystem;
    const fs::path dir = path_from_utf8(request_.stamped_dir);
    std::error_code error;
    // A name that is there in any form (a dangling link too) is left to the check.
    if (fs::symlink_status(dir, error).type() != fs::file_type::not_found) return;
    if (!fs::create_directory(dir, error)) return;  // its parent is missing: refused below
    fs::permissions(dir, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove,
                    error);
    notice("made the folder " + request_.stamped_dir + " for the stamped copies");
  }

  // The folder every radio's programming is kept in, when the radios are read first: one that
  // cannot be used would fail every radio.
  JobResult check_backup_folder() const {
    if (!request_.read_first) return {};
    if (const auto ready = prepare_backup_folder(request_.backup_folder); !ready.ok()) {
      return {JobStatus::file_problem, "cannot keep a copy of what the radios hold: " +
                                           ready.message + "; nothing was loaded"};
    }
    return {};
  }

  // The run's own files, which the trace may not be: the master and the backup folder (each
  // load names its copy too).
  JobFiles run_files() const {
    JobFiles files;
    files.files.push_back(request_.master);
    if (request_.read_first) files.backup_folder = request_.backup_folder.path;
    return files;
  }

  std::string in_stamped_dir(const std::string& name) const {
    return path_to_utf8(path_from_utf8(request_.stamped_dir) / path_from_utf8(name));
  }

  // Probes until a radio answers; `arrived_` is then the link of the radio woken by that call.
  Wait wait_for_radio() {
    SerialLine& line = *port_.line;
    for (;;) {
      if (stop_asked(line, context_.cancel)) return Wait::stopped;
      if (shared_.full()) return Wait::full;
      const LinkResult probe = probe_radio(line, arrived_);
      if (probe.ok()) return Wait::done;
      if (const auto ended = wait_ended(probe)) return *ended;
      line.delay_centiseconds(bench_probe_pause_centiseconds);
    }
  }

  // Probes until the radio `id` has stopped answering. A call that is answered reads the
  // identification of who answered: another radio is the next one (`next`), and the wait ends
  // at once, however soon it came. A radio that answers the call but not the identification
  // request counts as one that did not answer (it is being taken off).
  Wait wait_until_gone(const std::optional<RadioId>& id, std::optional<Arrival>& next) {
    SerialLine& line = *port_.line;
    int unanswered = 0;
    for (;;) {
      if (stop_asked(line, context_.cancel)) return Wait::stopped;
      if (shared_.full()) return Wait::full;
      LinkState woken;
      const LinkResult probe = probe_radio(line, woken);
      if (probe.ok()) {
        std::optional<Arrival> who = identify(woken);
        if (!who) return Wait::stopped;
        if (who->identified.ok() && (!id || who->id != *id)) {
          next = std::move(who);
          return Wait::done;
        }
        if (who->identified.status == LinkStatus::line_fault) return line_failed(who->identified);
        if (who->identified.ok()) {
          unanswered = 0;
        } else if (++unanswered >= unanswered_probes_for_gone) {
          return Wait::done;
        }
      } else {
        if (const auto ended = wait_ended(probe)) return *ended;
        if (++unanswered >= unanswered_probes_for_gone) return Wait::done;
      }
      line.delay_centiseconds(bench_probe_pause_centiseconds);
    }
  }

  // How a probe that was not answered ends the wait, if it does.
  std::optional<Wait> wait_ended(const LinkResult& probe) {
    if (probe.status == LinkStatus::interrupted) return Wait::stopped;
    if (probe.status == LinkStatus::line_fault) return line_failed(probe);
    return std::nullopt;
  }

  Wait line_failed(const LinkResult& why) {
    stop_ = {JobStatus::radio_failed, link_failure_line(port_.label, why, "the bench run ended")};
    return Wait::line_failed;
  }

  // The identification of the radio that answered a call, read on the link that call woke:
  // nothing when the run was stopped before anything more was sent to it.
  std::optional<Arrival> identify(const LinkState& woken) {
    Arrival arrival;
    arrival.link = woken;
    arrival.identified = read_radio_id(*port_.line, arrival.link, arrival.id);
    if (arrival.identified.status == LinkStatus::interrupted || context_.cancel.cancelled()) {
      return std::nullopt;
    }
    return arrival;
  }

  RadioOnBench serve(int number, const Arrival& arrival) {
    RadioOnBench radio;
    radio.number = number;
    radio.cable = port_.label;
    const std::string name =
        "radio " + std::to_string(number) + (shared_.several ? " on " + port_.label : "");

    // The identification was read first: it names the copy, and a radio loaded already is
    // known before anything is written.
    if (!arrival.identified.ok()) {
      radio.outcome = BenchOutcome::failed;
      radio.result = {JobStatus::radio_failed,
                      link_failure_line(port_.label, arrival.identified, "nothing was loaded")};
      radio.line = name + " failed: " + radio.result.message;
      record_unloaded(radio, request_.master);
      return radio;
    }
    const RadioId& id = arrival.id;
    radio.id = id;
    const std::string id_text = "id " + bench_id_text(id);

    if (const auto earlier = shared_.loaded_as(id); earlier && !request_.allow_same) {
      radio.outcome = BenchOutcome::skipped;
      radio.line = name + ": " + id_text + " was loaded in this run already (radio " +
                   std::to_string(*earlier) + "); skipped";
      return radio;
    }

    const std::string copy = in_stamped_dir(bench_copy_name(request_.master, number, id));
    if (auto made = make_copy(copy); !made.ok()) {
      radio.outcome = BenchOutcome::failed;
      radio.result = made;
      radio.line = name + " failed: " + id_text + ": " + made.message;
      record_unloaded(radio, copy);
      return radio;
    }
    radio.copy = copy;

    const JobContext load_context{
        .cancel = context_.cancel,
        .progress = progress_(),
        .on_warning =
            [this, copy](const std::string& line) {
              // The copy's findings are the master's, told already under its name.
              const std::string prefix = copy + ": ";
              warn(line.starts_with(prefix) ? request_.master + ": " + line.substr(prefix.size())
                                            : line);
            },
        .on_notice = [this](const std::string& line) { notice(line); },
        .observer = shared_.observer(),
    };
    SerialLine& line = *port_.line;
    radio.result = run_load({.path = copy,
                             .read_first = request_.read_first,
                             .backup_folder = request_.backup_folder,
                             .verify = request_.verify,
                             .strict = request_.strict,
                             .allow_out_of_band = request_.allow_out_of_band,
                             .date = request_.date,
                             .open_port =
                                 [this, &line](const CancelToken&, const JobFiles&) {
                                   SitePort lent;
                                   lent.line = std::make_unique<BorrowedLine>(line);
                                   lent.label = port_.label;
                                   lent.number = port_.number;
                                   lent.device = port_.device;
                                   return lent;
                                 },
                             .radio_id = id,
                             .woken = arrival.link,
                             .bench_radio = number,
                             .bench_run = shared_.run_id},
                            load_context);
    switch (radio.result.status) {
      case JobStatus::ok:
        radio.outcome = BenchOutcome::loaded;
        radio.line = name + " done: " + id_text + (request_.verify ? ", checked" : ", not checked");
        break;
      case JobStatus::interrupted:
        radio.outcome = BenchOutcome::interrupted;
        break;
      case JobStatus::not_loadable:
        radio.outcome = BenchOutcome::refused;
        radio.line = name + " refused: " + id_text + ": " + radio.result.message;
        break;
      default:
        radio.outcome = BenchOutcome::failed;
        radio.line = name + " failed: " + id_text + ": " + radio.result.message;
        break;
    }
    // The stamped folder holds the copies of the radios that were loaded (and of a load that
    // was stopped, whose line names its copy): a refused radio's or a failed one's copy would
    // look like a programmed radio's. What each radio held is in the backup folder.
    if (radio.outcome == BenchOutcome::refused || radio.outcome == BenchOutcome::failed) {
      std::error_code ignored;
      std::filesystem::remove(path_from_utf8(copy), ignored);
      radio.copy.clear();
    }
    return radio;
  }

  // The shop log's row of a radio that failed before its load began (its identification, its
  // copy): every radio taken in has its row.
  void record_unloaded(const RadioOnBench& radio, const std::string& file) const {
    JobObserver* observer = shared_.observer();
    if (observer == nullptr) return;
    JobRecord record;
    record.kind = JobKind::load;
    record.file = file;
    record.bench_radio = radio.number;
    record.bench_run = shared_.run_id;
    record.port = port_.label;
    record.port_number = port_.number;
    record.device = port_.device;
    record.model_index = shared_.master.model_index();
    record.band_index = shared_.master.band_index();
    record.radio_id = radio.id;
    observer->job_started(record);
    record.result = radio.result;
    record.exit_code = job_exit_code(radio.result.status, context_.cancel.signal_number());
    observer->job_ended(record);
  }

  // The master's record as the radio's copy, new: a copy of an earlier run (its stamp) is never
  // replaced.
  JobResult make_copy(const std::string& copy) const {
    const Personality& master = shared_.master;
    const OutputResult saved = save_new_file(copy, master.bytes().data(), master.bytes().size());
    if (saved.status == OutputStatus::target_exists) {
      return {JobStatus::file_problem,
              copy +
                  " is there already; nothing was loaded (a bench run never replaces a copy: "
                  "give it a folder of its own)"};
    }
    if (!saved.ok()) {
      return {JobStatus::file_problem,
              "cannot write the copy " + copy + ": " + saved.message + "; nothing was loaded"};
    }
    return {};
  }

  // The progress of the loads: the caller's, one at a time, when there is one.
  LinkProgress progress_() {
    if (!context_.progress && !request_.cable_progress) return {};
    return [this](std::size_t done, std::size_t total, LinkPhase phase) {
      shared_.progress(port_.label, done, total, phase);
    };
  }

  Shared& shared_;
  const BenchRequest& request_;
  const JobContext& context_;
  const PortOpener& open_port_;
  SitePort port_;
  LinkState arrived_;  // the link of the radio the last call found
  JobResult stop_;
};

}  // namespace

std::string bench_run_id(std::chrono::system_clock::time_point now, std::uint32_t random) {
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(now - day)};
  return format_text("%04d%02u%02uT%02d%02d%02dZ-%04X", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     static_cast<int>(time.hours().count()),
                     static_cast<int>(time.minutes().count()),
                     static_cast<int>(time.seconds().count()), random & 0xFFFFu);
}

std::string bench_id_text(const RadioId& id) {
  return radio_id_text(id);
}

std::string bench_copy_name(const std::string& master, int number, const RadioId& id) {
  return path_to_utf8(path_from_utf8(master).stem()) + "-" + std::to_string(number) + "-" +
         hex_pair(id[2]) + hex_pair(id[3]) + ".pers";
}

std::string bench_counts_text(const BenchCounts& counts) {
  std::string text = std::to_string(counts.loaded) + " loaded, " + std::to_string(counts.refused) +
                     " refused, " + std::to_string(counts.failed) + " failed";
  if (counts.skipped > 0) text += ", " + std::to_string(counts.skipped) + " skipped";
  return text;
}

BenchResult run_bench(const BenchRequest& request, const JobContext& context,
                      const BenchReport& on_radio) {
  std::vector<const PortOpener*> cables{&request.open_port};
  for (const auto& other : request.other_ports)
    cables.push_back(&other);
  Shared shared(request, context, on_radio, cables.size() > 1);
  shared.run_id = request.run_id.empty()
                      ? bench_run_id(std::chrono::system_clock::now(), std::random_device{}())
                      : request.run_id;
  BenchResult result;
  result.run_id = shared.run_id;
  if (auto prepared = Bench(shared, request.open_port).prepare(); !prepared.ok()) {
    result.status = prepared.status;
    result.stop = prepared;
    return result;
  }

  // A bench for each cable, each in a thread of its own when there are several.
  std::vector<std::optional<CableEnd>> ends(cables.size());
  std::vector<JobResult> opened(cables.size());
  const auto run_cable = [&](std::size_t k) {
    Bench bench(shared, *cables[k]);
    ends[k] = bench.run(opened[k]);
  };
  if (cables.size() == 1) {
    run_cable(0);
  } else {
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < cables.size(); ++k)
      threads.emplace_back(run_cable, k);
    for (auto& thread : threads)
      thread.join();
  }

  // One end for the run: the worst of the cables' (a stopped load, a port that failed, a stop
  // between radios, the count), and the worst status of the radios and of those ends.
  std::optional<CableEnd> worst_end;
  JobResult refused_port;
  for (std::size_t k = 0; k < cables.size(); ++k) {
    if (!ends[k]) {
      if (worse(opened[k].status, refused_port.status) || refused_port.ok()) {
        refused_port = opened[k];
      }
      continue;
    }
    if (!worst_end || ends[k]->why > worst_end->why) worst_end = ends[k];
  }
  result.counts = shared.counts;
  result.status = shared.worst;
  if (!worst_end) {  // no port could be opened: the run ended before any radio
    result.status = refused_port.status;
    result.stop = refused_port;
    return result;
  }
  result.stop = worst_end->stop;
  if (result.stop.ok() && !refused_port.ok()) result.stop = refused_port;
  const int served = shared.counts.loaded + shared.counts.refused + shared.counts.failed;
  const std::string how = !worst_end->how.empty()
                              ? worst_end->how
                              : std::to_string(served) + (served == 1 ? " radio" : " radios");
  result.summary = how + ": " + bench_counts_text(shared.counts);
  if (worse(result.stop.status, result.status)) result.status = result.stop.status;
  return result;
}

}  // namespace radioprog
