/*
 * Converts radio identifications between 8 hex digits and the form people read, narrows a list of
 * radio summaries, and builds the SQL text that picks them. No log is opened and no state is kept
 * between calls: the functions work only on their arguments. Digests, models and bands are
 * compared exactly, while identifications are compared without regard to case.
 */
#include "shoplog/fleet.hpp"

#include <algorithm>
#include <cctype>

namespace radioprog {

namespace {

// The cast keeps a byte of 0x80 or more from reaching std::toupper as a negative number, which
// would be undefined.
std::string upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string radio_label(const std::string& radio_id_hex) {
  if (radio_id_hex.size() != 8) return radio_id_hex;
  std::string chars, bytes;
  bool printable = true;
  for (std::size_t i = 0; i < 8; i += 2) {
    const int value = std::stoi(radio_id_hex.substr(i, 2), nullptr, 16);
    // One byte outside 0x21-0x7E settles the whole label: 535230ff ends in 255, so only its bytes
    // are shown.
    printable = printable && value >= 0x21 && value <= 0x7E;
    chars += static_cast<char>(value);
    bytes += (i == 0 ? "" : " ") + upper(radio_id_hex.substr(i, 2));
  }
  return printable ? chars + " (" + bytes + ")" : bytes;
}

std::optional<std::string> radio_id_from_text(const std::string& input) {
  std::string text = input;
  // "SR01 (53 52 30 31)": the bytes in the brackets say it.
  if (const auto open = text.find('('); open != std::string::npos && text.back() == ')') {
    // Drops both brackets: in the example the bracket is at 5 of 18 characters, which leaves 18 -
    // 5 - 2 = 11, "53 52 30 31".
    text = text.substr(open + 1, text.size() - open - 2);
  }
  std::string hex;
  for (const char c : text) {
    if (c != ' ') hex += c;
  }
  if (hex.size() == 8 && std::all_of(hex.begin(), hex.end(), is_hex)) return upper(hex);
  // The length is that of the text with its spaces, so "SR 1" gets this far and is then refused
  // for its space (0x20).
  if (text.size() == 4) {
    std::string out;
    for (const char c : text) {
      const auto value = static_cast<unsigned char>(c);
      if (value < 0x21 || value > 0x7E) return std::nullopt;
      static constexpr char digits[] = "0123456789ABCDEF";
      out += digits[value >> 4];
      out += digits[value & 0xF];
    }
    return out;
  }
  return std::nullopt;
}

// A recorded read-back outranks the status: a job that ended "ok" with any read-back but "same"
// does not count. The status decides only when no read-back was recorded.
bool holding_was_checked(const LoggedJob& job) {
  if (!job.end) return false;
  if (!job.end->read_back.empty()) return job.end->read_back == "same";
  return job.end->status == "ok";
}

std::vector<RadioSummary> filter_radios(std::vector<RadioSummary> radios,
                                        const RadioFilter& filter) {
  const auto holding = [](const RadioSummary& radio) -> std::string {
    return radio.holds && radio.holds->end ? radio.holds->end->image_sha256 : std::string();
  };
  std::erase_if(radios, [&](const RadioSummary& radio) {
    if (!filter.radio_id.empty() && upper(radio.radio_id) != upper(filter.radio_id)) return true;
    if (!filter.holds_sha256.empty() && !filter.not_holding &&
        holding(radio) != filter.holds_sha256) {
      return true;
    }
    if (filter.not_holding) {
      if (radio.model != filter.model || radio.band != filter.band) return true;
      // A radio with no known holding has an empty digest here, which differs from the one asked
      // for, so it stays in the list.
      if (!filter.holds_sha256.empty() && holding(radio) == filter.holds_sha256) return true;
    }
    return false;
  });
  return radios;
}

// Both arguments are pasted in as SQL, so they must be expressions that fit the aliases of the
// outer query. The left joins keep a radio that has no holding or model job, with nulls in those
// columns; equal start times go to the higher id.
std::string radios_query(const std::string& job_columns_of_h, const std::string& last_seen_text) {
  // Each radio's holding job and model job are found through the index on (radio_id,
  // started_at): a few rows of each radio, not the whole log.
  return "WITH seen AS (SELECT radio_id, max(started_at) AS last_seen, count(*) AS jobs FROM jobs "
         "WHERE radio_id IS NOT NULL GROUP BY radio_id), "
         "picked AS (SELECT s.radio_id, s.last_seen, s.jobs, "
         "(SELECT h.id FROM jobs h WHERE h.radio_id = s.radio_id AND h.image_sha256 IS NOT NULL "
         "AND h.finished_at IS NOT NULL AND h.status = 'ok' ORDER BY h.started_at DESC, h.id "
         "DESC LIMIT 1) AS holding_id, "
         "(SELECT m.id FROM jobs m WHERE m.radio_id = s.radio_id AND m.model IS NOT NULL ORDER "
         "BY m.started_at DESC, m.id DESC LIMIT 1) AS model_id FROM seen s) "
         "SELECT p.radio_id, " +
         last_seen_text + ", p.jobs, m.model, m.band, p.holding_id, " + job_columns_of_h +
         " FROM picked p LEFT JOIN jobs h ON h.id = p.holding_id LEFT JOIN jobs m ON m.id = "
         "p.model_id ORDER BY p.last_seen DESC, p.radio_id";
}

}  // namespace radioprog
