// A one-line progress display on a terminal, for the long link exchanges.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "radio_link.hpp"

namespace radioprog {

// Shows "<label>: <done> of <total> <unit>" on one line, rewritten in place. Shows nothing when
// disabled (standard error is not a terminal), so logs and front ends see only real messages.
class ProgressDisplay {
 public:
  ProgressDisplay(std::ostream& out, bool enabled, std::string label, std::string unit)
      : out_(out), enabled_(enabled), label_(std::move(label)), unit_(std::move(unit)) {}
  ~ProgressDisplay() { finish(); }

  LinkProgress callback() {
    if (!enabled_) return {};
    return [this](std::size_t done, std::size_t total) {
      out_ << '\r' << label_ << ": " << done << " of " << total << ' ' << unit_ << std::flush;
      shown_ = true;
    };
  }

  // Ends the progress line, so that what follows starts on a line of its own.
  void finish() {
    if (shown_) out_ << '\n' << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& out_;
  bool enabled_;
  std::string label_;
  std::string unit_;
  bool shown_ = false;
};

}  // namespace radioprog
