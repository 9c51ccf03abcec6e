// The serial line on a POSIX terminal device.
//
// The PC's serial port held one received character and told, in its status word, whether a
// character was waiting and whether the transmitter could take the next one. Here the kernel
// buffers the line; the status is made from a one-byte look-ahead read from the device (data
// ready) and the device's output queue (transmitter empty). A status call returns at once; the
// link's waits sleep in wait_status: in poll() until a character arrives, or for the time the
// output queue needs at the line's rate, never past the end the link sets.
#include "line/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

#include "line/line_trace.hpp"
#include "line/serial_line.hpp"
#include "line/termios_posix.hpp"
#include "system/cancel_token.hpp"

namespace radioprog {

namespace {

// The most characters that can still be on their way after the device has taken them: a
// UART's transmit FIFO.
constexpr std::int64_t characters_in_flight = 16;
constexpr std::int64_t send_limit_ms = line_send_limit_ms;

std::int64_t monotonic_now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::int64_t monotonic_now_ms() {
  return monotonic_now_us() / 1000;
}

// The shortest sleep of a wait whose end is not known exactly.
constexpr std::int64_t shortest_nap_us = 200;
// The longest single sleep or poll of a wait. A character arriving ends a poll at once and a
// signal ends any sleep at once, but a job cancelled from another thread wakes neither, so the
// wait looks at the token at least this often: a tenth of a second, as the Windows port's naps,
// so that a wait for a silent radio, or for a radio to come to the bench for hours, hardly wakes
// the CPU.
constexpr std::int64_t longest_nap_us = 100'000;

// A sleep; a cancelled job ends it early: at once for a signal (the sleep ends with EINTR),
// within a nap for a token cancelled elsewhere.
void sleep_us_for(std::int64_t us, const CancelToken& cancel) {
  const std::int64_t end_us = monotonic_now_us() + us;
  for (std::int64_t left_us = us; left_us > 0 && !cancel.cancelled();
       left_us = end_us - monotonic_now_us()) {
    const std::int64_t nap_us = std::min(left_us, longest_nap_us);
    timespec ts{static_cast<time_t>(nap_us / 1'000'000),
                static_cast<long>(nap_us % 1'000'000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR && !cancel.cancelled()) {
    }
  }
}

void sleep_ms(int ms, const CancelToken& cancel) {
  sleep_us_for(std::int64_t{ms} * 1000, cancel);
}

// A poll time limit in whole milliseconds, rounded up so that a wait never ends early.
int to_poll_ms(std::int64_t us) {
  return static_cast<int>(std::clamp<std::int64_t>((us + 999) / 1000, 0, 3'600'000));
}

// The delay's clock: the monotonic clock read as seconds and milliseconds, so that setting the
// wall clock during a run cannot stretch or cut a wait.
class MonotonicDelayClock : public DelayClock {
 public:
  explicit MonotonicDelayClock(const CancelToken& cancel) : cancel_(cancel) {}
  ClockReading now() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1'000'000)};
  }
  void pause_ms(int ms) override { sleep_ms(ms, cancel_); }
  bool stop_waiting() override { return cancel_.cancelled(); }

 private:
  const CancelToken& cancel_;
};

// Fills in why the port `label` could not be opened, from the error of the open.
void open_failure(SerialOpenResult& result, const std::string& label, int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      result.failure = SerialOpenFailure::no_such_device;
      result.message = label + " cannot be opened: no such device";
      return;
    case EACCES:
    case EPERM:
      result.failure = SerialOpenFailure::permission_denied;
      result.message =
          label + " cannot be opened: permission denied (you may need to be in the dialout group)";
      result.advice = "run sudo adduser $USER dialout, then log in again";
      return;
    case EBUSY:
    case EWOULDBLOCK:
      result.failure = SerialOpenFailure::in_use;
      result.message = label + " is in use by another program";
      return;
    default:
      result.failure = SerialOpenFailure::other;
      result.message = label + " cannot be opened: " + std::strerror(error);
      return;
  }
}

// The process that started `pid`, from /proc/<pid>/status; 0 when it cannot be told.
pid_t parent_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("PPid:", 0) == 0) {
      try {
        return static_cast<pid_t>(std::stol(line.substr(5)));
      } catch (const std::exception&) {
        return 0;
      }
    }
  }
  return 0;
}

// The index of a pseudo-terminal's PC end (/dev/pts/<index>) from its device number; nothing for
// a device that is not one.
std::optional<unsigned> pty_index(dev_t device) {
  constexpr unsigned first_pty_major = 136;  // the PC ends of pseudo-terminals: 136 to 143
  const unsigned major_number = major(device);
  if (major_number < first_pty_major || major_number > first_pty_major + 7) return std::nullopt;
  return (major_number - first_pty_major) * 256 + minor(device);
}

// True when the process whose /proc folder is `process` holds the other end (the master) of the
// pseudo-terminal `index`: /dev/ptmx open, which /proc/<pid>/fdinfo names by "tty-index:".
bool holds_pty_master(const std::filesystem::path& process, unsigned index) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator open_file(process / "fd", error), end; !error && open_file != end;
       open_file.increment(error)) {
    std::error_code link_error;
    if (fs::read_symlink(open_file->path(), link_error).filename() != "ptmx" || link_error) {
      continue;
    }
    std::ifstream info(process / "fdinfo" / open_file->path().filename());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("tty-index:", 0) == 0 &&
          line.substr(line.find_first_not_of(" \t", 10)) == std::to_string(index)) {
        return true;
      }
    }
  }
  return false;
}

// The other programs that have the device of `fd` open, as "minicom, pid 1234", from the open
// files the system lists for each process in /proc/<pid>/fd (Linux). A program that holds the
// port without locking it would take the radio's answers. Not counted: this process, and the
// ones that started it (a front end may keep the port open while a program runs), and, for a
// pseudo-terminal, a process that holds its other end too: that is the device the line leads to
// (a simulated radio keeps a hold on the PC's end to put right what a killed program leaves
// there), not a program beside this one. Empty where the system cannot tell: without /proc, or
// for another user's processes.
std::vector<std::string> other_programs_holding(int fd) {
  namespace fs = std::filesystem;
  struct stat own {};
  if (::fstat(fd, &own) != 0 || !S_ISCHR(own.st_mode)) return {};
  std::error_code error;
  const fs::path own_name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return {};
  std::set<pid_t> not_counted;
  for (pid_t pid = ::getpid(); pid > 0 && not_counted.insert(pid).second; pid = parent_of(pid)) {
  }

  std::vector<std::string> holders;
  for (fs::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string name = process->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = 0;
    try {
      pid = static_cast<pid_t>(std::stol(name));
    } catch (const std::exception&) {
      continue;
    }
    if (not_counted.count(pid) != 0) continue;
    std::error_code fd_error;  // another user's process, or one that has just ended
    for (fs::directory_iterator open_file(process->path() / "fd", fd_error), fd_end;
         !fd_error && open_file != fd_end; open_file.increment(fd_error)) {
      std::error_code link_error;
      if (fs::read_symlink(open_file->path(), link_error) != own_name || link_error) continue;
      // The same name; the same device, too (not one of another mount namespace's).
      struct stat other {};
      if (::stat(open_file->path().c_str(), &other) != 0 || !S_ISCHR(other.st_mode) ||
          other.st_rdev != own.st_rdev) {
        continue;
      }
      if (const auto index = pty_index(own.st_rdev);
          index && holds_pty_master(process->path(), *index)) {
        break;
      }
      std::string program;
      std::getline(std::ifstream(process->path() / "comm"), program);
      holders.push_back((program.empty() ? std::string("a program") : program) + ", pid " + name);
      break;
    }
  }
  return holders;
}

// Fault messages say what happened to the port; the program names the port in front of them.
class PosixSerialLine : public SerialLine {
 public:
  PosixSerialLine(int fd, std::string label, const termios& original,
                  std::unique_ptr<LineTrace> trace, const CancelToken& cancel)
      : fd_(fd),
        label_(std::move(label)),
        original_(original),
        trace_(std::move(trace)),
        cancel_(cancel),
        clock_(cancel) {
    if (trace_) trace_->note("open " + label_);
  }

  // The port is left as it was found: its own line settings back, exclusive mode and the lock
  // released.
  ~PosixSerialLine() override {
    if (faulted_ || interrupted()) {
      // What is still queued is not sent: the exchange was given up.
      tcflush(fd_, TCOFLUSH);
    } else {
      // Let the last characters (the closing command) leave at the line's setting first.
      wait_for_line_time();
      tcdrain(fd_);
    }
    tcsetattr(fd_, TCSANOW, &original_);
    ioctl(fd_, TIOCNXCL);
    close(fd_);  // also releases the lock
    if (trace_) trace_->note("close " + label_);
  }

  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  void serial_init(std::uint8_t parameters) override {
    if (faulted_ || interrupted()) return;
    const LineSetting setting = decode_line_parameters(parameters);
    if (trace_) trace_->line_set(parameters, setting);
    termios current{};
    if (tcgetattr(fd_, &current) != 0) {
      fault_errno(" cannot be read back: ", errno);
      return;
    }
    const auto wanted = raw_line_termios(current, setting);
    if (!wanted) {
      fault("the port cannot be set to " + describe_line_setting(setting));
      return;
    }
    // Characters already handed over leave at the old setting: TCSADRAIN waits for a real
    // port's queue, and the line's own time covers devices that cannot tell (a pty says its
    // queue is empty at once, while the radio at its end may not have read them yet).
    wait_for_line_time();
    int rc;
    do {
      rc = tcsetattr(fd_, TCSADRAIN, &*wanted);
    } while (rc != 0 && errno == EINTR && !interrupted());
    if (interrupted()) return;
    if (rc != 0) {
      fault_errno(" cannot be set to " + describe_line_setting(setting) + ": ", errno);
      return;
    }
    termios taken{};
    if (tcgetattr(fd_, &taken) != 0) {
      fault_errno(" cannot be read back: ", errno);
      return;
    }
    const std::string missing = termios_not_taken(*wanted, taken);
    if (!missing.empty()) {
      fault("the port did not take the line setting " + describe_line_setting(setting) + " (" +
            missing + ")");
      return;
    }
    baud_ = setting.baud;
    // A start bit, the data bits, a parity bit where there is one, and the stop bits.
    const int bits = 1 + setting.data_bits + (setting.parity == 'N' ? 0 : 1) + setting.stop_bits;
    character_us_ = std::int64_t{bits} * 1'000'000 / setting.baud;
  }

  void serial_send(std::uint8_t character) override {
    if (faulted_ || interrupted()) return;
    std::int64_t give_up_at = -1;
    for (;;) {
      const ssize_t n = write(fd_, &character, 1);
      if (n == 1) {
        output_drained_ = false;
        if (trace_) trace_->byte(TraceDirection::to_radio, baud_, character);
        // Counted for at most the characters a UART's FIFO holds beyond the kernel's queue, so
        // that a device which takes everything at once (a pty) is not waited for as if every
        // character were still on its way.
        const std::int64_t now_us = monotonic_now_us();
        on_line_until_us_ = std::min(std::max(on_line_until_us_, now_us) + character_us_,
                                     now_us + characters_in_flight * character_us_);
        return;
      }
      if (n < 0 && errno == EINTR && !interrupted()) continue;
      if (interrupted()) return;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        fault_errno(" has gone away (write: ", errno, ")");
        return;
      }
      // The device's output buffer is full: wait until it can take the character.
      const std::int64_t now = monotonic_now_ms();
      if (give_up_at < 0) give_up_at = now + send_limit_ms;
      if (now >= give_up_at) {
        fault("the port does not take characters (nothing could be sent for " +
              std::to_string(send_limit_ms / 1000) + " seconds)");
        return;
      }
      const short events = wait_for(POLLOUT, to_poll_ms(longest_nap_us));
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        fault("the port has gone away (the device hung up)");
        return;
      }
      if (faulted_) return;
    }
  }

  std::uint8_t serial_receive() override {
    if (!have_lookahead_ && !take_waiting_byte()) return 0;
    have_lookahead_ = false;
    return lookahead_;
  }

  std::uint16_t serial_status() override {
    if (faulted_) return 0;
    if (!have_lookahead_) {
      // Returns at once: a byte waiting is taken into the look-ahead, nothing waiting is no data.
      look_for_byte(wait_for(POLLIN, 0));
    }
    const bool empty = output_empty();
    if (faulted_) return 0;
    std::uint16_t status = 0;
    if (have_lookahead_) status |= status_data_ready;
    if (empty) status |= status_transmitter_empty;
    return status;
  }

  std::uint16_t wait_status(std::uint16_t mask, std::int64_t timeout_ms) override {
    const std::int64_t end_us = monotonic_now_us() + std::max<std::int64_t>(timeout_ms, 0) * 1000;
    for (;;) {
      const std::uint16_t status = serial_status();
      if ((status & mask) == mask || faulted_ || interrupted()) return status;
      const std::int64_t left_us = end_us - monotonic_now_us();
      if (left_us <= 0) return status;
      // Sleep until the next moment the status can change, or the end of the wait.
      std::int64_t sleep_us = left_us;
      if ((mask & status_transmitter_empty) != 0 && (status & status_transmitter_empty) == 0) {
        sleep_us = std::min(sleep_us, output_drain_us());
      }
      if ((mask & status_data_ready) != 0 && (status & status_data_ready) == 0) {
        // Woken by a character as soon as it arrives.
        if (look_for_byte(wait_for(POLLIN, to_poll_ms(std::min(sleep_us, longest_nap_us))))) {
          sleep_us_for(shortest_nap_us, cancel_);
        }
      } else {
        sleep_us_for(sleep_us, cancel_);
      }
    }
  }

  void delay_centiseconds(std::int32_t count) override {
    if (trace_) trace_->flush();  // a pause ends a run of bytes in the trace
    wait_centiseconds(clock_, count);
  }

  std::int64_t monotonic_ms() override { return monotonic_now_ms(); }

  bool faulted() const override { return faulted_; }
  std::string fault_message() const override { return fault_message_; }
  bool interrupted() const override { return cancel_.cancelled(); }
  std::string trace_problem() const override { return trace_ ? trace_->problem() : std::string(); }

 private:
  void fault(std::string message) {
    if (faulted_) return;
    faulted_ = true;
    fault_message_ = std::move(message);
    if (trace_) trace_->note("fault: " + fault_message_);
  }

  void fault_errno(const std::string& what, int error, const char* tail = "") {
    fault("the port" + what + std::strerror(error) + tail);
  }

  // Reads one waiting byte into the look-ahead. A terminal set for reads that return at once
  // gives 0 bytes when none is waiting; a device gone away shows in poll (see wait_for).
  bool take_waiting_byte() {
    std::uint8_t b = 0;
    for (;;) {
      const ssize_t n = read(fd_, &b, 1);
      if (n == 1) {
        have_lookahead_ = true;
        lookahead_ = b;
        if (trace_) trace_->byte(TraceDirection::from_radio, baud_, b);
        return true;
      }
      if (n < 0 && errno == EINTR && !interrupted()) continue;
      if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        fault_errno(" has gone away (read: ", errno, ")");
      }
      return false;
    }
  }

  // True when the output queue is empty. A device that cannot tell (TIOCOUTQ not supported) is
  // taken as always empty: its writes are then paced by the kernel's buffer alone. The queue is
  // asked only after a send, so that the receive loops cost no more than a poll.
  bool output_empty() {
    if (outq_unknown_ || output_drained_) return true;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) {
      outq_unknown_ = true;
      return true;
    }
    output_drained_ = queued == 0;
    return output_drained_;
  }

  // After a poll for input: takes a waiting byte into the look-ahead, or faults the line on a
  // hang-up or an error. True when the device was readable yet gave nothing (never seen), so
  // that a wait can nap instead of spinning.
  bool look_for_byte(short events) {
    if (faulted_) return false;
    if ((events & POLLIN) != 0 && !take_waiting_byte()) {
      // Readable yet nothing to read: the end of the line, or a spurious wake.
      if ((events & (POLLHUP | POLLERR)) == 0) return !faulted_;
      fault("the port has gone away (the device hung up)");
    } else if ((events & POLLHUP) != 0) {
      fault("the port has gone away (the device hung up)");
    } else if ((events & (POLLERR | POLLNVAL)) != 0) {
      fault("the port has gone away (the device reported an error)");
    }
    return false;
  }

  // How long the output queue needs to drain: its length at the line's rate, but no longer than
  // the characters sent have left on the line by the clock (a device that passes them on at
  // once empties sooner), and never under a shortest nap, so that a wait does not spin.
  std::int64_t output_drain_us() {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return shortest_nap_us;
    std::int64_t drain_us = std::int64_t{queued} * character_us_;
    const std::int64_t on_line_us = on_line_until_us_ - monotonic_now_us();
    if (on_line_us > 0) drain_us = std::min(drain_us, on_line_us);
    return std::max(drain_us, shortest_nap_us);
  }

  // Waits until the characters sent so far would have left a real line at its speed.
  void wait_for_line_time() {
    const std::int64_t left_us = on_line_until_us_ - monotonic_now_us();
    if (left_us > 0) sleep_us_for(left_us, cancel_);
  }

  // Waits up to `ms` for `events` and returns what poll reported (0 when the time ran out).
  short wait_for(short events, int ms) {
    pollfd p{fd_, events, 0};
    int rc;
    do {
      rc = poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR && !interrupted());
    if (rc < 0 && errno == EINTR) return 0;  // the job was cancelled
    if (rc < 0) {
      fault_errno(" cannot be polled: ", errno);
      return 0;
    }
    return p.revents;
  }

  int fd_;
  std::string label_;
  termios original_;  // the port's settings before this run, put back at the end
  std::unique_ptr<LineTrace> trace_;
  const CancelToken& cancel_;  // the job's: once cancelled, the waits end and nothing is sent
  MonotonicDelayClock clock_;
  int baud_ = 0;
  std::int64_t character_us_ = 0;      // time of one character at the line's setting
  std::int64_t on_line_until_us_ = 0;  // when the characters sent so far have left the line
  bool have_lookahead_ = false;
  std::uint8_t lookahead_ = 0;
  bool outq_unknown_ = false;
  bool output_drained_ = true;  // the queue was seen empty and nothing was sent since
  bool faulted_ = false;
  std::string fault_message_;
};

}  // namespace

std::string default_serial_device(std::uint16_t port_number) {
  if (port_number == 0) return {};
  return "/dev/ttyS" + std::to_string(port_number - 1);
}

std::string default_serial_device_text() {
  return "/dev/ttyS<n-1>";
}

SerialOpenResult open_serial_port(const SerialPortSettings& settings, const CancelToken& cancel) {
  SerialOpenResult result;
  const std::string& device = settings.device_path;
  if (settings.port_number == 0 && device.empty()) {
    result.failure = SerialOpenFailure::no_such_device;
    result.message = "COM0 is not a serial port (ports are numbered from 1)";
    return result;
  }
  const std::string label = port_label(settings.port_number, device);

  // Opened as given, never through a shell. O_NONBLOCK: neither the open nor a read waits for
  // the modem lines or for data.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    open_failure(result, label, errno);
    return result;
  }
  termios current{};
  if (tcgetattr(fd, &current) != 0) {
    const int error = errno;
    close(fd);
    if (error == ENOTTY) {
      result.failure = SerialOpenFailure::not_serial;
      result.message = label + " cannot be used: not a serial device";
    } else {
      open_failure(result, label, error);
    }
    return result;
  }
  // One program on the port at a time: an advisory lock that every program of ours takes,
  // and the terminal's exclusive mode against programs that do not lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    open_failure(result, label, error);
    return result;
  }
  if (const auto holders = other_programs_holding(fd); !holders.empty()) {
    close(fd);
    std::string list;
    for (const auto& holder : holders)
      list += (list.empty() ? "" : "; ") + holder;
    result.failure = SerialOpenFailure::in_use;
    result.message = label + " is in use by another program (" + list + ")";
    return result;
  }
  ioctl(fd, TIOCEXCL);

  std::unique_ptr<LineTrace> trace;
  if (const std::string& path = settings.trace_path; !path.empty()) {
    std::string error;
    trace = LineTrace::append_to_file(path, error);
    if (!trace) {
      result.warnings.push_back("the trace file " + path + " cannot be opened (" + error +
                                "); going on without a trace");
    }
  }
  result.line = std::make_unique<PosixSerialLine>(fd, label, current, std::move(trace), cancel);
  return result;
}

}  // namespace radioprog
