/*
 * Turns jobs from the shop log into text: CSV records, JSON lines, an aligned table, a listing of
 * one job's fields and counts per day. The CSV, JSON and detail writers walk the list that
 * job_fields returns, so its names and order set the columns and keys. An unknown value ends up as
 * an empty CSV field, a JSON null or a dash in the views for people. The writers keep no state and
 * return finished text, line ends included, for the caller to write.
 */
#include "radiolog/job_text.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "format/radio_id.hpp"

namespace radioprog {

namespace {

// A value that holds neither text nor a number is an unknown one and becomes empty text.
std::string field_text(const JobField& field) {
  if (const auto* text = std::get_if<std::string>(&field.value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&field.value)) return std::to_string(*number);
  return {};
}

std::string or_dash(const std::string& text) {
  return text.empty() ? "-" : text;
}

// The start as the table shows it: "2025-12-22 14:03:07".
std::string short_time(const std::string& utc) {
  // Cuts "2025-12-22T14:03:07.250Z" after the seconds, at 19 characters; the length test lets an
  // empty start through.
  std::string text = utc.substr(0, 19);
  if (text.size() > 10) text[10] = ' ';
  return text;
}

std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string counted(std::int64_t jobs,
                    const std::vector<std::pair<std::string, std::int64_t>>& by_result) {
  std::string line = std::to_string(jobs) + (jobs == 1 ? " job" : " jobs");
  if (!by_result.empty()) line += ':';
  bool first = true;
  for (const auto& [result, count] : by_result) {
    line += (first ? " " : ", ") + std::to_string(count) + " " + result;
    first = false;
  }
  return line;
}

}  // namespace

std::string csv_field(const std::string& text) {
  // A spreadsheet takes a cell that starts with one of these as a formula: a file name or a
  // radio's text made to look like one would run when the export is opened. Such a cell gets a
  // leading apostrophe, which a spreadsheet shows as text and does not keep.
  const bool formula_like =
      !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  const bool quoted = formula_like || text.find_first_of(",\"\r\n") != std::string::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) return text;
  // The apostrophe goes inside the quotes, so +1 becomes "'+1".
  std::string out = formula_like ? "\"'" : "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string csv_header() {
  std::string line;
  // A default job will do, as only the names are used. csv_record walks the same list, which keeps
  // header and records in step.
  for (const auto& field : job_fields(LoggedJob{})) {
    if (!line.empty()) line += ',';
    line += field.name;
  }
  return line + "\r\n";
}

std::string csv_record(const LoggedJob& job) {
  std::string line;
  // A flag marks the first field because its value may be empty; testing the line for emptiness
  // would then drop a comma.
  bool first = true;
  for (const auto& field : job_fields(job)) {
    if (!first) line += ',';
    first = false;
    line += csv_field(field_text(field));
  }
  return line + "\r\n";
}

std::string json_line(const LoggedJob& job) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& field : job_fields(job)) {
    if (const auto* text = std::get_if<std::string>(&field.value)) {
      object[field.name] = *text;
    } else if (const auto* number = std::get_if<std::int64_t>(&field.value)) {
      object[field.name] = *number;
    } else {
      object[field.name] = nullptr;
    }
  }
  // Indent -1 keeps the object on one line, and false leaves UTF-8 unescaped. Without the replace
  // handler dump throws on text that is not UTF-8, and one odd file name would end an export.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string logged_radio_id_text(const std::string& logged) {
  // The log keeps the bytes in hex: four characters there are no identification of ours.
  if (logged.size() != 8) return logged;
  const auto id = parse_radio_id(logged);
  return id ? radio_id_text(*id) : logged;
}

std::string job_table(const std::vector<LoggedJob>& jobs) {
  // The header is a row like the others, so no column gets narrower than its title and
  // rows.front() exists when there are no jobs.
  std::vector<std::vector<std::string>> rows{
      {"ID", "STARTED (UTC)", "PROGRAM", "RESULT", "RADIO", "CHECK", "FILE"}};
  for (const auto& job : jobs) {
    const JobEnd* end = job.end ? &*job.end : nullptr;
    rows.push_back({std::to_string(job.id), short_time(job.start.started_at), job.start.program,
                    job_result(job), or_dash(end ? logged_radio_id_text(end->radio_id) : ""),
                    or_dash(end ? end->read_back : ""), or_dash(job.start.file_path)});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i == 0) {
        // The number right-aligned.
        line += std::string(widths[0] - row[0].size(), ' ') + row[0];
      } else if (i + 1 == row.size()) {
        line += "  " + row[i];
      } else {
        line += "  " + padded(row[i], widths[i]);
      }
    }
    text += line + "\n";
  }
  return text;
}

std::string job_details(const LoggedJob& job) {
  const auto fields = job_fields(job);
  std::size_t width = 0;
  for (const auto& field : fields)
    width = std::max(width, std::string(field.name).size());
  std::string text;
  for (const auto& field : fields) {
    const std::string value = field_text(field);
    text +=
        padded(field.name, width + 2) +
        or_dash(std::string_view(field.name) == "radio_id" ? logged_radio_id_text(value) : value) +
        "\n";
  }
  if (!job.end) {
    text +=
        "\nThe job has not ended: it is still running, or it was killed or its PC lost\n"
        "power before it ended. What became of the file and the radio is not recorded.\n";
  }
  return text;
}

std::string day_summary(const std::vector<DayCount>& counts) {
  std::string text;
  std::map<std::string, std::int64_t> all;
  std::int64_t total = 0;
  // Takes one day per round: the inner loop moves i past the entries of that day, so the entries
  // of a day must stand together in counts. Days and results keep the order they come in.
  for (std::size_t i = 0; i < counts.size();) {
    const std::string& day = counts[i].day;
    std::vector<std::pair<std::string, std::int64_t>> by_result;
    std::int64_t jobs = 0;
    for (; i < counts.size() && counts[i].day == day; ++i) {
      by_result.emplace_back(counts[i].result, counts[i].jobs);
      jobs += counts[i].jobs;
      all[counts[i].result] += counts[i].jobs;
    }
    total += jobs;
    text += day + "  " + counted(jobs, by_result) + "\n";
  }
  std::vector<std::pair<std::string, std::int64_t>> by_result(all.begin(), all.end());
  // The map hands over the results by name and the sort is stable, so equal counts stay in name
  // order: ok 4, then radio_failed 1 before unfinished 1.
  std::stable_sort(by_result.begin(), by_result.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // 10 is the length of YYYY-MM-DD, which lines the total up with the days above it.
  text += padded("all", 10) + "  " + counted(total, by_result) + "\n";
  return text;
}

}  // namespace radioprog
