#include "radiosim/pc_sending_gate.hpp"

namespace radioprog {

void PcSendingGate::pc_wrote(RadioClock::time_point now, PacedInbox& inbox) {
  pty_.hold_pc_sending(true);
  inbox.note_pc_wrote(now);
  last_write_ = now;
}

bool PcSendingGate::busy(RadioClock::time_point now) const {
  return last_write_ && now - *last_write_ < busy_time;
}

PcEndNews PcSendingGate::update(PacedInbox& inbox, RadioClock::time_point now) {
  PcEndNews seen;
  const bool takes_more = inbox.takes_more(now);
  const bool became_free = takes_more && !took_more_;
  took_more_ = takes_more;
  if (!takes_more) {
    pty_.hold_pc_sending(true);
    return seen;
  }
  if (!busy(now)) {
    pty_.hold_pc_sending(false);
    return seen;
  }
  // Busy: a window now if the radio has just come to take more (the PC is waiting to send),
  // else now and then, for a PC that wants to send again after a pause.
  if (!became_free && now - last_window_ < window_every) return seen;
  last_window_ = now;
  pty_.hold_pc_sending(false);
  for (;;) {
    const PcEndNews news = pty_.read_pc_events();
    seen.closed_by_all = seen.closed_by_all || news.closed_by_all;
    seen.lost_track = seen.lost_track || news.lost_track;
    const RadioClock::time_point at = RadioClock::now();
    if (news.pc_wrote) {
      pc_wrote(at, inbox);
      took_more_ = false;
      break;
    }
    if (news.closed_by_all || at - now >= window_length) {
      pty_.hold_pc_sending(true);
      break;
    }
  }
  return seen;
}

std::optional<RadioClock::time_point> PcSendingGate::next_window(const PacedInbox& inbox,
                                                                 RadioClock::time_point now) const {
  if (!busy(now) || !inbox.takes_more(now)) return std::nullopt;
  return last_window_ + window_every;
}

void PcSendingGate::forget() {
  last_write_.reset();
  took_more_ = true;
}

}  // namespace radioprog
