// The bench run: one personality loaded into one radio after another on the same port, as
// writeradio --repeat runs it and any front end may.
//
// The master file is read once, read-only, and never changed. For each radio the run waits,
// with a wake-up call every two seconds and the line sleeping in between, until a radio
// answers; reads its identification on the link that call woke; skips a radio already loaded
// in this run (unless asked not to); copies the master into the stamped folder as
// NAME-<n>-<id>.pers and runs the whole load job on that copy, going on from the same link and
// identification (so every bench radio is woken once and identified once, and loaded as any
// single load is: read first, model and band check, its programming kept in the backup folder,
// stamp, upload, read-back check, the observer told); tells how it went; and then waits until
// the radio stops answering before it looks for the next, so that no radio is loaded twice by
// accident. While it waits, a call that is answered reads the identification: another radio's
// is the next radio, taken in at once. Only a radio that was loaded (or whose load was stopped)
// keeps its copy in the stamped folder. Every radio taken in has its record, its run's id in
// it. A stop asked for while waiting ends the run between radios; one asked for during a load
// ends that load as a single load ends. Nothing here prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/job.hpp"
#include "engine/site_port.hpp"
#include "files/backup_folder.hpp"
#include "format/radio_id.hpp"

namespace radioprog {

struct BenchRequest {
  std::string master = {};         // the Personality file loaded into every radio; never changed
  std::string stamped_dir = {};    // the folder of each radio's stamped copy
  std::optional<int> radios = {};  // how many radios to take in; empty: until stopped
  bool allow_same = false;         // load a radio again that this run has loaded already
  // Read each radio before its load (model and band checked, its programming kept in
  // `backup_folder`), as every load does unless told not to.
  bool read_first = true;
  BackupFolder backup_folder = {};
  bool verify = true;                // read each radio back after its load and compare
  bool strict = false;               // refuse a master the radio would not use as written
  bool allow_out_of_band = false;    // load a master with frequencies outside the band
  std::optional<std::tm> date = {};  // the date stamped; empty: the local date of each load
  PortOpener open_port = {};         // the port the radios come to, opened once for the run
  // Further cables: a bench of its own on each at the same time, in a thread of its own (with
  // its own line and link state; the cancel token and the count of radios shared). The hooks
  // are called one at a time, and the lines name each radio's cable.
  std::vector<PortOpener> other_ports = {};
  // The run's id in each radio's record, so that two runs' radios are told apart; empty: one is
  // made (bench_run_id).
  std::string run_id = {};
  // Each cable's progress, named by its port's label: (cable, done, total, phase) of every
  // exchange of its radio's load; called one at a time with the other hooks. May be empty.
  std::function<void(const std::string& cable, std::size_t done, std::size_t total,
                     LinkPhase phase)>
      cable_progress = {};
  // What each cable does now: 0 while it waits for a radio, else the number of the radio on its
  // line; called one at a time with the other hooks. May be empty.
  std::function<void(const std::string& cable, int radio)> cable_state = {};
};

// While no radio is there, a call (a second, with the wait for its answer) and then this pause:
// one call every two seconds, the line sleeping in between.
inline constexpr std::int32_t bench_probe_pause_centiseconds = 100;

enum class BenchOutcome {
  loaded,       // loaded (and checked, when verified)
  refused,      // the radio or the file was refused before anything was sent (not_loadable)
  failed,       // any other end of its load (the radio, its port, a file, the check)
  skipped,      // loaded in this run already; not loaded again
  interrupted,  // the load was stopped; the run ends with it
};

// How one radio went, as soon as it is known.
struct RadioOnBench {
  int number = 0;             // the radio's place in the run, from 1
  std::string cable;          // its port's label, "COM2 (/dev/ttyUSB1)"
  std::optional<RadioId> id;  // empty when it did not give its identification
  BenchOutcome outcome = BenchOutcome::failed;
  JobResult result;  // its load's result (for skipped: ok, with the line)
  std::string copy;  // the stamped copy, when one was made
  // "radio 3 done: id 41 42, checked"; "radio 4 refused: id 41 43: <why>"; "radio 5 failed:
  // id 41 44: <why>"; "radio 6: id 41 42 was loaded in this run already (radio 3); skipped".
  std::string line;
};
using BenchReport = std::function<void(const RadioOnBench& radio)>;

struct BenchCounts {
  int loaded = 0;
  int refused = 0;
  int failed = 0;
  int skipped = 0;
};

struct BenchResult {
  // The run's status, which is also its exit code: the worst of the radios' results (the highest
  // code), and ok when every radio was loaded (skipped ones do not count). Interrupted when a
  // load was stopped; a stop between radios is no failure.
  JobStatus status = JobStatus::ok;
  // What ended the run when neither the count of radios nor a stop between radios did: the
  // master or the stamped folder refused, the port that cannot be opened or that failed, the
  // stopped load's line. Ok (and no message) otherwise.
  JobResult stop;
  // "5 radios: 3 loaded, 1 refused, 1 failed", "stopped between radios: ...", "stopped during
  // radio 6: ...", "the port failed: ..." (with ", 1 skipped" when one was); empty when the run
  // ended before it waited for a radio.
  std::string summary;
  BenchCounts counts;
  std::string run_id;  // the run's id, as each radio's record has it
};

// Runs the bench. `on_radio` is told of each radio as it is done; it may be empty.
BenchResult run_bench(const BenchRequest& request, const JobContext& context,
                      const BenchReport& on_radio = {});

// "20270104T085500Z-3F2A": the UTC time the run began, and four hex digits of `random`, so that
// two runs begun in the same second on two benches are told apart.
std::string bench_run_id(std::chrono::system_clock::time_point now, std::uint32_t random);

// The radio's identification as every line shows it (radio_id_text), "SR01 (53 52 30 31)".
std::string bench_id_text(const RadioId& id);

// "crew-3-4142.pers" for radio 3 with software id 41 42, loading crew.pers. Only hex digits
// come from the radio, so that what a radio answers can never change where a file goes.
std::string bench_copy_name(const std::string& master, int number, const RadioId& id);

// "3 loaded, 1 refused, 1 failed", and ", 1 skipped" when a radio was.
std::string bench_counts_text(const BenchCounts& counts);

}  // namespace radioprog
