// The fleet's benchmark: what a job's row costs in each store of the shop log (the SQLite file on
// this PC, and PostgreSQL on loopback, a server of the benchmark's own), and how long `radiolog
// radios` takes on a log of 100,000 jobs of 5,000 radios in each (target: under 200 ms).
//
//   fleet_benchmark [FOLDER]   (the SQLite log and the server's files are made in FOLDER, by
//                              default the current folder, and removed at the end)
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "shoplog/job_log.hpp"
#include "shoplog/job_store.hpp"
#include "shoplog/postgres_log.hpp"
#include "shoplog/testing/postgres_server.hpp"

namespace {

using namespace radioprog;
namespace fs = std::filesystem;

// Timed jobs go into each log before the fleet's rows, so the lists below run over 100000 + 200 =
// 100200 jobs.
constexpr int timed_jobs = 200;
constexpr int fleet_jobs = 100000;
// Radio ids repeat every 5000 jobs, which gives each radio 100000 / 5000 = 20 jobs.
constexpr int fleet_radios = 5000;
constexpr double radios_target_ms = 200;
constexpr int radios_runs = 5;

// The row a program would begin with. Apart from the time, each field is a constant.
JobStart a_start() {
  JobStart start;
  start.started_at = utc_time_text(std::chrono::system_clock::now());
  start.program = "writeradio";
  start.program_version = "benchmark";
  start.user = "tech";
  start.host = "bench";
  start.file_path = "/shop/plan.pers";
  // 64 characters, the length of a SHA-256 in hex. No file is read here, so the measured cost is
  // the log's own and holds no digest time.
  start.file_sha256_before = std::string(64, 'b');
  return start;
}

// Completes the row that a_start describes, as a load that went well, with its optional details
// filled in.
JobEnd an_end() {
  JobEnd end;
  end.finished_at = utc_time_text(std::chrono::system_clock::now());
  end.status = "ok";
  end.com_port = 1;
  end.device = "/dev/ttyUSB0";
  end.file_sha256_after = std::string(64, 'c');
  end.model = "16 Channel Radio";
  end.band = "UHF 440 - 470";
  // Lies outside the ids the fills use (53520000 to 53521387), so the timed jobs bring one more
  // radio into the log than fleet_radios.
  end.radio_id = "53523031";
  end.read_back = "same";
  end.image_sha256 = std::string(64, 'd');
  end.duration_ms = 29620;
  return end;
}

// Milliseconds per job: the log opened, the row begun and completed, as a program does.
double job_cost_ms(const LogLocation& where) {
  // One clock reading spans the whole loop and the total is divided by timed_jobs: 500 ms over 200
  // jobs would be 2.5 ms each.
  const auto started = std::chrono::steady_clock::now();
  for (int j = 0; j < timed_jobs; ++j) {
    // The JobLog lives for one pass of the loop, so each job pays again for opening its log, as a
    // separate run of a program would.
    JobLog job = JobLog::begin(where, a_start());
    if (!job.recording()) {
      std::fprintf(stderr, "fleet_benchmark: %s\n", job.take_problem().c_str());
      // A negative cost means the log could not be written; a real time is never below zero.
      return -1;
    }
    job.finish(an_end());
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
             .count() /
         timed_jobs;
}

// The median time of `radios` over a few runs, in milliseconds, and how many radios it gave.
double radios_ms(JobStore& store, std::size_t& radios_seen) {
  // Each run lists into a fresh vector, so no run gains from memory the one before it had already
  // reserved.
  std::vector<double> times;
  for (int run = 0; run < radios_runs; ++run) {
    std::vector<RadioSummary> radios;
    const auto started = std::chrono::steady_clock::now();
    // One failed listing ends the measurement with -1, which verdict and main's check both count
    // as a miss.
    if (!store.list_radios(radios).ok()) return -1;
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    radios_seen = radios.size();
  }
  std::sort(times.begin(), times.end());
  // With five runs this is index 2, the third fastest, so a single slow run, such as a first one
  // with cold caches, does not move the figure.
  return times[times.size() / 2];
}

// The target is a strict limit: 199.9 is "ok", 200 is "TOO SLOW", and so is the -1 of a listing
// that failed.
const char* verdict(double ms) {
  return ms >= 0 && ms < radios_target_ms ? "ok" : "TOO SLOW";
}

// Adds the fleet's rows through a connection of its own. It creates no table, so job_cost_ms must
// have run on this log first.
bool fill_sqlite(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK) return false;
  // The recursive query counts i from 1 to 100000, one row each. Starts lie 60 s apart and ends 30
  // s later, matching the 30000 ms duration. Every third job is a read without a read-back, and
  // every seventh failed and has no image digest. Ids count up from 53520000 in hex, so jobs 1 and
  // 5001 are both radio 53520001. As 5000 divides by 4, the digest i % 4 is the same for all of
  // one radio's good jobs.
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(fleet_jobs) +
      ") INSERT INTO jobs (started_at, finished_at, duration_ms, program, program_version, "
      "file_path, model, band, radio_id, status, exit_code, retries, read_back, image_sha256, "
      "job_uid) SELECT strftime('%Y-%m-%dT%H:%M:%S.000Z', 1767225600 + i * 60, 'unixepoch'), "
      "strftime('%Y-%m-%dT%H:%M:%S.000Z', 1767225630 + i * 60, 'unixepoch'), 30000, "
      "CASE WHEN i % 3 = 0 THEN 'readradio' ELSE 'writeradio' END, 'benchmark', "
      "'/shop/plan.pers', '16 Channel Radio', 'UHF 440 - 470', printf('%08X', 1397882880 + i % " +
      std::to_string(fleet_radios) +
      "), CASE WHEN i % 7 = 0 THEN 'radio_failed' ELSE 'ok' END, 0, 0, CASE WHEN i % 3 = 0 "
      "THEN NULL ELSE 'same' END, CASE WHEN i % 7 = 0 THEN NULL ELSE printf('%064d', i % 4) "
      "END, printf('%032x', i) FROM n";
  // A single INSERT is a single transaction in SQLite: there is one commit for all the rows, and a
  // failure leaves none of them behind.
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Builds the same fleet as fill_sqlite in PostgreSQL's own functions. Keep the two in step, or the
// two times no longer measure the same work.
bool fill_postgres(const std::string& connection) {
  // The connection is not tested here: when it failed, PQexec cannot succeed either, so the check
  // of the result below reports it. PQfinish is needed in both cases.
  PGconn* db = PQconnectdb(connection.c_str());
  // to_hex writes small letters, hence upper, to give the ids the form of '%08X'. ANALYZE gathers
  // the planner's statistics on the new rows, so the listing is not planned as if the table were
  // still nearly empty.
  const std::string sql =
      "INSERT INTO jobs (started_at, finished_at, duration_ms, program, program_version, "
      "file_path, model, band, radio_id, status, exit_code, retries, read_back, image_sha256, "
      "job_uid) SELECT to_timestamp(1767225600 + i * 60), to_timestamp(1767225630 + i * 60), "
      "30000, CASE WHEN i % 3 = 0 THEN 'readradio' ELSE 'writeradio' END, 'benchmark', "
      "'/shop/plan.pers', '16 Channel Radio', 'UHF 440 - 470', upper(to_hex(1397882880 + i % " +
      std::to_string(fleet_radios) +
      ")), CASE WHEN i % 7 = 0 THEN 'radio_failed' ELSE 'ok' END, 0, 0, CASE WHEN i % 3 = 0 "
      "THEN NULL ELSE 'same' END, CASE WHEN i % 7 = 0 THEN NULL ELSE lpad((i % 4)::text, 64, "
      "'0') END, lpad(to_hex(i), 32, '0') FROM generate_series(1, " +
      std::to_string(fleet_jobs) + ") AS i; ANALYZE jobs";
  // PQexec gives the result of the last command it ran and stops at the first that fails, so this
  // one status covers both the INSERT and the ANALYZE.
  PGresult* result = PQexec(db, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  // The message belongs to the connection, so it is printed before PQfinish frees it.
  if (!ok) std::fprintf(stderr, "fleet_benchmark: %s\n", PQerrorMessage(db));
  PQclear(result);
  PQfinish(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // All work happens in a subfolder of its own, because the folder is deleted whole, before and
  // after the run; the caller's other files stay out of it.
  const fs::path folder =
      fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path()) / "fleet_benchmark.tmp";
  std::error_code error;
  // Clears what an interrupted run left, whose rows would otherwise add to the counts.
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  int status = 0;

  // SQLite: the job's cost, then the fleet.
  const LogLocation file_log{LogLocation::Kind::named, folder / "shop.sqlite", {}};
  // Comes before the fill: the log starts out absent, and its jobs table has to exist for the
  // INSERT.
  const double sqlite_job = job_cost_ms(file_log);
  std::printf("Shop log, SQLite on %s: %.2f ms per job (%d jobs)\n", folder.string().c_str(),
              sqlite_job, timed_jobs);
  auto sqlite_store = open_store_to_read(file_log);
  if (!sqlite_store.store || !fill_sqlite(file_log.path)) {
    std::fprintf(stderr, "fleet_benchmark: cannot fill the SQLite log\n");
    return 1;
  }
  std::size_t seen = 0;
  const double sqlite_radios = radios_ms(*sqlite_store.store, seen);
  std::printf(
      "  radiolog radios on %d jobs: %zu radios in %.1f ms (median of %d; target under "
      "%.0f ms) %s\n",
      fleet_jobs + timed_jobs, seen, sqlite_radios, radios_runs, radios_target_ms,
      verdict(sqlite_radios));
  // A miss sets the exit code but does not end the run, so PostgreSQL is still measured.
  if (sqlite_radios < 0 || sqlite_radios >= radios_target_ms) status = 1;

  // PostgreSQL on loopback.
  std::string reason;
  auto server = testing::PostgresServer::start(reason);
  if (!server) {
    // A server that cannot start is reported with its reason and leaves the exit code as SQLite's
    // result set it.
    std::printf("Shop log, PostgreSQL: not measured (%s)\n", reason.c_str());
  } else {
    // The fill takes this same connection text, so its rows land in the database the timed jobs
    // used.
    const std::string connection = server->connection(server->create_database());
    const LogLocation server_log{
        LogLocation::Kind::server, folder / "spool.sqlite", {}, "postgresql:" + connection};
    const double postgres_job = job_cost_ms(server_log);
    std::printf("Shop log, PostgreSQL on loopback: %.2f ms per job (%d jobs, each connecting)\n",
                postgres_job, timed_jobs);
    auto postgres_store = open_store_to_read(server_log);
    if (!postgres_store.store || !fill_postgres(connection)) {
      std::fprintf(stderr, "fleet_benchmark: cannot fill the PostgreSQL log\n");
      return 1;
    }
    const double postgres_radios = radios_ms(*postgres_store.store, seen);
    std::printf(
        "  radiolog radios on %d jobs: %zu radios in %.1f ms (median of %d; target under "
        "%.0f ms) %s\n",
        fleet_jobs + timed_jobs, seen, postgres_radios, radios_runs, radios_target_ms,
        verdict(postgres_radios));
    if (postgres_radios < 0 || postgres_radios >= radios_target_ms) status = 1;
  }
  fs::remove_all(folder, error);
  return status;
}
