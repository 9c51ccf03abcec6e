/*
 * Turns bursts of characters into a queue whose hearing times are spaced as on a serial line. push
 * stamps each character with a due time built on the one before; take_due releases the oldest once
 * that time has come, take_next regardless of it. note_pc_wrote and push set and clear the
 * in-flight mark, from which, with the queue's length, takes_more decides whether the PC may go
 * on.
 */
#include "radiosim/paced_inbox.hpp"

#include <algorithm>
#include <utility>

namespace radioprog {

namespace {

// A character of 8N1 is 10 bits on the line: start, eight data, stop.
constexpr long long bits_per_character = 10;
constexpr int command_baud = 1200;

}  // namespace

std::chrono::nanoseconds character_time(int baud) {
  // Also keeps a zero speed out of the division below.
  if (baud <= 0) baud = command_baud;
  return std::chrono::nanoseconds(bits_per_character * 1'000'000'000LL / baud);
}

int baud_of_character(const ObservedLine (&seen)[2]) {
  if (seen[1].baud > 0) return seen[1].baud;
  if (seen[0].baud > 0) return seen[0].baud;
  return command_baud;
}

void PacedInbox::push(std::uint8_t value, const ObservedLine (&seen)[2],
                      RadioClock::time_point arrived) {
  ReceivedCharacter c;
  c.value = value;
  c.seen[0] = seen[0];
  c.seen[1] = seen[1];
  // On its way behind the one before it, or from the moment it was sent on a quiet line.
  c.due = std::min(std::max(arrived, last_due_) + character_time(baud_of_character(seen)),
                   arrived + std::chrono::nanoseconds(longest_lag));
  // The capped time is kept, so the next character builds on when this one is really heard.
  last_due_ = c.due;
  waiting_.push_back(std::move(c));
  in_flight_ = false;
}

void PacedInbox::note_pc_wrote(RadioClock::time_point now) {
  in_flight_ = true;
  wrote_at_ = now;
}

bool PacedInbox::takes_more(RadioClock::time_point now) const {
  if (waiting_.size() >= 2) return false;
  return !in_flight_ || now - wrote_at_ >= arrival_allowance;
}

std::optional<ReceivedCharacter> PacedInbox::take_due(RadioClock::time_point now) {
  // Looking at the front is enough: with arrivals in order, due times never run backwards.
  if (waiting_.empty() || waiting_.front().due > now) return std::nullopt;
  return take_next();
}

std::optional<ReceivedCharacter> PacedInbox::take_next() {
  if (waiting_.empty()) return std::nullopt;
  ReceivedCharacter c = std::move(waiting_.front());
  waiting_.pop_front();
  return c;
}

std::optional<RadioClock::time_point> PacedInbox::next_due() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().due;
}

}  // namespace radioprog
