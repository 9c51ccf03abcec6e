/*
 * Turns radio summaries into three kinds of text: an aligned table, CSV and JSON Lines. Each
 * writer loops over the radios in the order given and passes each one through holding_of, which
 * flattens the optional job into plain strings, so the writers need not test the optionals
 * themselves. The table shortens times and digests for reading, while CSV and JSON carry them in
 * full. Nothing is shared between calls; the text is built in memory and returned.
 */
#include "radiolog/fleet_text.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "radiolog/job_text.hpp"

namespace radioprog {

namespace {

// Only ever adds spaces: a text of width or more characters comes back whole. The comparison comes
// before the subtraction because sizes are unsigned and a negative difference would wrap to a huge
// count.
std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Cuts fraction and zone: "2027-01-04T09:15:02.125Z" becomes "2027-01-04 09:15:02". The size check
// lets an empty or short text through without writing past its end.
std::string short_time(const std::string& utc) {
  std::string text = utc.substr(0, 19);
  if (text.size() > 10) text[10] = ' ';
  return text;
}

// What a radio holds, ready to print. An empty sha256 is what the table and JSON take as nothing
// known.
struct Holding {
  std::string file, sha256, since, by, checked, drift, program;
  // 0 stands for no job; the CSV then leaves the field empty.
  std::int64_t job = 0;
};

Holding holding_of(const RadioSummary& radio) {
  Holding h;
  // A job without an end has no digest or finish time to report, so it counts as no holding.
  if (!radio.holds || !radio.holds->end) return h;
  const LoggedJob& job = *radio.holds;
  h.file = job.start.file_path;
  h.sha256 = job.end->image_sha256;
  h.since = job.end->finished_at;
  h.by = job.start.user.empty() ? job.start.host : job.start.user + "@" + job.start.host;
  h.checked = holding_was_checked(job) ? "yes" : "no";
  h.drift = job.end->drift;
  h.program = job.start.program;
  h.job = job.id;
  return h;
}

}  // namespace

std::string radio_table(const std::vector<RadioSummary>& radios) {
  std::string out = padded("RADIO", 20) + padded("MODEL", 18) + padded("BAND", 15) +
                    padded("SEEN", 21) + padded("HOLDS", 14) + padded("SINCE", 21) +
                    padded("BY", 16) + padded("CHECKED", 8) + "FILE\n";
  for (const auto& radio : radios) {
    const Holding h = holding_of(radio);
    out += padded(radio_label(radio.radio_id), 20) +
           padded(radio.model.empty() ? "-" : radio.model, 18) +
           padded(radio.band.empty() ? "-" : radio.band, 15) +
           padded(short_time(radio.last_seen), 21);
    if (h.sha256.empty()) {
      out += "nothing known\n";
      continue;
    }
    out += padded(h.sha256.substr(0, 12), 14) + padded(short_time(h.since), 21) +
           padded(h.by.empty() ? "-" : h.by, 16) + padded(h.checked, 8) +
           (h.file.empty() ? std::string("-") : h.file) + "\n";
    // The drift goes on an indented line of its own, since it is a sentence too long for a column.
    if (!h.drift.empty()) out += "    " + h.drift + "\n";
  }
  return out;
}

std::string radios_csv(const std::vector<RadioSummary>& radios) {
  std::string out =
      "radio_id,radio,model,band,last_seen,jobs,holds_sha256,holds_file,since,by,checked,"
      "drift,job\r\n";
  for (const auto& radio : radios) {
    const Holding h = holding_of(radio);
    // The order must match the header line above, name for name.
    const std::string fields[] = {radio.radio_id,
                                  radio_label(radio.radio_id),
                                  radio.model,
                                  radio.band,
                                  radio.last_seen,
                                  std::to_string(radio.jobs),
                                  h.sha256,
                                  h.file,
                                  h.since,
                                  h.by,
                                  h.checked,
                                  h.drift,
                                  h.job == 0 ? std::string() : std::to_string(h.job)};
    bool first = true;
    for (const auto& field : fields) {
      out += (first ? "" : ",") + csv_field(field);
      first = false;
    }
    out += "\r\n";
  }
  return out;
}

std::string radios_json(const std::vector<RadioSummary>& radios) {
  std::string out;
  for (const auto& radio : radios) {
    const Holding h = holding_of(radio);
    nlohmann::json line = {{"radio_id", radio.radio_id},   {"radio", radio_label(radio.radio_id)},
                           {"model", radio.model},         {"band", radio.band},
                           {"last_seen", radio.last_seen}, {"jobs", radio.jobs}};
    // A null here, rather than an object of empty strings, lets a reader tell an unknown holding
    // with one test.
    if (h.sha256.empty()) {
      line["holds"] = nullptr;
    } else {
      line["holds"] = {{"sha256", h.sha256},
                       {"file", h.file},
                       {"since", h.since},
                       {"by", h.by},
                       {"checked", h.checked == "yes"},
                       {"drift", h.drift.empty() ? nlohmann::json() : nlohmann::json(h.drift)},
                       {"job", h.job},
                       {"program", h.program}};
    }
    // Indent -1 keeps each object on one line, as JSON Lines needs. With replace, bytes that are
    // not valid UTF-8, say in a file path, become U+FFFD; the default handler would throw and lose
    // the whole output.
    out += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  return out;
}

}  // namespace radioprog
