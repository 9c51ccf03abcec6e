#include "cli/progress_display.hpp"

#include <algorithm>

namespace radioprog {

namespace {

constexpr std::size_t characters_per_second = 120;  // 1200 baud, 10 bits a character
constexpr std::size_t bar_width = 24;
constexpr std::size_t comfortable_bar = 12;
constexpr std::size_t reserved_tail = 4 + 11;  // " 50%" and "  1:10 left" or "  10 s left"
constexpr std::size_t narrowest_bar = 5;
constexpr std::size_t name_width = 26;  // "Reading the identification"

// "7 s", "1:05": a count of whole seconds.
std::string whole_seconds(std::size_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::size_t s = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

// The seconds that the rest of this phase and the phases after it take at the line's pace:
// the wake-up's attempts a second each, and every character of the others at 120 a second.
std::size_t job_seconds_left(LinkPhase phase, std::size_t rest,
                             const std::vector<PlannedPhase>& later) {
  std::size_t seconds = 0;
  std::size_t characters = 0;
  (phase == LinkPhase::waking ? seconds : characters) += rest;
  for (const auto& p : later)
    (p.phase == LinkPhase::waking ? seconds : characters) += p.total;
  return seconds + (characters + characters_per_second - 1) / characters_per_second;
}

std::string bar(std::size_t part, std::size_t whole, std::size_t width) {
  const std::size_t filled = part * width / whole;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

}  // namespace

std::string_view phase_name(LinkPhase phase) {
  switch (phase) {
    case LinkPhase::waking:
      return "Waking the radio";
    case LinkPhase::identification:
      return "Reading the identification";
    case LinkPhase::loading:
      return "Loading";
    case LinkPhase::checking_load:
      return "Checking the load";
    case LinkPhase::reading:
      return "Reading the radio";
  }
  return "";
}

std::size_t seconds_left(LinkPhase phase, std::size_t done, std::size_t total) {
  return job_seconds_left(phase, total - std::min(done, total), {});
}

std::vector<PlannedPhase> load_plan(std::uint8_t model_index, bool backup, bool check) {
  std::vector<PlannedPhase> plan;
  if (backup) plan.push_back({LinkPhase::reading, download_characters(model_index)});
  plan.push_back({LinkPhase::identification, RadioId{}.size()});
  plan.push_back({LinkPhase::loading, upload_characters(model_index)});
  if (check) plan.push_back({LinkPhase::checking_load, download_characters(model_index)});
  return plan;
}

std::string progress_line(LinkPhase phase, std::size_t done, std::size_t total,
                          const std::vector<PlannedPhase>& later, std::size_t columns) {
  // A phase with nothing to do is complete.
  const std::size_t part = total == 0 ? 1 : std::min(done, total);
  const std::size_t whole = total == 0 ? 1 : total;
  const std::size_t percent = part * 100 / whole;

  const std::string name(phase_name(phase));
  std::string padded = name;
  padded.resize(std::max(name.size(), name_width), ' ');
  std::string percent_text = std::to_string(percent) + "%";
  percent_text.insert(0, 4 - std::min<std::size_t>(percent_text.size(), 4), ' ');
  std::string time;
  if (part < whole) time = "  " + whole_seconds(job_seconds_left(phase, whole - part, later));
  const std::string tail = percent_text + time + (time.empty() ? "" : " left");

  if (columns == 0) return padded + " " + bar(part, whole, bar_width) + " " + tail;
  // The cursor stays short of the last column: a terminal may wrap once that is written. The
  // bar is as wide as the longest time left allows, so that it keeps its width all the phase.
  const std::size_t limit = columns - 1;
  const std::size_t reserve = std::max(tail.size(), reserved_tail);
  // The names line up while the bar keeps a useful width; then the bar keeps what it can.
  const struct {
    const std::string& head;
    std::size_t narrowest;
  } with_bar[] = {{padded, comfortable_bar}, {name, narrowest_bar}};
  for (const auto& form : with_bar) {
    const std::size_t fixed = form.head.size() + 4 + reserve;  // " [", "] " around the bar
    if (limit >= fixed + form.narrowest) {
      return form.head + " " + bar(part, whole, std::min(bar_width, limit - fixed)) + " " + tail;
    }
  }
  const std::string percent_alone = percent_text.substr(percent_text.find_first_not_of(' '));
  for (const std::string& line :
       {name + " " + tail, name + " " + percent_text + time, percent_alone + time}) {
    if (line.size() <= limit) return line;
  }
  return percent_alone.substr(0, limit);
}

std::string total_time_line(std::chrono::milliseconds total) {
  const auto ms =
      static_cast<std::size_t>(std::max<std::chrono::milliseconds::rep>(total.count(), 0));
  const std::size_t tenths = (ms + 50) / 100;
  if (tenths < 600) {
    return "Total time: " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  }
  return "Total time: " + whole_seconds((ms + 500) / 1000);
}

LinkProgress ProgressDisplay::callback() {
  if (!enabled_) return {};
  return [this](std::size_t done, std::size_t total, LinkPhase phase) { show(done, total, phase); };
}

void ProgressDisplay::show(std::size_t done, std::size_t total, LinkPhase phase) {
  // A phase of the plan is reached when it is reported; the wake-up before an exchange is not
  // planned, and comes before the planned phase it opens.
  if (phase != LinkPhase::waking) {
    for (std::size_t k = next_planned_; k < plan_.size(); ++k) {
      if (plan_[k].phase == phase) {
        next_planned_ = k + 1;
        break;
      }
    }
  }
  std::vector<PlannedPhase> later;
  if (next_planned_ < plan_.size()) later.assign(plan_.begin() + next_planned_, plan_.end());
  const std::size_t columns = columns_ ? columns_() : 0;
  const std::string line = progress_line(phase, done, total, later, columns);
  if (line_open_ && phase != phase_) end_line();
  if (line_open_ && line == shown_) return;
  // Rewrite the line in place; spaces clear what a longer text left, as far as the width goes.
  std::string text = '\r' + line;
  if (line_open_ && shown_.size() > line.size()) {
    std::size_t clear = shown_.size() - line.size();
    if (columns > 0) clear = std::min(clear, columns - 1 - std::min(columns - 1, line.size()));
    text += std::string(clear, ' ');
  }
  out_ << text << std::flush;
  line_open_ = true;
  phase_ = phase;
  shown_ = line;
}

void ProgressDisplay::end_line() {
  if (line_open_) out_ << '\n' << std::flush;
  line_open_ = false;
  shown_.clear();
}

void ProgressDisplay::finish(std::chrono::milliseconds total) {
  if (!enabled_) return;
  end_line();
  out_ << total_time_line(total) << '\n' << std::flush;
}

}  // namespace radioprog
