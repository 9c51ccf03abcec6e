/*
 * Runs JobLog against real SQLite files in a scratch folder, from begin() through finish() to the
 * problem it reports. The first test reads the row through a second connection while the job runs
 * and again after it ends, so it checks what is on disk and not what JobLog remembers. The second
 * begins jobs at places where no log can be kept and checks that finish() can still be called.
 */
#include "shoplog/job_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

class JobLogTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = scratch_.path(); }
  ScratchFolder scratch_{"job_log_test"};
  fs::path folder_;
};

JobStart a_start() {
  JobStart start;
  start.started_at = "2025-12-22T10:00:00.000Z";
  start.program = "writeradio";
  start.program_version = "1.0.0";
  return start;
}

JobEnd an_end() {
  JobEnd end;
  end.finished_at = "2025-12-22T10:00:05.000Z";
  end.status = "ok";
  return end;
}

TEST_F(JobLogTest, ARowBegunAndCompleted) {
  // The "data" folder does not exist yet. A per_user location may have its folders made, whereas a
  // named one may not, as the missing folder below shows.
  const LogLocation where{LogLocation::Kind::per_user, folder_ / "data" / "shop.sqlite", {}, {}};
  JobLog job = JobLog::begin(where, a_start());
  ASSERT_TRUE(job.recording()) << job.take_problem();
  // Taken before finish(), since the number holds while recording and finish() ends that.
  const auto id = job.job_id();
  // Seen as unfinished from another connection while the job runs.
  {
    auto other = ShopLog::open_existing(where.path);
    ASSERT_TRUE(other.result.ok());
    std::optional<LoggedJob> row;
    ASSERT_TRUE(other.log->find_job(id, row).ok());
    ASSERT_TRUE(row);
    EXPECT_EQ(job_result(*row), "unfinished");
  }
  job.finish(an_end());
  EXPECT_FALSE(job.recording());
  EXPECT_EQ(job.take_problem(), "");
  auto other = ShopLog::open_existing(where.path);
  std::optional<LoggedJob> row;
  ASSERT_TRUE(other.log->find_job(id, row).ok());
  ASSERT_TRUE(row);
  EXPECT_EQ(job_result(*row), "ok");
}

// A log that cannot be kept gives its reason once; the job itself is not stopped.
TEST_F(JobLogTest, ALogThatCannotBeKeptSaysWhyOnce) {
  const struct {
    const char* what;
    LogLocation where;
  } cases[] = {
      {"a folder", {LogLocation::Kind::named, folder_, {}, {}}},
      {"a missing folder", {LogLocation::Kind::named, folder_ / "no" / "shop.sqlite", {}, {}}},
      {"no place known",
       {LogLocation::Kind::unknown, {}, "no place for the shop log is known", {}}},
  };
  for (const auto& c : cases) {
    JobLog job = JobLog::begin(c.where, a_start());
    EXPECT_FALSE(job.recording()) << c.what;
    EXPECT_NE(job.take_problem(), "") << c.what;
    EXPECT_EQ(job.take_problem(), "") << c.what;
    job.finish(an_end());
    EXPECT_EQ(job.take_problem(), "") << c.what;
  }
  // A default location means that no record was asked for, so nothing is kept and there is no
  // problem to report either.
  JobLog none = JobLog::begin(LogLocation{}, a_start());
  EXPECT_FALSE(none.recording());
  EXPECT_EQ(none.take_problem(), "");
}

}  // namespace
}  // namespace radioprog
