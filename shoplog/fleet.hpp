// The fleet as the shop log knows it: one summary per radio id ever seen, and what each radio
// holds (the Radio image's digest of its last checked load, or of its last read), so that a shop
// can ask which radios hold a channel plan and which still hold last year's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shoplog/shop_log.hpp"

namespace radioprog {

// A radio's identification as the log keeps it (8 hex digits) as people read it: its characters
// when all four are printable, then its bytes: "SR01 (53 52 30 31)"; the bytes alone otherwise.
std::string radio_label(const std::string& radio_id_hex);

// An identification as a technician writes it: "SR01", "53523031", "53 52 30 31" or
// "SR01 (53 52 30 31)"; the log's 8 hex digits, or nothing when it is none of these.
std::optional<std::string> radio_id_from_text(const std::string& text);

struct RadioSummary {
  std::string radio_id;   // as the log keeps it: 8 hex digits
  std::string last_seen;  // the start of its latest job (utc_time_text)
  std::string model;      // of its latest job that knew them; empty when none did
  std::string band;
  // The job that says what it holds now: its latest load that was checked, or read that checked
  // out, with the image's digest. Nothing when no such job is in the log.
  std::optional<LoggedJob> holds;
  std::int64_t jobs = 0;  // how many jobs of the log name it
};

// Whether the job that says what a radio holds was checked: a load whose read-back was the
// same, or a read (whose image checked out, or it would not say what the radio holds).
bool holding_was_checked(const LoggedJob& job);

struct RadioFilter {
  std::string radio_id{};      // one radio (case does not count); empty for all
  std::string holds_sha256{};  // the radios whose last known image has this digest
  // With `not_holding`: the radios of `model` and `band` whose last known image is another
  // (or not known) -- "which radios still hold last year's plan".
  bool not_holding = false;
  std::string model{};
  std::string band{};
};

// The summaries that pass `filter`, in their order (the latest seen first).
std::vector<RadioSummary> filter_radios(std::vector<RadioSummary> radios,
                                        const RadioFilter& filter);

// The SQL that picks, per radio, its latest job, its holding job and its latest job that knew the
// model and band; `time` turns a start column into the log's time text. Shared by both stores.
std::string radios_query(const std::string& job_columns_of_h, const std::string& last_seen_text);

}  // namespace radioprog
