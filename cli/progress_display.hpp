// The progress of the link's exchanges on a terminal: one line per phase with a bar, the
// percentage and the time left at the line's pace, and a closing line with the total time.
//
//   ProgressDisplay progress(std::cerr, show);  // show: standard error is a terminal, no --quiet
//   read_radio_id(line, link, id, progress.callback());
//   upload_image(line, link, text, model, progress.callback());
//   progress.finish(elapsed);                   // or nothing, and a failure message follows
//
// The link only reports (done, total, phase); what it looks like is decided here.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "link/radio_link.hpp"

namespace radioprog {

// "Waking the radio", "Reading the identification", "Loading", "Checking the load",
// "Reading the radio".
std::string_view phase_name(LinkPhase phase);

// Whole seconds, rounded up, that the rest of a phase takes at the line's pace: one second a
// wake-up attempt, 120 characters a second for the others (1200 baud, 10 bits a character).
std::size_t seconds_left(LinkPhase phase, std::size_t done, std::size_t total);

// "Loading                    [##########..............]  41%  6 s left"; at the end of the
// phase "... 100%" alone.
std::string progress_line(LinkPhase phase, std::size_t done, std::size_t total);

// "Total time: 9.8 s", "Total time: 1:05".
std::string total_time_line(std::chrono::milliseconds total);

class ProgressDisplay {
 public:
  // Shows nothing at all when not enabled, so that logs and front ends see only real messages.
  ProgressDisplay(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
  ~ProgressDisplay() { end_line(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // What the link calls; empty when the display is off, so the link does not even call it.
  LinkProgress callback();

  // Ends the line of the phase shown last, so that a message starts on a line of its own.
  void end_line();

  // Ends the last phase's line and shows the total time of the run.
  void finish(std::chrono::milliseconds total);

 private:
  void show(std::size_t done, std::size_t total, LinkPhase phase);

  std::ostream& out_;
  bool enabled_;
  bool line_open_ = false;
  LinkPhase phase_ = LinkPhase::waking;
  std::string shown_;  // the text of the open line
};

}  // namespace radioprog
