// The shop log's jobs as radiolog writes them: a table for list, every field for show, the
// days for stats, and a row of CSV (RFC 4180) or a line of JSON Lines for export.
#pragma once

#include <string>
#include <vector>

#include "shoplog/shop_log.hpp"

namespace radioprog {

// The header line of a CSV export: the field names, in the schema's order, ending in CR LF.
std::string csv_header();
// One job as a CSV record ending in CR LF: a field with a comma, a double quote, a line end or
// a space at either end is quoted (a quote doubled); an unknown field is empty.
std::string csv_record(const LoggedJob& job);
// One field of CSV, quoted where it needs it.
std::string csv_field(const std::string& text);

// One job as one JSON object on one line, ending in LF; an unknown field is null. Bytes that
// are not UTF-8 (a file name on Linux may have them) are written as U+FFFD.
std::string json_line(const LoggedJob& job);

// The radio's identification as the log keeps it ("53523031") in the form every program shows
// ("SR01 (53 52 30 31)"); anything that is no identification as it is.
std::string logged_radio_id_text(const std::string& logged);

// list: one line per job with a header: number, start, program, result, radio, read-back, file.
std::string job_table(const std::vector<LoggedJob>& jobs);

// show: every field of one job, one per line ("started_at          2025-12-22T..."), an unknown
// field as "-", the radio's identification as logged_radio_id_text shows it.
std::string job_details(const LoggedJob& job);

// stats: one line per day ("2025-12-22  5 jobs: 3 ok, 1 radio_failed, 1 unfinished"), the
// latest first, then the same for all the days together.
std::string day_summary(const std::vector<DayCount>& counts);

}  // namespace radioprog
