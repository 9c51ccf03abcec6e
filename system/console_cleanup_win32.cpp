#include "system/console_cleanup.hpp"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace radioprog {

namespace {

// The one piece of process-wide state here: what must be undone if the user interrupts the
// run. The handler runs on a thread of its own, hence the lock.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<unsigned long, std::function<void()>>> cleanups;
  unsigned long next_id = 1;
  bool handler_installed = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Set once the program ends a run itself on Ctrl-C; read by the handler's thread.
std::atomic<bool> program_ends_ctrl_c{false};

BOOL WINAPI console_handler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (!program_ends_ctrl_c.load()) run_interrupt_cleanups();
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      run_interrupt_cleanups();
      break;
    default:
      break;
  }
  // Not handled here: the program's own handler, or the system's default, which ends the
  // process (STATUS_CONTROL_C_EXIT for Ctrl-C).
  return FALSE;
}

}  // namespace

InterruptCleanup::InterruptCleanup(std::function<void()> cleanup) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  id_ = r.next_id++;
  r.cleanups.emplace_back(id_, std::move(cleanup));
  if (!r.handler_installed) {
    r.handler_installed = SetConsoleCtrlHandler(console_handler, TRUE) != 0;
  }
}

InterruptCleanup::~InterruptCleanup() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.cleanups.begin(); it != r.cleanups.end(); ++it) {
    if (it->first == id_) {
      r.cleanups.erase(it);
      break;
    }
  }
}

void run_interrupt_cleanups() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.cleanups.rbegin(); it != r.cleanups.rend(); ++it) {
    it->second();
  }
}

void leave_ctrl_c_to_the_program() {
  program_ends_ctrl_c.store(true);
}

}  // namespace radioprog
