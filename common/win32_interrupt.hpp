// Ctrl-C, Ctrl-Break and closing the console window end a Windows program as an interrupt ends
// a POSIX one. Before the program goes, the cleanups registered here run (a COM port gets its
// settings back, a half-written temporary file is removed); then the system's own handling
// ends the process. The handler is installed with the first registration.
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

}  // namespace radioprog
