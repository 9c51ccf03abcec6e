// The user's ways to stop a run: Ctrl-C (SIGINT), a kill (SIGTERM), the terminal going away
// (SIGHUP). Once one has come, the serial line's waits end, the link ends its exchange and sends
// nothing more, and the program ends the run cleanly: the line's settings restored, the port
// released, no temporary file left, one line saying what was interrupted, and the exit code
// 128 + the signal's number.
//
// The flag behind it is, with the run's link state, the only program-wide state: a signal
// handler can reach nothing else. The platform's file keeps it (stop_signals_posix.cpp;
// stop_signals_win32.cpp, for a console control handler).
#pragma once

#include <string>

namespace radioprog {

// Installs the handlers (and ignores SIGPIPE). A signal that the program was started with
// ignored stays ignored.
void catch_stop_signals();

// The signal that asked the run to stop, or 0 when none has come.
int stop_signal();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string stop_signal_name(int signal_number);

}  // namespace radioprog
