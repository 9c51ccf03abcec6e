// The fleet as radiolog writes it: one line per radio (radios), a radio's history (radio ID),
// and the radios as CSV or JSON Lines for the fleet's own records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shoplog/fleet.hpp"

namespace radioprog {

// radios: a header, then one line per radio (id, model, band, what it holds: file and digest,
// since when, by whom on which PC, checked), and under a radio that holds something else than its
// last load, that line.
std::string radio_table(const std::vector<RadioSummary>& radios);

// The radios as CSV (a header line, CR LF) and as JSON Lines.
std::string radios_csv(const std::vector<RadioSummary>& radios);
std::string radios_json(const std::vector<RadioSummary>& radios);

}  // namespace radioprog
