#include <signal.h>

#include <atomic>

#include "system/stop_signals.hpp"

namespace radioprog {

namespace {

// The token the handler cancels; null when no program's run is connected.
std::atomic<CancelToken*> connected_token{nullptr};
static_assert(std::atomic<CancelToken*>::is_always_lock_free, "read by a signal handler");

extern "C" void on_stop_signal(int signal_number) {
  if (CancelToken* token = connected_token.load(); token != nullptr) {
    token->cancel_for_signal(signal_number);
    return;
  }
  // No run to end cleanly: the signal does what it does by default.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// SIGQUIT (Ctrl-\) as a kill: the run ends as cleanly, instead of with a core dump and the port
// left at the run's settings.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

StopSignals::StopSignals(CancelToken& token) {
  connected_token.store(&token);
  // A trace reader (a FIFO) that goes away must not end a load half-way: the write fails and
  // the trace stops instead.
  signal(SIGPIPE, SIG_IGN);
  for (const int signal_number : stop_signals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;  // started under nohup or in the background: leave it ignored
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in the kernel ends with EINTR and looks at the token. A second
    // signal of the same kind ends the program the default way, should a wait not end.
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  connected_token.store(nullptr);
}

std::string stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace radioprog
