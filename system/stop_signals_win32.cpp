// Stop signals on Windows: Ctrl-C, Ctrl-Break and the console window closing come to a console
// control handler (on its own thread), which cancels the token the program connected. They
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

// The token the handler cancels; null when no program's run is connected. `in_handler` counts
// the handlers that may be using it, so that the connection does not end under one.
std::atomic<CancelToken*> connected_token{nullptr};
std::atomic<int> in_handler{0};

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
  in_handler.fetch_add(1);
  CancelToken* token = connected_token.load();
  if (token != nullptr) token->cancel_for_signal(number);
  in_handler.fetch_sub(1);
  // Ctrl-C and Ctrl-Break are handled: the run ends itself, cleanly (without a run the
  // system's handler ends the program). The console closing, a logoff or a shutdown end the
  // process whatever a handler says, so they go on to the other handlers, whichever came
  // first, whose cleanups must run before that (console_cleanup.hpp).
  return token != nullptr && number == sigint_number ? TRUE : FALSE;
}

}  // namespace

StopSignals::StopSignals(CancelToken& token) {
  connected_token.store(&token);
  leave_ctrl_c_to_the_program();
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
  connected_token.store(nullptr);
  while (in_handler.load() != 0)
    Sleep(0);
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
