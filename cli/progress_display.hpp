// The progress of the link's exchanges on a terminal: one line per phase with a bar, the
// percentage and the time left at the line's pace, for the whole job when its later phases are
// planned, and a closing line with the total time. Each line fits the terminal's width.
//
//   ProgressDisplay progress(std::cerr, show, stderr_terminal_columns);  // show: a terminal
//   progress.plan(load_plan(model, backup, verify));  // what follows the phase shown
//   read_radio_id(line, link, id, progress.callback());
//   upload_image(line, link, text, model, progress.callback());
//   progress.finish(elapsed);                   // or nothing, and a failure message follows
//
// The link only reports (done, total, phase); what it looks like is decided here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "link/radio_link.hpp"

namespace radioprog {

// "Waking the radio", "Reading the identification", "Loading", "Checking the load",
// "Reading the radio".
std::string_view phase_name(LinkPhase phase);

// Whole seconds, rounded up, that the rest of a phase takes at the line's pace: one second a
// wake-up attempt, 120 characters a second for the others (1200 baud, 10 bits a character).
std::size_t seconds_left(LinkPhase phase, std::size_t done, std::size_t total);

// A phase a job still has to go through, with its length in the phase's own count.
struct PlannedPhase {
  LinkPhase phase;
  std::size_t total;
};

// What a load goes through, in order: the backup read (when there is one), the identification,
// the upload and the read-back check (unless it is left out), for the model code `model_index`.
std::vector<PlannedPhase> load_plan(std::uint8_t model_index, bool backup, bool check);

// "Loading                    [##########..............]  41%  6 s left"; at the end of the
// phase "... 100%" alone. `later` is the rest of the job after this phase, whose time is added
// to the time left. With `columns` (the terminal's width; 0 for no limit) the line stays short
// of the last column: the bar narrows, then the name's padding goes, then the bar, the word
// "left" and the name.
std::string progress_line(LinkPhase phase, std::size_t done, std::size_t total,
                          const std::vector<PlannedPhase>& later = {}, std::size_t columns = 0);

// "Total time: 9.8 s", "Total time: 1:05".
std::string total_time_line(std::chrono::milliseconds total);

class ProgressDisplay {
 public:
  // Shows nothing at all when not enabled, so that logs and front ends see only real messages.
  // `columns` tells the terminal's width at the moment (0: not known); none for no limit.
  ProgressDisplay(std::ostream& out, bool enabled, std::function<std::size_t()> columns = {})
      : out_(out), enabled_(enabled), columns_(std::move(columns)) {}
  ~ProgressDisplay() { end_line(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // The phases the job will go through, so that the time left is the whole job's. A phase
  // reported takes its place in the plan (the first of its kind not yet reached); one that is
  // not in the plan (a retry) leaves the plan where it was. A new plan (the next job of a run
  // of several) starts from its first phase.
  void plan(std::vector<PlannedPhase> phases) {
    plan_ = std::move(phases);
    next_planned_ = 0;
  }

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
  std::function<std::size_t()> columns_;
  std::vector<PlannedPhase> plan_;
  std::size_t next_planned_ = 0;  // the first planned phase not yet reached
  bool line_open_ = false;
  LinkPhase phase_ = LinkPhase::waking;
  std::string shown_;  // the text of the open line
};

}  // namespace radioprog
