#include "cli/shop_log_recorder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// Each way a job ends is recorded under its status's name, with its exit code and line, and
// the read-back's verdict as the load left it.
TEST(ShopLogRecorder, TheEndOfEachKindOfJob) {
  const struct {
    const char* what;
    JobStatus status;
    int exit_code;
    bool upload_started;
    std::optional<ReadBackStatus> read_back;
    ImageDifference difference;
    const char* status_name;
    const char* read_back_text;
    std::optional<std::int64_t> first_difference;
  } cases[] = {
      {"checked", JobStatus::ok, 0, true, ReadBackStatus::same, {}, "ok", "same", std::nullopt},
      {"--no-verify", JobStatus::ok, 0, true, std::nullopt, {}, "ok", "not checked", std::nullopt},
      {"a read", JobStatus::ok, 0, false, std::nullopt, {}, "ok", "", std::nullopt},
      {"differs",
       JobStatus::load_differs,
       5,
       true,
       ReadBackStatus::differs,
       {32, 64},
       "load_differs",
       "differs",
       64},
      {"silent before the upload",
       JobStatus::radio_failed,
       2,
       false,
       std::nullopt,
       {},
       "radio_failed",
       "",
       std::nullopt},
      {"the check failed",
       JobStatus::radio_failed,
       2,
       true,
       ReadBackStatus::link_failed,
       {},
       "radio_failed",
       "not checked",
       std::nullopt},
      {"interrupted",
       JobStatus::interrupted,
       143,
       false,
       std::nullopt,
       {},
       "interrupted",
       "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    JobRecord record;
    record.result = {c.status, "what happened"};
    record.exit_code = c.exit_code;
    record.upload_started = c.upload_started;
    record.read_back = c.read_back;
    record.difference = c.difference;
    const JobEnd end = job_end(record, std::chrono::milliseconds(1500));
    EXPECT_EQ(end.status, c.status_name) << c.what;
    EXPECT_EQ(end.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(end.message, "what happened") << c.what;
    EXPECT_EQ(end.read_back, c.read_back_text) << c.what;
    EXPECT_EQ(end.first_difference, c.first_difference) << c.what;
    EXPECT_EQ(end.differing_bytes,
              c.first_difference ? std::optional<std::int64_t>(32) : std::nullopt)
        << c.what;
    EXPECT_EQ(end.duration_ms, 1500) << c.what;
  }
}

TEST(ShopLogRecorder, WhatTheJobFoundOut) {
  JobRecord record;
  record.port_number = 3;
  record.device = "/dev/ttyUSB0";
  record.model_index = 1;
  record.band_index = 3;
  record.radio_id = RadioId{0x01, 0x02, 0xA1, 0x0B};
  record.retries = 2;
  const JobEnd end = job_end(record, {});
  EXPECT_EQ(end.com_port, 3);
  EXPECT_EQ(end.device, "/dev/ttyUSB0");
  EXPECT_EQ(end.model, "16 Channel Radio");
  EXPECT_EQ(end.band, "UHF 440 - 470");
  EXPECT_EQ(end.radio_id, "0102A10B");
  EXPECT_EQ(end.retries, 2);
  EXPECT_EQ(end.backup_path, "");
  EXPECT_FALSE(end.file_sha256_after);
}

TEST(ShopLogRecorder, TheUserFromTheFirstSettingThatNamesOne) {
  const struct {
    std::map<std::string, std::string> settings;
    const char* user;
  } cases[] = {
      {{{"USER", "ann"}, {"LOGNAME", "bob"}, {"USERNAME", "cy"}}, "ann"},
      {{{"USER", ""}, {"LOGNAME", "bob"}}, "bob"},
      {{{"USERNAME", "cy"}}, "cy"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = c.settings.find(name);
      return found == c.settings.end() ? nullptr : found->second.c_str();
    };
    const JobStart start = job_start("readradio", JobRecord{}, lookup);
    EXPECT_EQ(start.user, c.user);
    EXPECT_EQ(start.program, "readradio");
    EXPECT_EQ(start.file_path, "");
    EXPECT_FALSE(start.file_sha256_before);
    EXPECT_FALSE(start.bench_radio) << "a single job";
  }
}

TEST(ShopLogRecorder, ABenchRadiosRowHasItsNumberInTheRun) {
  JobRecord record;
  record.bench_radio = 7;
  const JobStart start = job_start("writeradio", record, [](const char*) { return nullptr; });
  EXPECT_EQ(start.bench_radio, 7);
}

// As the engine calls it: the row begun when the job starts, completed when it ends; a log
// that cannot be opened is said once and records nothing.
TEST(ShopLogRecorder, BeginsAndCompletesTheRow) {
  const ScratchFolder scratch("shop_log_recorder_test");
  const fs::path folder = scratch.path();
  const fs::path log = folder / "shop.sqlite";
  ShopLogRecorder recorder("writeradio", {LogLocation::Kind::named, log, {}}, {});
  ASSERT_TRUE(recorder.open()) << recorder.take_problem();
  JobRecord record;
  record.file = (folder / "a.pers").string();
  recorder.job_started(record);
  {
    auto opened = ShopLog::open_existing(log);
    ASSERT_TRUE(opened.result.ok());
    std::vector<LoggedJob> jobs;
    ASSERT_TRUE(opened.log->list_jobs({}, jobs).ok());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(job_result(jobs[0]), "unfinished");
  }
  record.result = {JobStatus::radio_failed, "silent"};
  record.exit_code = 2;
  recorder.job_ended(record);
  EXPECT_EQ(recorder.take_problem(), "");
  {
    auto opened = ShopLog::open_existing(log);
    std::vector<LoggedJob> jobs;
    ASSERT_TRUE(opened.log->list_jobs({}, jobs).ok());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(job_result(jobs[0]), "radio_failed");
    EXPECT_EQ(jobs[0].start.program, "writeradio");
  }

  ShopLogRecorder nowhere("readradio", {LogLocation::Kind::named, folder / "no" / "x", {}}, {});
  EXPECT_FALSE(nowhere.open());
  EXPECT_NE(nowhere.take_problem(), "");
  nowhere.job_started(record);
  nowhere.job_ended(record);
  EXPECT_EQ(nowhere.take_problem(), "");
  std::error_code error;
  fs::remove_all(folder, error);
}

}  // namespace
}  // namespace radioprog
