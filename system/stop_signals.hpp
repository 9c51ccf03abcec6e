// The user's ways to stop a run: Ctrl-C (SIGINT), a kill (SIGTERM), the terminal going away
// (SIGHUP), Ctrl-\ (SIGQUIT). A program connects them to the cancel token of its job: the first one
// that comes cancels the token with its number, and the job ends cleanly (the serial line's waits
// end, the link sends nothing more, the port gets its settings back and is released, no temporary
// file is left, one line says what was interrupted, and the exit code is 128 + the signal's
// number).
//
// A signal handler can reach nothing but what the process keeps for it: the platform's file
// (stop_signals_posix.cpp; stop_signals_win32.cpp, for a console control handler) keeps the one
// pointer to the connected token. One connection at a time: a newer one takes the signals over.
#pragma once

#include <string>

#include "system/cancel_token.hpp"

namespace radioprog {

class StopSignals {
 public:
  // Installs the handlers (and ignores SIGPIPE) and points them at `token`, which must outlive
  // the connection. A signal that the program was started with ignored stays ignored, as the
  // shell's convention is: a command started in the background with "&" from a script ignores
  // SIGINT (and SIGQUIT), and one under nohup ignores SIGHUP.
  explicit StopSignals(CancelToken& token);
  // From then on a stop signal ends the program the system's way, as if none were caught.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "signal N".
std::string stop_signal_name(int signal_number);

}  // namespace radioprog
