/*
 * Checks the exact text of each radiolog output: CSV quoting and records, JSON lines, the
 * identification, the table, the details and the day counts. Most tests start from finished_job,
 * an ended job full of awkward values, and set it against a job without an end. The expected
 * strings are written out by hand, so a change of spacing, field order or line ends shows up here.
 */
#include "radiolog/job_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace radioprog {
namespace {

// The values are picked to strain the writers: a path with a comma and quotes, a message of two
// lines, a model with a leading space and an identification whose first bytes are not printable.
LoggedJob finished_job() {
  LoggedJob job;
  job.id = 7;
  job.start.started_at = "2025-12-22T14:03:07.250Z";
  job.start.program = "writeradio";
  job.start.program_version = "1.0.0";
  job.start.file_path = "/shop/crew, \"north\".pers";
  JobEnd end;
  end.finished_at = "2025-12-22T14:03:19.000Z";
  end.status = "load_differs";
  end.exit_code = 5;
  end.message = "line one\nline two";
  end.model = " 16 Channel Radio";
  end.radio_id = "0102A1B2";
  end.read_back = "differs";
  end.first_difference = 64;
  end.duration_ms = 11750;
  job.end = end;
  return job;
}

TEST(RadiologCsv, FieldsQuotedWhereTheyNeedIt) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rlf", "\"cr\rlf\""},
      {" 16 Channel Radio", "\" 16 Channel Radio\""},  // a spreadsheet would drop the space
      {"Ölfeld.pers", "Ölfeld.pers"},
      // Cells a spreadsheet would take as a formula are kept as text.
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "\"'+1\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(RadiologCsv, ARecordPerJobInTheHeadersOrder) {
  // The first 34 characters reach to the end of "duration", so the test pins the order of the
  // first four columns and leaves the rest free.
  EXPECT_EQ(csv_header().substr(0, 34), "id,started_at,finished_at,duration");
  EXPECT_EQ(csv_header().substr(csv_header().size() - 2), "\r\n");
  const std::string record = csv_record(finished_job());
  // rfind from position 0 only matches at the start, so this tests a prefix. The six commas at its
  // end stand for five unknown fields after the program version.
  EXPECT_EQ(record.rfind("7,2025-12-22T14:03:07.250Z,2025-12-22T14:03:19.000Z,11750,writeradio,"
                         "1.0.0,,,,,,",
                         0),
            0u)
      << record;
  // The commas on both sides are part of the search, which proves that the quotes enclose the
  // whole field.
  EXPECT_NE(record.find(",\"/shop/crew, \"\"north\"\".pers\","), std::string::npos) << record;
  EXPECT_NE(record.find(",\"line one\nline two\","), std::string::npos) << record;
  EXPECT_EQ(record.substr(record.size() - 2), "\r\n");
  // As many fields as the header has, an unknown one empty.
  LoggedJob unfinished;
  unfinished.id = 8;
  unfinished.start.program = "readradio";
  const std::string empty = csv_record(unfinished);
  const std::string header = csv_header();
  // Counting commas counts fields only because no value of this job contains one; finished_job
  // would not do, as its path does.
  EXPECT_EQ(std::count(empty.begin(), empty.end(), ','),
            std::count(header.begin(), header.end(), ','));
  // No status was set: the result follows from the missing end.
  EXPECT_NE(empty.find(",unfinished,"), std::string::npos);
}

TEST(RadiologJson, OneObjectPerLineWithNullsAndNumbers) {
  const std::string line = json_line(finished_job());
  ASSERT_EQ(line.back(), '\n');
  // The first line feed is the last character, so the one inside the message must have been
  // escaped.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // The ordered type keeps the keys as they stand in the line; with the plain one, begin() would
  // give the first key by alphabet.
  const auto object = nlohmann::ordered_json::parse(line);
  EXPECT_EQ(object["id"], 7);
  EXPECT_EQ(object["exit_code"], 5);
  EXPECT_EQ(object["first_difference"], 64);
  EXPECT_EQ(object["message"], "line one\nline two");
  EXPECT_EQ(object["file_path"], "/shop/crew, \"north\".pers");
  EXPECT_TRUE(object["backup_path"].is_null());
  EXPECT_TRUE(object["differing_bytes"].is_null());
  EXPECT_EQ(object.begin().key(), "id");

  // A file name that is not UTF-8 does not stop the export.
  LoggedJob odd = finished_job();
  odd.start.file_path = "/shop/\xff\xfe.pers";
  const auto parsed = nlohmann::json::parse(json_line(odd));
  // Two bad bytes give two replacement characters, each EF BF BD in UTF-8.
  EXPECT_EQ(parsed["file_path"], "/shop/\xEF\xBF\xBD\xEF\xBF\xBD.pers");
}

TEST(RadiologText, TheRadiosIdentificationAsEveryProgramShowsIt) {
  // "5352303G" has the right length and fails on its last digit, while "SR01" and the spaced form
  // already fail on length.
  const struct {
    const char* logged;
    const char* shown;
  } cases[] = {
      {"53523031", "SR01 (53 52 30 31)"},
      {"0102A1B2", "01 02 A1 B2"},
      {"", ""},
      {"SR01", "SR01"},          // no hex: shown as the log holds it
      {"5352303G", "5352303G"},  // neither
      {"53 52 30 31", "53 52 30 31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logged_radio_id_text(c.logged), c.shown) << c.logged;
  }
}

TEST(RadiologText, TableDetailsAndDays) {
  LoggedJob unfinished;
  unfinished.id = 12;
  unfinished.start.started_at = "2025-12-23T08:00:00.000Z";
  unfinished.start.program = "readradio";
  unfinished.start.file_path = "/shop/b.pers";
  const std::string table = job_table({unfinished, finished_job()});
  // The 7 is right-aligned to the two characters of "ID" and "12". RESULT is 12 wide because of
  // load_differs, and the file column has no trailing spaces.
  EXPECT_EQ(table,
            "ID  STARTED (UTC)        PROGRAM     RESULT        RADIO        CHECK    FILE\n"
            "12  2025-12-23 08:00:00  readradio   unfinished    -            -        "
            "/shop/b.pers\n"
            " 7  2025-12-22 14:03:07  writeradio  load_differs  01 02 A1 B2  differs  "
            "/shop/crew, \"north\".pers\n");

  const std::string details = job_details(unfinished);
  // The value starts at column 20: the longest field name and two spaces.
  EXPECT_NE(details.find("status              unfinished\n"), std::string::npos) << details;
  EXPECT_NE(details.find("backup_path         -\n"), std::string::npos) << details;
  EXPECT_NE(details.find("has not ended"), std::string::npos);
  EXPECT_EQ(job_details(finished_job()).find("has not ended"), std::string::npos);
  EXPECT_NE(job_details(finished_job()).find("radio_id            01 02 A1 B2\n"),
            std::string::npos)
      << job_details(finished_job());

  // The last line adds up over the days: ok is 3 + 1 = 4, and the two results with one job each
  // follow by name.
  EXPECT_EQ(day_summary({{"2025-12-23", "ok", 3},
                         {"2025-12-23", "unfinished", 1},
                         {"2025-12-22", "radio_failed", 1},
                         {"2025-12-22", "ok", 1}}),
            "2025-12-23  4 jobs: 3 ok, 1 unfinished\n"
            "2025-12-22  2 jobs: 1 radio_failed, 1 ok\n"
            "all         6 jobs: 4 ok, 1 radio_failed, 1 unfinished\n");
  // Without any day the total line is still written, with no colon after it.
  EXPECT_EQ(day_summary({}), "all         0 jobs\n");
}

}  // namespace
}  // namespace radioprog
