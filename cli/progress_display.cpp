#include "cli/progress_display.hpp"

#include <algorithm>

namespace radioprog {

namespace {

constexpr std::size_t characters_per_second = 120;  // 1200 baud, 10 bits a character
constexpr std::size_t bar_width = 24;
constexpr std::size_t name_width = 26;  // "Reading the identification"

// "7 s", "1:05": a count of whole seconds.
std::string whole_seconds(std::size_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::size_t s = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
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
  const std::size_t rest = total - std::min(done, total);
  if (phase == LinkPhase::waking) return rest;
  return (rest + characters_per_second - 1) / characters_per_second;
}

std::string progress_line(LinkPhase phase, std::size_t done, std::size_t total) {
  // A phase with nothing to do is complete.
  const std::size_t part = total == 0 ? 1 : std::min(done, total);
  const std::size_t whole = total == 0 ? 1 : total;
  const std::size_t filled = part * bar_width / whole;
  const std::size_t percent = part * 100 / whole;

  std::string line(phase_name(phase));
  line.resize(std::max(line.size(), name_width), ' ');
  line += " [" + std::string(filled, '#') + std::string(bar_width - filled, '.') + "] ";
  const std::string percent_text = std::to_string(percent) + "%";
  line += std::string(4 - std::min<std::size_t>(percent_text.size(), 4), ' ') + percent_text;
  if (part < whole) line += "  " + whole_seconds(seconds_left(phase, part, whole)) + " left";
  return line;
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
  const std::string line = progress_line(phase, done, total);
  if (line_open_ && phase != phase_) end_line();
  if (line_open_ && line == shown_) return;
  // Rewrite the line in place; spaces clear what a longer text left.
  std::string text = '\r' + line;
  if (line_open_ && shown_.size() > line.size())
    text += std::string(shown_.size() - line.size(), ' ');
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
