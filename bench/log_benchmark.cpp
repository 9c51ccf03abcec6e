// The shop log's benchmark: what recording one job costs, as writeradio and readradio pay it,
// against the time of the job itself. Each job here does what a program's job does with the
// log: open it (and find it in write-ahead mode), digest the 3218-byte Personality file,
// begin the row, digest the file again and complete the row, every commit on the disk.
//
//   log_benchmark [FOLDER]     (the log is made in FOLDER, by default the current folder, so
//                              that it is on a real disk; it is removed at the end)
//
// Target: under 1 % of a 16-channel load's time. A 16-channel load's upload sends 1152
// characters at 1200 baud, 10 bits each (16 blocks, each "G120", a 4-digit address and 64 hex
// digits), and the check reads 1024 back: over 18 seconds; the figure below is set against the
// upload alone (9.6 s).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "shoplog/job_log.hpp"
#include "shoplog/sha256.hpp"

namespace {

using namespace radioprog;

constexpr int jobs = 200;
constexpr double upload_characters = 16 * (4 + 4 + 64);  // a 16-channel radio's 16 blocks
constexpr double upload_seconds = upload_characters * 10.0 / 1200.0;
constexpr double target = 0.01;

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path()) / "log_benchmark.tmp";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "log_benchmark: cannot make %s: %s\n", folder.string().c_str(),
                 error.message().c_str());
    return 1;
  }
  const fs::path personality = folder / "radio.pers";
  {
    std::FILE* file = std::fopen(personality.string().c_str(), "wb");
    if (file == nullptr) return 1;
    const std::vector<char> bytes(3218, '\x5a');
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  const LogLocation where{
      LogLocation::Kind::per_user, folder / "radioprog" / "shop.sqlite", {}, {}};

  const auto started = std::chrono::steady_clock::now();
  for (int j = 0; j < jobs; ++j) {
    JobStart start;
    start.started_at = utc_time_text(std::chrono::system_clock::now());
    start.program = "writeradio";
    start.program_version = "benchmark";
    start.user = "tech";
    start.host = "bench";
    start.file_path = personality.string();
    start.file_sha256_before = file_sha256_hex(personality);
    JobLog job = JobLog::begin(where, start);
    if (!job.recording()) {
      std::fprintf(stderr, "log_benchmark: %s\n", job.take_problem().c_str());
      return 1;
    }
    JobEnd end;
    end.finished_at = utc_time_text(std::chrono::system_clock::now());
    end.status = "ok";
    end.com_port = 1;
    end.device = "/dev/ttyUSB0";
    end.file_sha256_after = file_sha256_hex(personality);
    end.model = "16 Channel Radio";
    end.band = "UHF 440 - 470";
    end.radio_id = "53523031";
    end.read_back = "same";
    end.duration_ms = 17000;
    job.finish(end);
    if (const auto problem = job.take_problem(); !problem.empty()) {
      std::fprintf(stderr, "log_benchmark: %s\n", problem.c_str());
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  fs::remove_all(folder, error);

  const double per_job = seconds / jobs;
  const double share = per_job / upload_seconds;
  std::printf("Shop log: %d jobs recorded in %.3f s on %s\n", jobs, seconds,
              folder.parent_path().string().c_str());
  std::printf("  per job: %.2f ms (open, two file digests, begin, complete; commits on disk)\n",
              per_job * 1e3);
  std::printf(
      "  against a 16-channel load's upload alone (%.1f s): %.3f %% (target under %.0f %%)"
      " %s\n",
      upload_seconds, share * 100, target * 100, share < target ? "ok" : "TOO SLOW");
  return share < target ? 0 : 1;
}
