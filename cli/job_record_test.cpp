/*
 * Checks the records that job_start and job_end build, using made-up facts and settings in place
 * of a radio, a log or the real environment. Two tests are tables whose rows are run through one
 * loop; the third fills in the facts and looks at how each is turned into text. The file name is
 * empty throughout, so no digest is taken and no file is needed.
 */
#include "cli/job_record.hpp"

#include <gtest/gtest.h>

#include <map>

namespace radioprog {
namespace {

// Each way a job ends is recorded under its status's name, with the exit code and the line the
// technician saw, and the read-back's verdict as the load left it.
TEST(JobRecord, TheEndOfEachKindOfJob) {
  const ImageDifference same{};
  // The count of differing bytes comes first, then the offset of the first one, as the
  // expectations of 32 and 64 below show.
  const ImageDifference differs{32, 64};
  // The first column only labels a failure. The columns from `status` on are what the record must
  // hold, and the ones before it are what goes in. "--no-verify" and "check failed" both have a
  // load sent and no comparison, so both expect "not checked", though one job went well and the
  // other did not.
  const struct {
    const char* what;
    RunResult result;
    RunEnd end;
    bool load_sent;
    std::optional<ImageDifference> read_back;
    const char* status;
    int exit_code;
    const char* read_back_text;
    std::optional<std::int64_t> first_difference;
  } cases[] = {
      {"checked", {}, {0, ""}, true, same, "ok", 0, "same", std::nullopt},
      {"--no-verify", {}, {0, ""}, true, std::nullopt, "ok", 0, "not checked", std::nullopt},
      {"a read", {}, {0, ""}, false, std::nullopt, "ok", 0, "", std::nullopt},
      {"differs",
       {RunStatus::load_differs, "m"},
       {5, "writeradio: m"},
       true,
       differs,
       "load_differs",
       5,
       "differs",
       64},
      {"silent",
       {RunStatus::radio_failed, "m"},
       {2, "writeradio: m"},
       false,
       std::nullopt,
       "radio_failed",
       2,
       "",
       std::nullopt},
      {"check failed",
       {RunStatus::radio_failed, "m"},
       {2, "writeradio: m"},
       true,
       std::nullopt,
       "radio_failed",
       2,
       "not checked",
       std::nullopt},
      {"interrupted",
       {RunStatus::interrupted, "m"},
       {143, "writeradio: interrupted by SIGTERM m"},
       false,
       std::nullopt,
       "interrupted",
       143,
       "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    JobFacts facts;
    facts.load_sent = c.load_sent;
    facts.read_back = c.read_back;
    const JobEnd end = job_end(facts, c.result, c.end, "", std::chrono::milliseconds(1500));
    EXPECT_EQ(end.status, c.status) << c.what;
    EXPECT_EQ(end.exit_code, c.exit_code) << c.what;
    // The rows that went well have an empty line, so one comparison covers both the message that
    // is copied and the one left out.
    EXPECT_EQ(end.message, c.end.line) << c.what;
    EXPECT_EQ(end.read_back, c.read_back_text) << c.what;
    EXPECT_EQ(end.first_difference, c.first_difference) << c.what;
    // The table has one kind of difference, so the count is 32 exactly where an offset is expected
    // and is otherwise unset.
    EXPECT_EQ(end.differing_bytes,
              c.first_difference ? std::optional<std::int64_t>(32) : std::nullopt)
        << c.what;
    EXPECT_EQ(end.duration_ms, 1500) << c.what;
    EXPECT_FALSE(end.file_sha256_after) << c.what;
  }
}

TEST(JobRecord, WhatTheJobFoundOut) {
  JobFacts facts;
  facts.com_port = 3;
  facts.device = "/dev/ttyUSB0";
  facts.model_index = 1;
  facts.band_index = 3;
  // The bytes below 0x10 show that the leading zeros are kept.
  facts.radio_id = RadioId{0x01, 0x02, 0xA1, 0x0B};
  facts.retries = 2;
  // An empty result counts as a job that went well, and the facts are recorded all the same.
  const JobEnd end = job_end(facts, {}, {}, "", {});
  EXPECT_EQ(end.com_port, 3);
  EXPECT_EQ(end.device, "/dev/ttyUSB0");
  // The name is expected without leading spaces, which job_end trims off.
  EXPECT_EQ(end.model, "16 Channel Radio");
  EXPECT_EQ(end.band, "UHF 440 - 470");
  EXPECT_EQ(end.radio_id, "0102A10B");
  EXPECT_EQ(end.retries, 2);
  EXPECT_EQ(end.backup_path, "");
}

TEST(JobRecord, TheUserFromTheFirstSettingThatNamesOne) {
  // The rows cover the order of the three names, an empty value that is passed over, a name found
  // only at the last try, and no name at all.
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
    // Gives null for a setting that is absent but a pointer to "" for one that is empty, so both
    // ways of having no user are tried. The pointers lead into the row's own map, which outlives
    // the call.
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = c.settings.find(name);
      return found == c.settings.end() ? nullptr : found->second.c_str();
    };
    const JobStart start = job_start("readradio", "", lookup);
    EXPECT_EQ(start.user, c.user);
    EXPECT_EQ(start.program, "readradio");
    EXPECT_EQ(start.file_path, "");
    EXPECT_FALSE(start.file_sha256_before);
  }
}

}  // namespace
}  // namespace radioprog
