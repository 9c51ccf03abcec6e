#include <signal.h>

#include <csignal>

#include "system/stop_signals.hpp"

namespace radioprog {

namespace {

// The signal that came first; written only by the handler.
volatile std::sig_atomic_t caught_signal = 0;

extern "C" void on_stop_signal(int signal_number) {
  if (caught_signal == 0) caught_signal = signal_number;
}

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void catch_stop_signals() {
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
    // No SA_RESTART: a wait in the kernel ends with EINTR and looks at the flag. A second
    // signal of the same kind ends the program the default way, should a wait not end.
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
  }
}

int stop_signal() {
  return caught_signal;
}

std::string stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace radioprog
