// Ctrl-C, Ctrl-Break and closing the console window end a Windows program as an interrupt ends
// a POSIX one. Before the system ends the process, the cleanups registered here run (a COM port
// gets its settings back, a half-written temporary file is removed). The handler is installed
// with the first registration. A program that ends the run itself on Ctrl-C (writeradio and
// readradio, through StopSignals) leaves these two to its own cleanup; the console
// closing, a logoff and a shutdown end the process regardless, so the cleanups run for them.
#pragma once

#include <functional>

namespace radioprog {

// Registers `cleanup` for as long as the object lives. The cleanup runs on the system's
// handler thread, so it must only touch what stays valid until the registration ends.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(std::function<void()> cleanup);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  unsigned long id_;
};

// Runs the registered cleanups as the handler does, newest first (for tests).
void run_interrupt_cleanups();

// From now on Ctrl-C and Ctrl-Break end the run through the program's own clean end (called by
// StopSignals in stop_signals_win32.cpp).
void leave_ctrl_c_to_the_program();

}  // namespace radioprog
