#include "radiosim/pty.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace radioprog {

namespace {

void add(std::string& list, const char* what) {
  if (!list.empty()) list += ", ";
  list += what;
}

// A speed outside this table gives 0, which describe_observed prints as "unknown speed" and which
// equals no speed the engine listens at.
int baud_of(speed_t speed) {
  switch (speed) {
    case B110:
      return 110;
    case B150:
      return 150;
    case B300:
      return 300;
    case B600:
      return 600;
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    default:
      return 0;
  }
}

bool all_digits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// How many open files of the character device `device` the processes hold that may be looked
// at (another user's are not; the PC's programs are the radio's user's); nothing without /proc.
std::optional<int> open_files_of(dev_t device) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return std::nullopt;
  int count = 0;
  while (const dirent* process = readdir(processes)) {
    if (!all_digits(process->d_name)) continue;
    const std::string fd_folder = std::string("/proc/") + process->d_name + "/fd";
    DIR* files = opendir(fd_folder.c_str());
    if (files == nullptr) continue;  // ended meanwhile, or another user's
    while (const dirent* file = readdir(files)) {
      if (!all_digits(file->d_name)) continue;
      struct stat status {};
      if (stat((fd_folder + "/" + file->d_name).c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
          status.st_rdev == device) {
        ++count;
      }
    }
    closedir(files);
  }
  closedir(processes);
  return count;
}

}  // namespace

ObservedLine observe_line(const termios& t) {
  ObservedLine line;
  const speed_t out = cfgetospeed(&t);
  const speed_t in = cfgetispeed(&t);
  // An input speed of 0 means "the same as the output speed".
  line.baud = (in == out || in == B0) ? baud_of(out) : 0;
  if ((t.c_cflag & PARENB) != 0) line.parity = (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
  line.stop_bits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      line.data_bits = 5;
      break;
    case CS6:
      line.data_bits = 6;
      break;
    case CS7:
      line.data_bits = 7;
      break;
    default:
      line.data_bits = 8;
  }
  // Each kind of processing is tested by itself and the names are joined: ECHO and ICANON together
  // give "echo, canonical mode". An empty string means that none of these was found.
  if ((t.c_lflag & (ECHO | ECHONL)) != 0) add(line.not_raw, "echo");
  if ((t.c_lflag & ICANON) != 0) add(line.not_raw, "canonical mode");
  if ((t.c_lflag & ISIG) != 0) add(line.not_raw, "signal characters");
  if ((t.c_lflag & IEXTEN) != 0) add(line.not_raw, "extended input processing");
  if ((t.c_iflag & (ICRNL | INLCR | IGNCR)) != 0) add(line.not_raw, "CR/NL translation");
  if ((t.c_iflag & ISTRIP) != 0) add(line.not_raw, "eighth bit stripped");
  if ((t.c_iflag & (IXON | IXOFF)) != 0) add(line.not_raw, "XON/XOFF flow control");
  if ((t.c_iflag & (BRKINT | PARMRK)) != 0) add(line.not_raw, "break or parity marks");
  if ((t.c_oflag & OPOST) != 0) add(line.not_raw, "output processing");
  if ((t.c_cflag & CRTSCTS) != 0) add(line.not_raw, "hardware flow control");
  return line;
}

std::string describe_observed(const ObservedLine& line) {
  const std::string speed = line.baud != 0 ? std::to_string(line.baud) + " baud" : "unknown speed";
  return speed + " " + std::to_string(line.data_bits) + line.parity +
         std::to_string(line.stop_bits);
}

PseudoTerminal::~PseudoTerminal() {
  close();
}

// Returns true even when the hold or the watch fails, because the master alone is enough to talk
// to the PC. Closing first keeps a second open from leaking the descriptors of the one before.
bool PseudoTerminal::open(std::string& error) {
  close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[256];
  // The slave has to be granted and unlocked before it can be opened by name, so this comes before
  // the radio's own hold.
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    error = std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno);
    close();
    return false;
  }
  // Non-blocking, so that a PC that stops reading cannot stall the radio's thread.
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  slave_path_ = name;

  // The radio's own hold first, then the watch, so that the hold is not counted as the PC's.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    watch_error_ = std::string("cannot hold the PC's end: ") + std::strerror(errno);
    return true;
  }
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // IN_CLOSE covers closes after reading as well as after writing, so that every kind of open
  // counted by IN_OPEN has a close to match.
  if (watch_ < 0 || inotify_add_watch(watch_, name, IN_OPEN | IN_MODIFY | IN_CLOSE) < 0) {
    watch_error_ = std::string("cannot watch the PC's end: ") + std::strerror(errno);
    if (watch_ >= 0) ::close(watch_);
    watch_ = -1;
    ::close(slave_);  // without the watch, the PC's closes show only as hang-ups
    slave_ = -1;
  }
  return true;
}

void PseudoTerminal::close() {
  if (watch_ >= 0) ::close(watch_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  // With all three at -1 a second call, such as the destructor's after an explicit close, closes
  // nothing twice.
  watch_ = slave_ = master_ = -1;
  pc_opens_ = 0;
  pc_sending_held_ = false;
}

// The watch counts the PC's opens and closes, but the kernel merges an event with the one
// before it while that is unread and the same: two programs closing the PC's end one just after
// the other (or one opening and closing it while another closes) show as one close, and the
// count would never come back to none. So each close the watch reports is checked against the
// open files of the PC's end that the processes hold.
PcEndNews PseudoTerminal::read_pc_events() {
  PcEndNews news;
  if (watch_ < 0) return news;
  const int opens_before = pc_opens_;
  bool closes = false;
  bool opened = false;
  bool opened_after_last_close = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(watch_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        news.lost_track = true;
        if (pc_opens_ == 0) pc_opens_ = 1;
      }
      if ((event.mask & IN_OPEN) != 0) {
        ++pc_opens_;
        opened = opened_after_last_close = true;
      }
      if ((event.mask & IN_MODIFY) != 0) news.pc_wrote = true;
      if ((event.mask & IN_CLOSE) != 0) {
        closes = true;
        opened_after_last_close = false;
        if (pc_opens_ > 0) {
          --pc_opens_;
          if (pc_opens_ == 0) news.closed_by_all = true;
        }
      }
    }
  }
  if (!closes || news.lost_track) return news;
  struct stat own {};
  if (fstat(slave_, &own) != 0) return news;
  const std::optional<int> files = open_files_of(own.st_rdev);
  if (!files) return news;
  // The radio's own hold is one of them. A program whose open was reported after the last
  // close may not have its file in its list yet: it is counted all the same.
  const int held = std::max(*files - 1, opened_after_last_close ? 1 : 0);
  if (!opened_after_last_close) news.closed_by_all = held == 0 && (opens_before > 0 || opened);
  pc_opens_ = held;
  return news;
}

bool PseudoTerminal::free_pc_end() {
  if (slave_ < 0) return false;
  int exclusive = 0;
  // Has to be read before TIOCNXCL clears it, as it is the return value.
  const bool was_exclusive = ioctl(slave_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
  ioctl(slave_, TIOCNXCL);
  // Done whatever pc_sending_held_ says, since a program may have stopped the output itself.
  tcflow(slave_, TCOON);
  pc_sending_held_ = false;
  tcflush(slave_, TCIFLUSH);
  return was_exclusive;
}

void PseudoTerminal::hold_pc_sending(bool hold) {
  if (slave_ < 0 || hold == pc_sending_held_) return;
  // The flag follows only a successful tcflow, so a failed change is tried again at the next call
  // instead of being taken as done.
  if (tcflow(slave_, hold ? TCOOFF : TCOON) == 0) pc_sending_held_ = hold;
}

ObservedLine PseudoTerminal::observe() const {
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return ObservedLine{0, 'N', 1, 8, "unreadable"};
  return observe_line(t);
}

}  // namespace radioprog
