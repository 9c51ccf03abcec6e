// The shop log end to end: the real writeradio and readradio (from RADIOPROG_BIN_DIR) against
// the simulated radio, each job's row as it ends in every way, a job killed with SIGKILL at a
// random moment, eight programs writing one log at once, a log that cannot be written, and
// radiolog reading it all back (its CSV read by Python's csv module).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "radiosim/simulated_radio.hpp"
#include "shoplog/sha256.hpp"
#include "shoplog/shop_log.hpp"
#include "tests/program_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// Runs the real writeradio, readradio and radiolog programs as child processes and judges them by
// exit code, output, and the rows they leave in an SQLite shop log. For the programs that talk to
// a radio, Bench joins a simulated radio to temporary folders and passes their paths to the child
// through environment variables. Once the child has ended, jobs_in and sql_value open the log from
// the test's side, and the radio's counters tell how far the job got. The radiolog tests need no
// radio: they seed a log through ShopLog or with raw SQL and compare what radiolog prints.
constexpr auto run_limit = std::chrono::seconds(60);

std::string example_file(const char* name) {
  return read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / name);
}

// Hex digest of a string's bytes, in the form in which the log's digest fields are compared. The
// cast views the characters as bytes without copying them.
std::string sha256_of(const std::string& bytes) {
  return digest_hex(sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// Counts line ends, not lines: a last line without its newline is not counted, so "a\nb" gives 1
// and an empty text 0.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every job in the log at `path`, the latest first.
std::vector<LoggedJob> jobs_in(const fs::path& path) {
  // A log that does not open gives a recorded failure and an empty list, because ASSERT macros
  // cannot be used in a function that returns a value. Callers therefore assert the size before
  // they index into the result.
  auto opened = ShopLog::open_existing(path);
  EXPECT_TRUE(opened.result.ok()) << opened.result.message;
  std::vector<LoggedJob> jobs;
  if (opened.log) {
    EXPECT_TRUE(opened.log->list_jobs({}, jobs).ok());
  }
  return jobs;
}

std::string sql_value(const fs::path& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string value;
  // Without the create flag, a missing file fails to open. Made anew and empty, it would pass an
  // integrity check.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The lambda captures nothing, so that it converts to the C callback SQLite wants; the result
    // string travels through the void pointer. A return other than 0 would stop the query.
    sqlite3_exec(
        db, sql,
        [](void* out, int columns, char** values, char**) {
          if (columns > 0 && values[0] != nullptr) *static_cast<std::string*>(out) = values[0];
          return 0;
        },
        &value, nullptr);
  }
  // Also reached when the open failed: SQLite usually hands out a handle even then, which has to
  // be closed, and closing a null one does nothing.
  sqlite3_close(db);
  return value;
}

// A radio for the example uhf16.pers: its band.
SimulatedRadioOptions uhf16_radio() {
  SimulatedRadioOptions options;
  options.band_index = 3;
  return options;
}

// A simulated radio on COM1, a work folder and a shop log in it, a backup folder.
class Bench {
 public:
  // The options are fixed when the radio is made, so a test sets its faults and pace beforehand. A
  // constructor cannot stop a test, so tests assert radio().running() themselves.
  explicit Bench(SimulatedRadioOptions options = uhf16_radio()) : radio_(std::move(options)) {}

  SimulatedRadio& radio() { return radio_; }
  fs::path file(const std::string& name) const { return work_.path() / name; }
  fs::path log() const { return work_.path() / "shop.sqlite"; }

  // Runs a program in the work folder against this bench's radio and waits for its end.
  // `meanwhile` gets the child's process id while it runs, which is how tests send signals at a
  // chosen moment.
  ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {},
                 const std::function<void(int)>& meanwhile = {}) {
    // emplace leaves a key that is already there alone, so what the caller passes in `env` wins.
    // With {"RADIO_LOG", "/x/shop.sqlite"} passed in, this line changes nothing and the job is
    // logged there.
    env.emplace("RADIO_LOG", log().string());
    env.emplace("RADIO_DRIVE_ROOT", drive_.path().string());
    env.emplace("RADIO_TRACE", "");
    env.emplace("RADIO_COM1", radio_.device_path());
    env.emplace("RADIO_BACKUP_DIR", backups_.path().string());
    // The limit of 60 seconds has to stay above the longest waits in these tests: 15 seconds for a
    // locked log, and a paced load that is killed up to 14 seconds after its call.
    return run_program(program_path(program), args, work_.path(), env, run_limit, {}, meanwhile);
  }

 private:
  TempDir work_;
  TempDir drive_;
  TempDir backups_;
  // Declared last and so destroyed first: the radio is gone before the folders are removed.
  SimulatedRadio radio_;
};

// ---------------------------------------------------------------------------------------------
// One row for every way a job ends.

TEST(ShopLogRows, EveryResultIsRecorded) {
  const std::string uhf16 = example_file("uhf16.pers");
  // One way for a job to end: how to set the radio up, what to run, and what the row must then
  // say.
  struct Case {
    const char* what;
    // Changes the options before the Bench is made from them. It is called for every case, so it
    // must not be empty; `none` serves the cases without a fault.
    std::function<void(SimulatedRadioOptions&)> radio;
    const char* program;
    std::vector<std::string> args;
    const char* file;     // the job's file
    // Since empty means that nothing is written, this table cannot express a case with an existing
    // file of length 0.
    std::string content;  // written to `file` first, unless empty
    const char* status;
    int exit_code;
    const char* read_back;  // "" for NULL
    // Further checks for one case, or empty. They run after the loop has asserted that the row has
    // an end, so they may dereference job.end.
    std::function<void(const LoggedJob&, Bench&)> more;
  };
  const auto none = [](SimulatedRadioOptions&) {};
  const Case cases[] = {
      {"a checked load",
       none,
       "writeradio",
       {"radio.pers"},
       "radio.pers",
       uhf16,
       "ok",
       0,
       "same",
       [&](const LoggedJob& job, Bench& bench) {
         const JobEnd& end = *job.end;
         EXPECT_EQ(job.start.file_path, bench.file("radio.pers").string());
         // The digest before is taken from the file as the test wrote it, ahead of the stamp.
         EXPECT_EQ(job.start.file_sha256_before, sha256_of(uhf16));
         // The load stamps the file: the digest after is the stamped file's.
         EXPECT_EQ(end.file_sha256_after, sha256_of(read_file(bench.file("radio.pers"))));
         EXPECT_NE(end.file_sha256_after, job.start.file_sha256_before);
         EXPECT_EQ(end.radio_id, "53523031");  // the simulated radio's "SR01"
         EXPECT_EQ(end.model, "16 Channel Radio");
         EXPECT_FALSE(end.band.empty());
         EXPECT_EQ(end.com_port, 1);
         EXPECT_EQ(end.device, bench.radio().device_path());
         EXPECT_NE(end.message.find("and checked it"), std::string::npos) << end.message;
         EXPECT_EQ(end.retries, 0);
         EXPECT_FALSE(job.start.host.empty());
         EXPECT_FALSE(job.start.program_version.empty());
         EXPECT_GT(end.duration_ms, 0);
         // Both times are texts of the form 2025-12-20T08:00:00.000Z, whose alphabetical order is
         // their order in time. Equal is allowed, as a job may begin and end within one
         // millisecond.
         EXPECT_GE(end.finished_at, job.start.started_at);
       }},
      {"a load without the check",
       none,
       "writeradio",
       {"--no-verify", "radio.pers"},
       "radio.pers",
       uhf16,
       "ok",
       0,
       "not checked",
       {}},
      {"a read",
       none,
       "readradio",
       {"read.pers"},
       "read.pers",
       "",
       "ok",
       0,
       "",
       [&](const LoggedJob& job, Bench& bench) {
         // The output file did not exist when the job began, so the row has no digest before it,
         // while the digest after is that of the file just written.
         EXPECT_FALSE(job.start.file_sha256_before);
         EXPECT_EQ(job.end->file_sha256_after, sha256_of(read_file(bench.file("read.pers"))));
         EXPECT_EQ(job.end->radio_id, "");
         EXPECT_EQ(job.end->model, "16 Channel Radio");
       }},
      {"no file to load",
       none,
       "writeradio",
       {"missing.pers"},
       "missing.pers",
       "",
       "file_problem",
       1,
       "",
       [](const LoggedJob& job, Bench&) {
         // Absent digests, not digests of nothing: a file that could not be read is told apart
         // from an empty one.
         EXPECT_FALSE(job.start.file_sha256_before);
         EXPECT_FALSE(job.end->file_sha256_after);
         EXPECT_FALSE(job.end->com_port);  // the Site file was never read
       }},
      {"a file of the wrong length",
       none,
       "writeradio",
       {"short.pers"},
       "short.pers",
       std::string(100, 'x'),
       "not_loadable",
       3,
       "",
       {}},
      {"a silent radio",
       [](SimulatedRadioOptions& o) { o.faults.silent = true; },
       "writeradio",
       {"radio.pers"},
       "radio.pers",
       uhf16,
       "radio_failed",
       2,
       "",
       [&](const LoggedJob& job, Bench&) {
         // The port is recorded although the radio never answered, since the job got as far as
         // using it.
         EXPECT_EQ(job.end->com_port, 1);
         EXPECT_EQ(job.end->file_sha256_after, sha256_of(uhf16));  // not stamped
       }},
      {"a backup that does not check out",
       [](SimulatedRadioOptions& o) { o.faults.bad_checksum = true; },
       "writeradio",
       {"--backup", "before.pers", "radio.pers"},
       "radio.pers",
       uhf16,
       "download_suspect",
       4,
       "",
       [](const LoggedJob& job, Bench& bench) {
         // The copy kept of what the radio sent: beside the backup file, as it did not check out.
         EXPECT_EQ(job.end->backup_path, bench.file("before.pers.suspect").string());
         // The fault spoils the checksum of repeated reads too, so the job ends as suspect after
         // two retries, and the row must count both.
         EXPECT_EQ(job.end->retries, 2);
       }},
      {"a radio that stores a block wrongly",
       [](SimulatedRadioOptions& o) { o.faults.corrupt_block = 2; },
       "writeradio",
       {"radio.pers"},
       "radio.pers",
       uhf16,
       "load_differs",
       5,
       "differs",
       [](const LoggedJob& job, Bench&) {
         // An ASSERT inside the lambda leaves just the lambda, which is enough to guard the
         // dereference that follows.
         ASSERT_TRUE(job.end->first_difference);
         // Offsets count from 0, so the first block of 32 bytes covers 0 to 31 and a difference
         // caused by block 2 cannot begin before 32.
         EXPECT_GE(*job.end->first_difference, 32);  // in the second block
         // A missing count becomes 0 and fails the check, where dereferencing an absent value
         // would be undefined.
         EXPECT_GT(job.end->differing_bytes.value_or(0), 0);
       }},
      {"a read that does not check out",
       [](SimulatedRadioOptions& o) { o.faults.bad_checksum = true; },
       "readradio",
       {"read.pers"},
       "read.pers",
       "",
       "download_suspect",
       4,
       "",
       [](const LoggedJob& job, Bench&) { EXPECT_EQ(job.end->retries, 2); }},
      {"a read into a folder", none, "readradio", {"sub"}, "sub", "", "file_problem", 1, "", {}},
  };
  // A new Bench for each case gives it an empty log and a fresh radio, which is why exactly one
  // row is expected below.
  for (const auto& c : cases) {
    SimulatedRadioOptions options = uhf16_radio();
    c.radio(options);
    Bench bench(options);
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    // Needed by the last case, whose output path is this folder; the others ignore it.
    fs::create_directories(bench.file("sub"));
    // Left unwritten for empty content, so that missing.pers is truly missing and read.pers is
    // new.
    if (!c.content.empty()) write_file(bench.file(c.file), c.content);
    const ProgramRun run = bench.run(c.program, c.args);
    ASSERT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.status, c.exit_code) << c.what << ": " << run.err;
    // A job that ends badly must still be logged without trouble: the words "shop log" on standard
    // error would mean a complaint about the log itself.
    EXPECT_EQ(run.err.find("shop log"), std::string::npos) << c.what << ": " << run.err;

    const auto jobs = jobs_in(bench.log());
    ASSERT_EQ(jobs.size(), 1u) << c.what;
    const LoggedJob& job = jobs.front();
    // A row without an end would be a job that never closed its record; here even the failing jobs
    // have to close theirs.
    ASSERT_TRUE(job.end) << c.what;
    EXPECT_EQ(job.start.program, c.program) << c.what;
    EXPECT_EQ(job.end->status, c.status) << c.what;
    EXPECT_EQ(job.end->exit_code, c.exit_code) << c.what;
    EXPECT_EQ(job.end->read_back, c.read_back) << c.what;
    // An empty message would pass the search below, since an empty text is found in every text;
    // hence the separate check that it is not empty.
    if (c.exit_code != 0) {
      // The line the technician saw.
      EXPECT_NE(run.err.find(job.end->message), std::string::npos) << c.what;
      EXPECT_FALSE(job.end->message.empty()) << c.what;
    }
    if (c.more) c.more(job, bench);
  }
}

TEST(ShopLogRows, AStopSignalIsRecordedAsInterrupted) {
  SimulatedRadioOptions options = uhf16_radio();
  // At the line's own rate the load lasts long enough for the signal to land in the middle of it.
  options.pace = true;
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  write_file(bench.file("radio.pers"), example_file("uhf16.pers"));
  bool sent = false;
  const ProgramRun run = bench.run("writeradio", {"radio.pers"}, {}, [&](int pid) {
    // The first stored block shows that the upload has begun. The callback runs again and again,
    // so the flag keeps the signal to a single one.
    if (!sent && bench.radio().counters().blocks_stored >= 1) {
      ::kill(pid, SIGTERM);
      sent = true;
    }
  });
  // If the load had ended before the signal went out, the checks below would say nothing about
  // stopping.
  ASSERT_TRUE(sent) << run.err;
  // 128 + 15, SIGTERM's number. The program returned this code itself: it caught the signal and
  // closed its row first. A child that a signal kills outright is reported as -1, as in the
  // SIGKILL test.
  EXPECT_EQ(run.status, 143) << run.err;
  const auto jobs = jobs_in(bench.log());
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(jobs[0].end);
  EXPECT_EQ(jobs[0].end->status, "interrupted");
  EXPECT_EQ(jobs[0].end->exit_code, 143);
  // The load was cut off before its read-back, so the row must claim neither "same" nor "differs".
  EXPECT_EQ(jobs[0].end->read_back, "not checked");
}

// ---------------------------------------------------------------------------------------------
// A job killed with SIGKILL (as a pulled plug ends it) is unfinished, never a success.

TEST(ShopLogKill, AJobKilledAtARandomMomentIsUnfinished) {
  // A new seed on every run, so that repeated runs try different moments. It is printed with the
  // failures so that the same delays can be drawn again.
  const unsigned seed = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFFFF);
  std::mt19937 random(seed);
  SimulatedRadioOptions options = uhf16_radio();
  // Without the pace a load could end before a delay of up to 14 seconds is over.
  options.pace = true;
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  write_file(bench.file("radio.pers"), example_file("uhf16.pers"));
  constexpr int kills = 3;
  for (int k = 0; k < kills; ++k) {
    // From the moment the radio is called (the row is begun before the port is opened),
    // through the read before the load (about 9 seconds at the line's rate), to well into the
    // upload and its check.
    const auto delay =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 14000)(random));
    std::optional<std::chrono::steady_clock::time_point> called;
    bool killed = false;
    const ProgramRun run = bench.run("writeradio", {"radio.pers"}, {}, [&](int pid) {
      if (!called && bench.radio().counters().wake_calls > 0) {
        called = std::chrono::steady_clock::now();
      }
      if (called && !killed && std::chrono::steady_clock::now() >= *called + delay) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
    });
    // A job that finished before its kill would leave a finished row and prove nothing, so the
    // test stops here.
    ASSERT_TRUE(killed) << "seed " << seed << ", kill " << k
                        << ": the job ended first: " << run.err;
    // SIGKILL cannot be caught, so there is no exit code of the program's own, and the runner
    // reports -1.
    EXPECT_EQ(run.status, -1) << "seed " << seed;
  }
  const auto jobs = jobs_in(bench.log());
  ASSERT_EQ(jobs.size(), static_cast<std::size_t>(kills)) << "seed " << seed;
  for (const auto& job : jobs) {
    // The row was written when the job began and nobody came back to close it. A killed job is
    // recognised by this absence of an end, with no need for the dying program to write anything.
    EXPECT_FALSE(job.end) << "seed " << seed;
    // job_result turns a row without an end into this word, and the same word works as a filter
    // for radiolog below.
    EXPECT_EQ(job_result(job), "unfinished");
  }
  // A kill may land in the middle of a write to the log; SQLite's journalling has to leave a sound
  // file all the same.
  EXPECT_EQ(sql_value(bench.log(), "PRAGMA integrity_check"), "ok");

  // radiolog says so too.
  const ProgramRun listed = run_program(
      program_path("radiolog"), {"--log", bench.log().string(), "list", "--result", "unfinished"},
      bench.file(""), {}, run_limit);
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The header and one line for each killed job: 1 + 3 = 4.
  EXPECT_EQ(line_count(listed.out), 1u + kills) << listed.out;
  const ProgramRun shown = run_program(
      program_path("radiolog"), {"--log", bench.log().string(), "show", std::to_string(jobs[0].id)},
      bench.file(""), {}, run_limit);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("has not ended"), std::string::npos) << shown.out;
}

// ---------------------------------------------------------------------------------------------
// Eight benches on one PC: eight programs at once, each on its own radio, one log.

TEST(ShopLogBenches, EightProgramsAtOnceLoseNoRecord) {
  // Eight benches with three rounds each must give 8 * 3 = 24 rows.
  constexpr int benches = 8;
  constexpr int rounds = 3;
  TempDir shared;
  const fs::path log = shared.path() / "shop.sqlite";
  // Held by pointer, so that a Bench stays where it is while the vector grows.
  std::vector<std::unique_ptr<Bench>> bench;
  for (int b = 0; b < benches; ++b) {
    bench.push_back(std::make_unique<Bench>());
    ASSERT_TRUE(bench.back()->radio().running()) << bench.back()->radio().error();
    write_file(bench.back()->file("radio.pers"), example_file("uhf16.pers"));
  }
  // Sized before the threads start. Each thread appends to its own inner vector and the outer one
  // no longer changes, so no lock is needed.
  std::vector<std::vector<int>> statuses(benches);
  std::vector<std::thread> threads;
  for (int b = 0; b < benches; ++b) {
    // `b` is captured by value because the loop goes on changing it. The rest may go by reference,
    // as the threads are joined before any of it is destroyed.
    threads.emplace_back([&, b] {
      for (int r = 0; r < rounds; ++r) {
        // Half the benches read, half load, so that the rows differ.
        const bool load = b % 2 == 0;
        // The shared log replaces the one Bench would name, because a value passed in takes
        // precedence in Bench::run.
        const ProgramRun run = bench[static_cast<std::size_t>(b)]->run(
            load ? "writeradio" : "readradio", {"radio.pers"}, {{"RADIO_LOG", log.string()}});
        // -2 marks a run that took too long, distinct from -1 for a killed child and from any exit
        // code. The statuses are judged after the join, on the main thread.
        statuses[static_cast<std::size_t>(b)].push_back(run.timed_out ? -2 : run.status);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (int b = 0; b < benches; ++b)
    EXPECT_EQ(statuses[static_cast<std::size_t>(b)], std::vector<int>(rounds, 0)) << "bench " << b;

  const auto jobs = jobs_in(log);
  // Fewer rows would mean that a program gave up on a log that another one was writing at that
  // moment.
  ASSERT_EQ(jobs.size(), static_cast<std::size_t>(benches * rounds));
  std::map<std::string, int> per_device;
  for (const auto& job : jobs) {
    ASSERT_TRUE(job.end);
    EXPECT_EQ(job.end->status, "ok");
    // Rows from different benches are interleaved in no fixed order, so they are sorted out by
    // device path, which is different for each running radio.
    ++per_device[job.end->device];
  }
  for (int b = 0; b < benches; ++b) {
    const std::string device = bench[static_cast<std::size_t>(b)]->radio().device_path();
    // A device with no row at all counts as 0 here and fails the comparison.
    EXPECT_EQ(per_device[device], rounds) << device;
    // Each row is its own bench's: its file, and for a load its radio's verdict.
    for (const auto& job : jobs) {
      if (job.end->device != device) continue;
      EXPECT_EQ(job.start.file_path,
                bench[static_cast<std::size_t>(b)]->file("radio.pers").string());
      // The same split as in the threads: benches 0, 2, 4 and 6 load, the odd ones read.
      EXPECT_EQ(job.start.program, b % 2 == 0 ? "writeradio" : "readradio");
    }
  }
  EXPECT_EQ(sql_value(log, "PRAGMA integrity_check"), "ok");
}

// ---------------------------------------------------------------------------------------------
// A log that cannot be written: one warning and the job goes on; --log-required refuses before
// the radio is touched.

TEST(ShopLogUnwritable, OneWarningAndTheJobGoesOnUnlessALogIsRequired) {
  const struct {
    const char* what;
    // A function, because the path lies in the temporary folder of a Bench that is not made yet;
    // it may also create the file it names.
    std::function<fs::path(Bench&)> log;  // what RADIO_LOG names
    const char* reason;
  } cases[] = {
      {"a folder", [](Bench& b) { return b.file("logs"); }, "is not a regular file"},
      {"in a missing folder", [](Bench& b) { return b.file("no/such/shop.sqlite"); },
       "cannot be made: its folder "},
      {"not a database",
       [](Bench& b) {
         // At 133 bytes the text is longer than the 100-byte header of an SQLite database, so it
         // is refused for its content and not for being too short.
         write_file(b.file("notes.txt"),
                    "These are the shop's notes, not a database, and long enough to be seen "
                    "as a file of some other kind entirely by anyone who opens it.\n");
         return b.file("notes.txt");
       },
       "is not an SQLite database"},
  };
  const std::string uhf16 = example_file("uhf16.pers");
  for (const auto& c : cases) {
    // Both settings run for each kind of log, on a new Bench each time: the same fault must give a
    // warning without the option and a refusal with it.
    for (const bool required : {false, true}) {
      Bench bench;
      ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
      // The folder that the first case names as its log. "no/such" of the second case is left
      // unmade on purpose.
      fs::create_directories(bench.file("logs"));
      write_file(bench.file("radio.pers"), uhf16);
      const fs::path log = c.log(bench);
      std::vector<std::string> args{"radio.pers"};
      if (required) args.insert(args.begin(), "--log-required");
      const ProgramRun run = bench.run("writeradio", args, {{"RADIO_LOG", log.string()}});
      ASSERT_FALSE(run.timed_out) << c.what;
      // Exactly one line in both modes, so the path, the reason and the outcome all have to stand
      // in that line.
      EXPECT_EQ(line_count(run.err), 1u) << c.what << ": " << run.err;
      EXPECT_NE(run.err.find(log.string()), std::string::npos) << c.what << ": " << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
      if (required) {
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("nothing was loaded (--log-required)"), std::string::npos)
            << run.err;
        // No wake call means that the refusal came before the radio was addressed at all, not
        // after a read.
        EXPECT_EQ(bench.radio().counters().wake_calls, 0) << c.what;
        EXPECT_EQ(read_file(bench.file("radio.pers")), uhf16) << c.what << ": not stamped";
      } else {
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("writeradio: warning: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the job goes on without a record"), std::string::npos) << run.err;
        // The load itself must be complete despite the warning: the radio counted one whole
        // upload.
        EXPECT_EQ(bench.radio().counters().uploads_completed, 1) << c.what;
      }
    }
  }
  // readradio the same way.
  Bench bench;
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  fs::create_directories(bench.file("logs"));
  // The option wins over the RADIO_LOG that Bench sets; "logs" is relative to the work folder,
  // where it is a folder and no log.
  const ProgramRun refused = bench.run("readradio", {"--log-required", "--log", "logs", "r.pers"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("the radio was not read (--log-required)"), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");  // the message for an output file that cannot be written is not it
  EXPECT_EQ(bench.radio().counters().wake_calls, 0);
  const ProgramRun unlogged = bench.run("readradio", {"--no-log", "r.pers"});
  EXPECT_EQ(unlogged.status, 0) << unlogged.err;
  EXPECT_EQ(unlogged.err, "");
  // Neither run may have made the log that RADIO_LOG names: the first was given another one, the
  // second was told to keep none.
  EXPECT_FALSE(fs::exists(bench.log()));
  // Asking for no log and naming one contradict each other, which is a usage error (64) and not a
  // matter of which option comes last.
  const ProgramRun both = bench.run("readradio", {"--no-log", "--log", "x.sqlite", "r.pers"});
  EXPECT_EQ(both.status, 64) << both.err;
}

// ---------------------------------------------------------------------------------------------
// A log another program keeps locked: a required record that cannot be begun touches nothing,
// and a stop ends the wait for the log at once.

// Another program's write transaction on the log, from its making to the end of the test.
class Locker {
 public:
  explicit Locker(const fs::path& log) {
    // Makes the log with its tables and closes it again at the end of this statement, so that the
    // lock below falls on a proper shop log and not on an empty file.
    EXPECT_TRUE(ShopLog::open(log, false).result.ok());
    sqlite3_open(log.c_str(), &db_);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would put it off until the first
    // write, and nothing would be locked.
    locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Locker() {
    // Nothing was written in the transaction; rolling back releases the lock and leaves the log as
    // it was.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  // A copy would roll back and close the same connection a second time.
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;
  // The constructor cannot stop the test, so the test asserts this before it relies on the lock.
  bool locked() const { return locked_; }

 private:
  sqlite3* db_ = nullptr;
  bool locked_ = false;
};

TEST(ShopLogLocked, ARequiredRecordThatCannotBeBegunTouchesNothing) {
  Bench bench;
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::string uhf16 = example_file("uhf16.pers");
  write_file(bench.file("radio.pers"), uhf16);
  // Holds the lock until the test ends, hence for the whole of the program's run.
  const Locker locker(bench.log());
  ASSERT_TRUE(locker.locked());
  // The log opens (it is only locked): its first row waits out the busy time, then the job is
  // refused.
  const ProgramRun run = bench.run("writeradio", {"--log-required", "radio.pers"});
  ASSERT_FALSE(run.timed_out);
  // The refusal is the program's own exit after the wait of 15 seconds, well inside the 60 seconds
  // of run_limit.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(line_count(run.err), 1u) << run.err;
  EXPECT_NE(run.err.find("another program kept it locked for 15 seconds"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("radio.pers was not changed and nothing was loaded (--log-required)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(bench.radio().counters().wake_calls, 0);
  EXPECT_EQ(read_file(bench.file("radio.pers")), uhf16) << "not stamped";
}

TEST(ShopLogLocked, AStopEndsTheWaitForTheLog) {
  const std::string uhf16 = example_file("uhf16.pers");
  for (const char* program : {"writeradio", "readradio"}) {
    Bench bench;
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("radio.pers"), uhf16);
    const Locker locker(bench.log());
    ASSERT_TRUE(locker.locked());
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> sent;
    const ProgramRun run = bench.run(
        program,
        std::string(program) == "readradio" ? std::vector<std::string>{"--force", "radio.pers"}
                                            : std::vector<std::string>{"radio.pers"},
        {}, [&](int pid) {
          // Half a second from the start lets the program come up and reach its wait for the log.
          // The message checked below proves that it was there when the signal came.
          if (!sent && std::chrono::steady_clock::now() - began > std::chrono::milliseconds(500)) {
            ::kill(pid, SIGTERM);
            sent = std::chrono::steady_clock::now();
          }
        });
    ASSERT_TRUE(sent) << program << ": " << run.err;
    // Measured from the signal and not from the start, so that a slow start of the program does
    // not count.
    const auto after_stop = std::chrono::steady_clock::now() - *sent;
    EXPECT_EQ(run.status, 143) << program << ": " << run.err;
    // Not the log's busy time of 15 s, even on a busy machine.
    EXPECT_LT(after_stop, std::chrono::seconds(8)) << program;
    EXPECT_NE(run.err.find("interrupted by SIGTERM while waiting for the shop log"),
              std::string::npos)
        << program << ": " << run.err;
    // The line that announces the read must not appear: the stop ended the job and did not merely
    // end the wait.
    EXPECT_EQ(run.err.find("reading the radio"), std::string::npos) << program << ": " << run.err;
    EXPECT_EQ(bench.radio().counters().wake_calls, 0) << program;
    // For writeradio this is the input, which must not be stamped; for readradio it is the output,
    // which --force would have let it replace.
    EXPECT_EQ(read_file(bench.file("radio.pers")), uhf16) << program;
  }
}

// ---------------------------------------------------------------------------------------------
// radiolog: filters, show, stats, exit codes, and an export that other programs read back.

class Radiolog : public ::testing::Test {
 protected:
  // Seeds four jobs through the log's own interface. The log is new, so they get the numbers 1 to
  // 4 in this order, which the tests below use. It is closed when SetUp returns, before radiolog
  // opens it.
  void SetUp() override {
    auto opened = ShopLog::open(log(), false);
    ASSERT_TRUE(opened.result.ok()) << opened.result.message;
    struct Seed {
      const char* program;
      const char* at;
      std::string file;
      const char* status;  // nullptr: unfinished
      const char* radio;
      std::string message;
    };
    const std::string here = work_.path().string();
    // Chosen for the edges: job 3 begins one millisecond before midnight and job 4 exactly at it,
    // which tests the day bounds. Job 2 has a comma and quotes in its file name and a line end in
    // its message, job 4 a letter outside ASCII, for the exports.
    const Seed seeds[] = {
        {"writeradio", "2025-12-20T08:00:00.000Z", here + "/a.pers", "ok", "0102A1B2", ""},
        {"readradio", "2025-12-21T09:30:00.000Z", here + "/b, \"2\".pers", "radio_failed", "",
         "readradio: COM1 (/dev/ttyS0): the radio did not answer,\nsaid nothing"},
        {"writeradio", "2025-12-21T23:59:59.999Z", here + "/a.pers", "load_differs", "53523031",
         "writeradio: the radio does not hold what was loaded"},
        {"writeradio", "2025-12-22T00:00:00.000Z", here + "/Ölfeld.pers", nullptr, "", ""},
    };
    for (const auto& seed : seeds) {
      JobStart start;
      start.started_at = seed.at;
      start.program = seed.program;
      start.program_version = "1.0.0";
      start.user = "tech";
      start.file_path = seed.file;
      // Filler with the length of a SHA-256 digest in hex, 64 characters; it is the digest of no
      // file.
      start.file_sha256_before = std::string(64, 'c');
      std::int64_t id = 0;
      ASSERT_TRUE(opened.log->begin_job(start, id).ok());
      // Begun and not finished, the state in which a killed program leaves its row.
      if (seed.status == nullptr) continue;
      JobEnd end;
      end.finished_at = seed.at;
      end.status = seed.status;
      end.exit_code = std::string(seed.status) == "ok" ? 0 : 5;
      end.message = seed.message;
      end.radio_id = seed.radio;
      end.model = "16 Channel Radio";
      end.duration_ms = 12000;
      ASSERT_TRUE(opened.log->finish_job(id, end).ok());
    }
  }

  fs::path log() const { return work_.path() / "shop.sqlite"; }

  // radiolog with `args`, the log named by RADIO_LOG, in the work folder.
  ProgramRun radiolog(const std::vector<std::string>& args) {
    return run_program(program_path("radiolog"), args, work_.path(),
                       {{"RADIO_LOG", log().string()}}, run_limit);
  }

  // The job numbers that list prints, in its order.
  std::vector<std::string> listed(std::vector<std::string> filters) {
    // `filters` is a copy, so the command can be put in front without touching the caller's list.
    filters.insert(filters.begin(), "list");
    const ProgramRun run = radiolog(filters);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> ids;
    std::size_t at = run.out.find('\n');  // past the header
    // Ends after the last newline, or at once if the output has none.
    while (at != std::string::npos && at + 1 < run.out.size()) {
      // For a last line without a newline, `end` becomes npos: substr then stops at the end of the
      // text, and the loop ends too.
      const std::size_t end = run.out.find('\n', at + 1);
      const std::string line = run.out.substr(at + 1, end - at - 1);
      // Numbers may be padded on the left. For "   4  2025" the first character that is no space
      // is at 3 and the next space at 4, which gives "4".
      const std::size_t first = line.find_first_not_of(' ');
      ids.push_back(line.substr(first, line.find(' ', first) - first));
      at = end;
    }
    return ids;
  }

  TempDir work_;
};

TEST_F(Radiolog, ListsWhatPassesTheFilters) {
  using Ids = std::vector<std::string>;
  EXPECT_EQ(listed({}), (Ids{"4", "3", "2", "1"}));
  // The row holds 0102A1B2: hex digits match in either case, unlike the characters of an
  // identification.
  EXPECT_EQ(listed({"--radio", "0102a1b2"}), (Ids{"1"}));
  // A radio by its characters or by its bytes, as the lines show it.
  for (const char* radio : {"SR01", "53523031", "53 52 30 31", "SR01 (53 52 30 31)"}) {
    // S, R, 0 and 1 are the bytes 53, 52, 30 and 31, so the four spellings name one radio.
    EXPECT_EQ(listed({"--radio", radio}), (Ids{"3"})) << radio;
  }
  EXPECT_EQ(listed({"--radio", "sr01"}), Ids{}) << "a character's case counts";
  EXPECT_EQ(listed({"--file", "a.pers"}), (Ids{"3", "1"}));  // relative to the current folder
  // There is no folder "sub" here, nor a file a.pers, so the path must be simplified as text
  // without asking the file system.
  EXPECT_EQ(listed({"--file", "./sub/../a.pers"}), (Ids{"3", "1"}));
  EXPECT_EQ(listed({"--since", "2025-12-21"}), (Ids{"4", "3", "2"}));
  // A date as upper bound takes in its whole day: job 3 at 23:59:59.999 passes, job 4 one
  // millisecond later does not.
  EXPECT_EQ(listed({"--until", "2025-12-21"}), (Ids{"3", "2", "1"}));
  // Job 2 at 09:30 falls one minute short of the lower bound, and job 4 lies exactly on the upper
  // one, which is included. Both a space and a T may stand before the time.
  EXPECT_EQ(listed({"--since", "2025-12-21 09:31", "--until", "2025-12-22T00:00"}),
            (Ids{"4", "3"}));
  EXPECT_EQ(listed({"--result", "unfinished"}), (Ids{"4"}));
  EXPECT_EQ(listed({"--result", "ok"}), (Ids{"1"}));
  EXPECT_EQ(listed({"--program", "readradio"}), (Ids{"2"}));
  // The limit keeps the latest jobs, as the list begins with them.
  EXPECT_EQ(listed({"--limit", "2"}), (Ids{"4", "3"}));
  // A valid result that no job has is an empty list and still exit 0, which listed() checks; an
  // unknown word is a usage error, tested below.
  EXPECT_EQ(listed({"--result", "interrupted"}), Ids{});
  // --log before or after the command.
  const ProgramRun after = radiolog({"list", "--log", log().string(), "--result", "ok"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(line_count(after.out), 2u);
}

TEST_F(Radiolog, ShowStatsAndExitCodes) {
  const ProgramRun shown = radiolog({"show", "2"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The newline in the text sought makes sure that the value ends there and is not merely the
  // start of a longer one.
  EXPECT_NE(shown.out.find("status              radio_failed\n"), std::string::npos) << shown.out;
  // No seed sets a backup path; a field without a value is shown as a dash and is not left out.
  EXPECT_NE(shown.out.find("backup_path         -\n"), std::string::npos) << shown.out;

  const ProgramRun stats = radiolog({"stats"});
  EXPECT_EQ(stats.status, 0) << stats.err;
  // Compared whole, since the order matters too: the latest day first, results in alphabetical
  // order within a line, and the total 1 + 2 + 1 = 4 last.
  EXPECT_EQ(stats.out,
            "2025-12-22  1 job: 1 unfinished\n"
            "2025-12-21  2 jobs: 1 load_differs, 1 radio_failed\n"
            "2025-12-20  1 job: 1 ok\n"
            "all         4 jobs: 1 load_differs, 1 ok, 1 radio_failed, 1 unfinished\n");

  // Three kinds of failure are kept apart: 1 for a job that is not there, 2 for a log that cannot
  // be used, 64 for a wrong command line.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"show", "99"}, 1, "has no job 99"},
      {{"--log", "missing.sqlite", "list"}, 2, "there is no shop log at missing.sqlite"},
      {{"--log", "a.pers", "list"}, 2, "is not an SQLite database"},
      {{"list", "--since", "yesterday"}, 64, "is not YYYY-MM-DD"},
      {{"list", "--result", "fine"}, 64, "--result"},
      {{"list", "--radio", "SR1"}, 64, "\"SR1\" is no radio identification"},
      {{"export"}, 64, "--format"},
      {{"export", "--format", "xml"}, 64, "--format"},
      {{"show", "0"}, 64, "ID"},
      {{}, 64, "name a command"},
  };
  // It must hold something: SQLite takes a file of length 0 for a valid empty database, and "is
  // not an SQLite database" would then not be the answer.
  testing_support::write_file(work_.path() / "a.pers", std::string(3218, '\0'));
  for (const auto& c : cases) {
    const ProgramRun run = radiolog(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// The CSV export read back by Python's csv module holds what the JSON export holds, field by
// field: quotes, commas, line ends and non-ASCII names survive.
TEST_F(Radiolog, CsvThatPythonsCsvModuleReadsBack) {
  if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const ProgramRun csv = radiolog({"export", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const ProgramRun json = radiolog({"export", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The header has to begin at the very first byte. A byte order mark before it would become part
  // of the first column's name in Python, and "id" would not be found.
  EXPECT_EQ(csv.out.substr(0, 3), "id,");
  EXPECT_NE(csv.out.find("\r\n"), std::string::npos);

  const fs::path csv_path = work_.path() / "jobs.csv";
  write_file(csv_path, csv.out);
  // newline="" hands line ends to the csv module untouched, as it requires; job 2's message has
  // one inside a quoted field. The script stands in single quotes for the shell, so it uses double
  // quotes for its own strings.
  const std::string command =
      "python3 -c 'import csv, json, sys\n"
      "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
      "    print(json.dumps(list(csv.DictReader(f))))' " +
      csv_path.string();
  // Closes the pipe on every way out of the test, a failed ASSERT included.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string python_out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
    python_out.append(buffer, got);
  // If Python failed and printed nothing, parse throws, which GoogleTest reports as a failure of
  // this test.
  const auto rows = nlohmann::json::parse(python_out);

  // The JSON export is one object per line. Splitting at raw newlines works because a line end
  // inside a value is written as an escape in JSON.
  std::vector<nlohmann::json> objects;
  std::size_t start = 0;
  while (start < json.out.size()) {
    const std::size_t end = json.out.find('\n', start);
    objects.push_back(nlohmann::json::parse(json.out.substr(start, end - start)));
    start = end + 1;
  }
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(objects.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With equal field counts, looking up the JSON fields by name also shows that the CSV has no
    // column of its own.
    EXPECT_EQ(rows[i].size(), objects[i].size());
    for (const auto& [name, value] : objects[i].items()) {
      // CSV knows nothing but text: null becomes an empty field, a number its digits (12000 gives
      // "12000"), and a string is taken as it is, because dump() would put quotes around it.
      const std::string expected = value.is_null()     ? ""
                                   : value.is_string() ? value.get<std::string>()
                                                       : value.dump();
      EXPECT_EQ(rows[i][name], expected) << "row " << i << ", " << name;
    }
  }
  // The oldest first, and the fields that needed quoting intact.
  EXPECT_EQ(rows[0]["id"], "1");
  EXPECT_EQ(rows[1]["message"],
            "readradio: COM1 (/dev/ttyS0): the radio did not answer,\nsaid nothing");
  EXPECT_EQ(rows[3]["status"], "unfinished");
  EXPECT_NE(rows[3]["file_path"].get<std::string>().find("Ölfeld.pers"), std::string::npos);
}

// Time bounds as the command line takes them: a date and time that is no real one is a usage
// error, as a wrong option is.
TEST_F(Radiolog, TimeBoundsOnTheCommandLine) {
  // Wrong are a separator other than T or a space, a day its month does not have, and an hour past
  // 23. A century year is a leap year when 400 divides it, which holds for 1600 and not for 1800.
  // Seconds and a closing Z are accepted.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"list", "--since", "2025-01-01X12:00"}, 64},
      {{"list", "--since", "1800-02-29"}, 64},  // 1800 is no leap year
      {{"list", "--since", "1600-02-29"}, 0},   // 1600 is one
      {{"list", "--until", "2025-12-21T24:00"}, 64},
      {{"stats", "--since", "2025-12-21 09:31:00Z"}, 0},
  };
  for (const auto& c : cases) {
    const ProgramRun run = radiolog(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
    if (c.status == 64) {
      EXPECT_NE(run.err.find("is not YYYY-MM-DD[THH:MM[:SS]]"), std::string::npos) << run.err;
    }
  }
  // The odd but valid date must also work as a bound: it lies before the four seeds, so they all
  // pass.
  EXPECT_EQ(listed({"--since", "1600-02-29"}).size(), 4u);
}

// Files radiolog cannot list as they are: one line naming the log and why, exit 2; a damaged
// log after the jobs that can still be read, with the way on.
TEST(RadiologLogs, WhatCannotBeReadWholeIsSaid) {
  TempDir work;
  const fs::path log = work.path() / "shop.sqlite";
  // Puts a database made by raw SQL in the log's place, since ShopLog itself would make a
  // well-formed one. The old file goes first, or its tables would still be there.
  const auto make = [&](const std::string& sql) {
    fs::remove(log);
    sqlite3* db = nullptr;
    sqlite3_open(log.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  };
  // With the right application id and schema version the file passes for a shop log, so the
  // refusal has to come from its missing tables or columns.
  const std::string marks = "PRAGMA application_id=" + std::to_string(shop_log_application_id) +
                            "; PRAGMA user_version=" + std::to_string(shop_log_schema_version) +
                            ";";
  const auto radiolog = [&](const std::vector<std::string>& args) {
    return run_program(program_path("radiolog"), args, work.path(), {{"RADIO_LOG", log.string()}},
                       run_limit);
  };
  const struct {
    const char* what;
    std::string sql;
  } unreadable[] = {
      {"the marks and no jobs table", marks},
      {"a jobs table without a column", marks + "CREATE TABLE jobs (id INTEGER PRIMARY KEY, "
                                                "started_at TEXT, program TEXT);"},
  };
  for (const auto& c : unreadable) {
    make(c.sql);
    for (const char* command : {"list", "stats"}) {
      const ProgramRun run = radiolog({command});
      EXPECT_EQ(run.status, 2) << c.what << ", " << command << ": " << run.err;
      EXPECT_NE(run.err.find("the shop log " + log.string() + " cannot be read"), std::string::npos)
          << c.what << ": " << run.err;
      // Not even the header may be printed when nothing can be read.
      EXPECT_EQ(run.out, "") << c.what;
    }
  }

  // A log of many jobs, then 3,000 random bytes in its middle.
  fs::remove(log);
  // 300 paths of 200 characters are at least 60,000 bytes, so the file has many pages and 3,000
  // bytes of noise spoil a small part of them.
  constexpr int rows = 300;
  {
    // The block closes the log before it is listed and damaged, so that the rows are in the file
    // itself and the middle of the file is among them.
    auto opened = ShopLog::open(log, false);
    ASSERT_TRUE(opened.result.ok()) << opened.result.message;
    for (int i = 0; i < rows; ++i) {
      JobStart start;
      start.started_at = "2025-12-22T10:00:00.000Z";
      start.program = "writeradio";
      start.program_version = "1.0.0";
      start.file_path = std::string(200, 'f');
      std::int64_t id = 0;
      ASSERT_TRUE(opened.log->begin_job(start, id).ok());
    }
  }
  // The listing of the sound log is the yardstick for the damaged one.
  const ProgramRun whole = radiolog({"list"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  {
    // "r+b" overwrites in place; "wb" would empty the file first.
    std::FILE* file = std::fopen(log.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    // The middle leaves the header and the marks at the start intact, so the file is still
    // recognised as a shop log and found damaged on the way through its rows.
    std::fseek(file, static_cast<long>(fs::file_size(log) / 2), SEEK_SET);
    // A fixed seed gives the same noise on every run, and with it the same kind of damage.
    std::mt19937 random(11);
    std::string noise(3000, '\0');
    for (auto& byte : noise)
      byte = static_cast<char>(random());
    std::fwrite(noise.data(), 1, noise.size(), file);
    std::fclose(file);
  }
  const ProgramRun damaged = radiolog({"list"});
  EXPECT_EQ(damaged.status, 2) << damaged.err;
  EXPECT_NE(damaged.err.find("the shop log " + log.string() + " is damaged"), std::string::npos)
      << damaged.err;
  // The way on that the message must name: the .recover command of the sqlite3 shell.
  EXPECT_NE(damaged.err.find("\".recover\""), std::string::npos) << damaged.err;
  // More than the header: jobs read before the damage was met are printed, not held back because
  // of the error.
  EXPECT_GT(line_count(damaged.out), 1u) << "the jobs that can be read: " << damaged.err;
  EXPECT_LE(line_count(damaged.out), line_count(whole.out));
}

// A log this user may read but not write (a shop's shared log in a folder they cannot write):
// read as it stands in its file, with a note, not refused as a read-only database.
TEST(RadiologLogs, ALogThisUserCannotWriteIsReadAsItStands) {
  TempDir work;
  const fs::path log = work.path() / "shop.sqlite";
  {
    auto opened = ShopLog::open(log, false);
    ASSERT_TRUE(opened.result.ok()) << opened.result.message;
    for (const char* program : {"writeradio", "readradio"}) {
      JobStart start;
      start.started_at = "2025-12-22T10:00:00.000Z";
      start.program = program;
      start.program_version = "1.0.0";
      std::int64_t id = 0;
      ASSERT_TRUE(opened.log->begin_job(start, id).ok());
    }
  }
  ASSERT_FALSE(fs::exists(log.string() + "-wal")) << "closed: every row is in the file";
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  // The folder keeps its execute bits, without which nobody could enter it; the file loses them:
  // 0555 without 0111 is 0444.
  fs::permissions(
      log, read_only & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  // In a folder that cannot be written, SQLite cannot create the -wal and -shm files beside the
  // log either, which is the harder half of this case.
  fs::permissions(work.path(), read_only);
  std::string program = program_path("radiolog").string();
  std::vector<std::string> args{"--log", log.string(), "list"};
  // Permission bits do not hold root back, so under root the test would pass without testing
  // anything.
  if (::geteuid() == 0) {
    // Root may write anything: the reader is another account.
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    // Under an emulator the test's runner would start this machine's setpriv as the target's.
    if (testing_support::program_command("radiolog", {}).size() > 1) {
      GTEST_SKIP() << "setpriv cannot run under the emulator (the native build runs this case)";
    }
    // The program's path goes behind setpriv's options and before radiolog's own arguments, and it
    // has to be put there before `program` is overwritten below. Clearing the groups drops the
    // rights that root's groups would give.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  const ProgramRun run = run_program(program, args, fs::path("/"), {}, run_limit);
  // Restored right after the run and before the checks: removing the temporary folder's contents
  // needs write permission on it.
  fs::permissions(work.path(), fs::perms::owner_all);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(line_count(run.out), 3u) << run.out;  // the header and both jobs
  EXPECT_NE(run.err.find("radiolog: note: the shop log " + log.string() +
                         " cannot be written by this user: it is read as it stands"),
            std::string::npos)
      << run.err;
  // Reading must leave nothing behind beside the log.
  EXPECT_FALSE(fs::exists(log.string() + "-wal"));
}

}  // namespace
}  // namespace radioprog
