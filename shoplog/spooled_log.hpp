// The shop log of a PC whose jobs go into a log shared by several PCs (PostgreSQL), with a spool
// on the PC: a job whose row cannot reach the server (the network down, the server stopped) is
// kept in an SQLite log on the PC, and the next job that reaches the server sends every spooled
// row first, once, oldest first (each row is known by its job_uid, made on the PC, so none is
// there twice). The job's begin fails only when neither the server nor the spool can be
// written. Nothing here prints: take_warning() says, once, that the spool was used and why.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shoplog/job_store.hpp"
#include "shoplog/postgres_log.hpp"
#include "shoplog/shop_log.hpp"

namespace radioprog {

// A spooled row that never ended (its program was killed) is sent after this long; one that
// ended is sent at the next chance.
inline constexpr std::chrono::hours unfinished_spool_age{24};

class SpooledLog : public JobStore {
 public:
  // `setting` names the server's database (is_postgres_log); `spool` is the SQLite file on this
  // PC, made with its folders when needed. Nothing is opened yet.
  SpooledLog(std::string setting, std::filesystem::path spool);

  LogResult begin_job(const JobStart& start, std::int64_t& id) override;
  LogResult finish_job(std::int64_t id, const JobEnd& end) override;
  // The questions go to the server alone (cannot_open when it cannot be reached).
  LogResult list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) override;
  LogResult find_job(std::int64_t id, std::optional<LoggedJob>& job) override;
  LogResult list_radios(std::vector<RadioSummary>& radios) override;
  LogResult count_by_day(const JobFilter& filter, std::vector<DayCount>& counts) override;
  std::string name() const override;

  // Connects to the server (again) and sends the spooled rows; false (take_warning() says
  // why) when the server cannot be reached or a row cannot be sent.
  bool send_spool();
  // How many rows the spool holds now (0 when there is no spool).
  std::int64_t spooled_rows();

  // Why the spool was used, the first time it is asked after it was; then empty.
  std::string take_warning() override;

 private:
  bool connect();
  std::optional<ShopLog>& spool_log();
  LogResult begin_in_spool(const JobStart& start, std::int64_t& id, const std::string& why);

  std::string setting_;
  std::filesystem::path spool_path_;
  std::optional<PostgresLog> server_;
  std::optional<ShopLog> spool_;
  std::string server_name_;
  std::string warning_;
  // Where the job begun last was written, and what it began with.
  enum class Where { nowhere, server, spool } where_ = Where::nowhere;
  JobStart started_;
};

// The spool beside a PC's own log: spool.sqlite in the folder of `shop_log_path`.
std::filesystem::path spool_path_beside(const std::filesystem::path& shop_log_path);

}  // namespace radioprog
