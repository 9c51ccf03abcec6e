// A job's cancellation: a token that whoever started the job cancels (a signal handler, a front
// end's "stop" for one job among several), and that the job and its serial port look at. It is
// safe to cancel from another thread and from a signal handler (a lock-free atomic). The first
// reason stays: a stop signal's number, or none for a stop asked for without a signal.
#pragma once

#include <atomic>

namespace radioprog {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Asks the job to stop, without a signal.
  void cancel() noexcept { set(without_signal); }
  // Asks the job to stop because the signal `signal_number` (above 0) came.
  void cancel_for_signal(int signal_number) noexcept {
    set(signal_number > 0 ? signal_number : without_signal);
  }

  bool cancelled() const noexcept { return state_.load() != 0; }
  // The signal that cancelled the token, or 0 (not cancelled, or cancelled without a signal).
  int signal_number() const noexcept {
    const int state = state_.load();
    return state > 0 ? state : 0;
  }

 private:
  static constexpr int without_signal = -1;
  static_assert(std::atomic<int>::is_always_lock_free, "a signal handler must be able to cancel");

  void set(int state) noexcept {
    int none = 0;
    state_.compare_exchange_strong(none, state);
  }

  std::atomic<int> state_{0};  // 0 not cancelled, -1 without a signal, else the signal's number
};

}  // namespace radioprog
