#include "shoplog/fleet.hpp"

#include "format/radio_id.hpp"

#include <algorithm>
#include <cctype>

namespace radioprog {

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string radio_label(const std::string& radio_id_hex) {
  const auto id = radio_id_hex.size() == 8 ? parse_radio_id(radio_id_hex) : std::nullopt;
  return id ? radio_id_text(*id) : radio_id_hex;
}

std::optional<std::string> radio_id_from_text(const std::string& text) {
  const auto id = parse_radio_id(text);
  if (!id) return std::nullopt;
  return radio_id_hex(*id);
}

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
      if (!filter.holds_sha256.empty() && holding(radio) == filter.holds_sha256) return true;
    }
    return false;
  });
  return radios;
}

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
