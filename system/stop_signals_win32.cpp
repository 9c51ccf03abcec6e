// Stop signals on Windows: Ctrl-C, Ctrl-Break and the console window closing come to a console
// control handler (on its own thread), which sets the flag the serial line's waits look at. They
// are given the numbers of the POSIX signals they stand for, so that the exit code is the same
// 128 + n: SIGINT (2) for Ctrl-C and Ctrl-Break, SIGHUP (1) for a closed console, SIGTERM (15)
// for a logoff or shutdown.
#include <windows.h>

#include <atomic>
#include <string>

#include "system/console_cleanup.hpp"
#include "system/stop_signals.hpp"

namespace radioprog {

namespace {

constexpr int sighup_number = 1;
constexpr int sigint_number = 2;
constexpr int sigterm_number = 15;

// The signal that came first; written only by the handler.
std::atomic<int> caught_signal{0};

BOOL WINAPI on_console_event(DWORD event) {
  int number = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      number = sigint_number;
      break;
    case CTRL_CLOSE_EVENT:
      number = sighup_number;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      number = sigterm_number;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  caught_signal.compare_exchange_strong(none, number);
  return TRUE;  // handled: the run ends itself, cleanly
}

}  // namespace

void catch_stop_signals() {
  leave_ctrl_c_to_the_program();
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

int stop_signal() {
  return caught_signal.load();
}

std::string stop_signal_name(int signal_number) {
  switch (signal_number) {
    case sigint_number:
      return "Ctrl-C";
    case sigterm_number:
      return "a shutdown";
    case sighup_number:
      return "the console closing";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace radioprog
