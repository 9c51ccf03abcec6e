/*
 * Checks the three writers against fixed radios, comparing whole lines so that column widths,
 * field order and quoting are covered along with the values. The radio helper builds each summary
 * in memory, so no log or device is needed.
 */
#include "radiolog/fleet_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace radioprog {
namespace {

// Builds a summary whose id, file and drift vary while the rest is fixed. A null file leaves holds
// unset, which gives the unknown radio; drift is then unused, but must still not be null when a
// file is given.
RadioSummary radio(const char* id, const char* file, const char* drift) {
  RadioSummary summary;
  summary.radio_id = id;
  summary.last_seen = "2027-01-04T09:15:02.125Z";
  summary.model = "16 Channel Radio";
  summary.band = "UHF 440 - 470";
  summary.jobs = 2;
  if (file != nullptr) {
    LoggedJob job;
    job.id = 7;
    job.start.program = "writeradio";
    job.start.file_path = file;
    job.start.user = "tech";
    job.start.host = "bench1";
    JobEnd end;
    end.status = "ok";
    end.read_back = "same";
    end.finished_at = "2027-01-04T09:15:31.745Z";
    end.image_sha256 = std::string(64, 'a');
    end.drift = drift;
    job.end = end;
    summary.holds = job;
  }
  return summary;
}

TEST(RadioTable, AHoldingRadioAnUnknownOneAndDrift) {
  const std::string table = radio_table({radio("53523031", "/shop/crew.pers",
                                               "holds something else than its load of "
                                               "2027-01-01: 3 channels differ"),
                                         radio("53523032", nullptr, "")});
  // The spacing is part of the check: the 18 characters of the label are padded to 20, and the 11
  // of "tech@bench1" to 16. The drift line must follow its radio directly.
  EXPECT_NE(
      table.find("SR01 (53 52 30 31)  16 Channel Radio  UHF 440 - 470  2027-01-04 09:15:02  "
                 "aaaaaaaaaaaa  2027-01-04 09:15:31  tech@bench1     yes     /shop/crew.pers\n"
                 "    holds something else than its load of 2027-01-01: 3 channels differ\n"),
      std::string::npos)
      << table;
  EXPECT_NE(table.find("SR02 (53 52 30 32)  16 Channel Radio  UHF 440 - 470  2027-01-04 09:15:02  "
                       "nothing known\n"),
            std::string::npos)
      << table;

  // The comma in the path forces quotes around that field alone. The empty drift shows as two
  // commas in a row before job 7.
  const std::string csv = radios_csv({radio("53523031", "/shop/a,b.pers", "")});
  EXPECT_NE(csv.find("53523031,SR01 (53 52 30 31),16 Channel Radio,UHF 440 - 470,"
                     "2027-01-04T09:15:02.125Z,2," +
                     std::string(64, 'a') +
                     ",\"/shop/a,b.pers\",2027-01-04T09:15:31.745Z,tech@bench1,yes,,7\r\n"),
            std::string::npos)
      << csv;
  // One radio gives one line, so the whole output parses as a single JSON document; with two
  // radios this parse would throw.
  const auto json = nlohmann::json::parse(radios_json({radio("53523032", nullptr, "")}));
  EXPECT_EQ(json["radio"], "SR02 (53 52 30 32)");
  EXPECT_TRUE(json["holds"].is_null());
}

}  // namespace
}  // namespace radioprog
