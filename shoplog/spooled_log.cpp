/*
 * Writes each job's begin and end to the PostgreSQL log, or to a local SQLite spool when the
 * server fails. begin_job calls send_spool, which connects and sends the waiting rows, and then
 * writes the new row to the server; a failure on that path leads to begin_in_spool. where_ keeps
 * which store took the row, and finish_job follows it, so a job's begin must come before its end.
 * Both stores open on first need, and warning_ gathers the reasons until take_warning hands them
 * over.
 */
#include "shoplog/spooled_log.hpp"

#include <algorithm>
#include <chrono>

#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// Gives midnight UTC of the day in the text. Text that is too short or rejected gives the 1970
// epoch, so an unfinished row with such a start counts as long past 24 hours and is sent.
std::chrono::system_clock::time_point time_of(const std::string& text) {
  // "2027-01-04T09:15:02.125Z": the day is enough to tell a row a day old.
  if (text.size() < 10) return {};
  const auto bound = log_time_bound(text.substr(0, 10));
  if (!bound) return {};
  const int year = std::stoi(text.substr(0, 4));
  const unsigned month = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  const unsigned day = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
  return std::chrono::sys_days{std::chrono::year{year} / month / day};
}

}  // namespace

std::filesystem::path spool_path_beside(const std::filesystem::path& shop_log_path) {
  return shop_log_path.parent_path() / "spool.sqlite";
}

SpooledLog::SpooledLog(std::string setting, std::filesystem::path spool)
    : setting_(std::move(setting)), spool_path_(std::move(spool)) {}

std::string SpooledLog::name() const {
  return server_ ? server_->name() : server_name_.empty() ? "the shared shop log" : server_name_;
}

// A server_ that is held counts as connected, without a probe. A dead connection shows when a call
// fails: send_spool, begin_job and finish_job then reset server_, so that the next connect opens a
// new one.
bool SpooledLog::connect() {
  if (server_) return true;
  auto opened = PostgresLog::open(setting_);
  if (!opened.result.ok()) {
    warning_ = opened.result.message;
    return false;
  }
  server_ = std::move(opened.log);
  server_name_ = server_->name();
  return true;
}

std::optional<ShopLog>& SpooledLog::spool_log() {
  if (!spool_) {
    auto opened = ShopLog::open(spool_path_, true);
    if (opened.result.ok()) {
      spool_ = std::move(opened.log);
    } else {
      // Added after the text already there, so the reason the server failed is kept beside the
      // spool's own.
      warning_ += (warning_.empty() ? "" : "; ") + opened.result.message;
    }
  }
  return spool_;
}

bool SpooledLog::send_spool() {
  if (!connect()) return false;
  std::error_code error;
  // Looking for the file first keeps a PC that never spooled from getting an empty spool made just
  // to be read.
  if (!spool_ && !std::filesystem::exists(spool_path_, error)) return true;  // nothing spooled
  auto& spool = spool_log();
  if (!spool) return false;
  std::vector<LoggedJob> rows;
  if (!spool->list_jobs({}, rows).ok()) return false;
  std::reverse(rows.begin(), rows.end());  // the oldest first
  const auto now = std::chrono::system_clock::now();
  // The loop stops at the first failure, which keeps the order: with rows 1, 2 and 3, a failure at
  // 2 leaves 2 and 3 for the next call, and 1 is already gone.
  for (const auto& row : rows) {
    // A job of this PC still running keeps its row here until it ends.
    if (!row.end && now - time_of(row.start.started_at) < unfinished_spool_age) continue;
    if (const auto sent = server_->send_spooled_job(row); !sent.ok()) {
      warning_ = sent.message;
      server_.reset();  // reconnect next time
      return false;
    }
    if (const auto removed = spool->remove_job(row.id); !removed.ok()) {
      // Sent, and still here: it is sent again next time, and the server keeps it once.
      warning_ = removed.message;
      return false;
    }
  }
  return true;
}

// Counts unfinished rows too, and gives 0 also when the spool cannot be opened or listed.
std::int64_t SpooledLog::spooled_rows() {
  std::error_code error;
  if (!spool_ && !std::filesystem::exists(spool_path_, error)) return 0;
  auto& spool = spool_log();
  std::vector<LoggedJob> rows;
  if (!spool || !spool->list_jobs({}, rows).ok()) return 0;
  return static_cast<std::int64_t>(rows.size());
}

LogResult SpooledLog::begin_in_spool(const JobStart& start, std::int64_t& id,
                                     const std::string& why) {
  auto& spool = spool_log();
  if (!spool) {
    where_ = Where::nowhere;
    return {LogStatus::cannot_write, warning_};
  }
  if (const auto begun = spool->begin_job(start, id); !begun.ok()) {
    where_ = Where::nowhere;
    return {LogStatus::cannot_write, why + "; " + begun.message};
  }
  where_ = Where::spool;
  // The right side is built whole before the assignment; begin_job passes warning_ itself as
  // `why`.
  warning_ = why + "; the job is recorded on this PC (" + path_to_utf8(spool_path_) +
             ") and sent to the shared log once it can be reached";
  return {};
}

LogResult SpooledLog::begin_job(const JobStart& start, std::int64_t& id) {
  started_ = start;
  // The uid is fixed before either store is tried, so a row begun on the server and later spooled
  // by finish_job carries the same one.
  if (started_.job_uid.empty()) started_.job_uid = new_job_uid();
  warning_.clear();
  if (send_spool()) {
    if (const auto begun = server_->begin_job(started_, id); begun.ok()) {
      where_ = Where::server;
      return {};
    } else {
      warning_ = begun.message;
      server_.reset();
    }
  }
  return begin_in_spool(started_, id, warning_);
}

LogResult SpooledLog::finish_job(std::int64_t id, const JobEnd& end) {
  switch (where_) {
    case Where::nowhere:
      return {LogStatus::cannot_write, "no job was begun in " + name()};
    case Where::spool: {
      auto& spool = spool_log();
      if (!spool) return {LogStatus::cannot_write, warning_};
      return spool->finish_job(id, end);
    }
    case Where::server:
      break;
  }
  if (const auto finished = server_->finish_job(id, end); finished.ok()) return {};
  // Begun on the server, ended without it: the whole row goes into the spool, and when it is
  // sent it completes the server's row of the same job_uid.
  const std::string why = server_->name() + " could not be reached at the end of the job";
  // Reset only after `why` has taken the server's name.
  server_.reset();
  // Ids belong to one store: the server's `id` means nothing in the spool, so the spooled row gets
  // its own.
  std::int64_t spooled = 0;
  if (const auto begun = begin_in_spool(started_, spooled, why); !begun.ok()) return begun;
  return spool_->finish_job(spooled, end);
}

LogResult SpooledLog::list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) {
  // The warning moves into the result, so a later take_warning does not give it again.
  if (!connect()) return {LogStatus::cannot_open, take_warning()};
  return server_->list_jobs(filter, jobs);
}

LogResult SpooledLog::find_job(std::int64_t id, std::optional<LoggedJob>& job) {
  if (!connect()) return {LogStatus::cannot_open, take_warning()};
  return server_->find_job(id, job);
}

LogResult SpooledLog::list_radios(std::vector<RadioSummary>& radios) {
  if (!connect()) return {LogStatus::cannot_open, take_warning()};
  return server_->list_radios(radios);
}

LogResult SpooledLog::count_by_day(const JobFilter& filter, std::vector<DayCount>& counts) {
  if (!connect()) return {LogStatus::cannot_open, take_warning()};
  return server_->count_by_day(filter, counts);
}

std::string SpooledLog::take_warning() {
  std::string warning;
  warning.swap(warning_);
  return warning;
}

}  // namespace radioprog
