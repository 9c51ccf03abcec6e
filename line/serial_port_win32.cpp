// The serial line on a Windows COM port.
//
// The PC's serial port held one received character and told, in its status word, whether a
// character was waiting and whether the transmitter could take the next one. Here the driver
// buffers the line; the status is made from a one-byte look-ahead read (data ready) and the
// driver's output queue (transmitter empty). Every wait is a ReadFile with COMMTIMEOUTS, which
// returns as soon as a character arrives, or a Sleep: nothing spins. (WaitCommEvent and
// GetCommModemStatus are not used: they do not work on every driver, Wine's among them.)
#include "line/serial_port_win32.hpp"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <optional>
#include <utility>

#include "line/line_trace.hpp"
#include "line/serial_line.hpp"
#include "system/cancel_token.hpp"
#include "system/console_cleanup.hpp"
#include "system/wide_text.hpp"

namespace radioprog {

namespace {

// The longest single ReadFile or Sleep of a long wait, so that a wait never overshoots by much
// and a cancelled job's wait ends soon (a token cancelled elsewhere does not wake it).
constexpr std::int64_t longest_read_wait_ms = 100;
// The most characters that can still be on their way after the driver has taken them: a
// UART's transmit FIFO. A device that takes everything at once (a USB adapter with a big
// buffer, a pty under Wine) is not waited for as if every character were still on the line.
constexpr std::int64_t characters_in_flight = 16;
constexpr DWORD send_limit_ms = static_cast<DWORD>(line_send_limit_ms);

std::int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t now_ms() {
  return now_us() / 1000;
}

// A sleep in short naps, so that a cancelled job's wait ends soon.
void sleep_ms(std::int64_t ms, const CancelToken& cancel) {
  const std::int64_t end = now_ms() + ms;
  for (std::int64_t left = ms; left > 0 && !cancel.cancelled(); left = end - now_ms()) {
    Sleep(static_cast<DWORD>(std::min(left, longest_read_wait_ms)));
  }
}

// The delay's clock: the monotonic clock read as seconds and milliseconds.
class SteadyDelayClock : public DelayClock {
 public:
  explicit SteadyDelayClock(const CancelToken& cancel) : cancel_(cancel) {}
  ClockReading now() override {
    const std::int64_t ms = now_ms();
    return {ms / 1000, static_cast<int>(ms % 1000)};
  }
  void pause_ms(int ms) override { sleep_ms(ms, cancel_); }
  bool stop_waiting() override { return cancel_.cancelled(); }

 private:
  const CancelToken& cancel_;
};

// The errors a read or write gives once the port is gone, as when a USB adapter is pulled.
bool means_removed(DWORD error) {
  switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

BYTE dcb_parity(char parity) {
  switch (parity) {
    case 'O':
      return ODDPARITY;
    case 'E':
      return EVENPARITY;
    default:
      return NOPARITY;
  }
}

void add(std::string& list, const char* what) {
  if (!list.empty()) list += ", ";
  list += what;
}

// The claim of our programs on a port: a mutex named after the device, which exists while one
// of them has the port open (the system drops it with the last handle, also when a program
// dies).
class PortClaim {
 public:
  explicit PortClaim(const std::string& device) {
    std::wstring name = L"Local\\radioprog-serial-";
    for (const wchar_t c : wide_from_utf8(device)) {
      // No backslash in an object's own name; device names do not differ in case.
      name.push_back(c == L'\\' ? L'/' : static_cast<wchar_t>(std::towupper(c)));
    }
    handle_ = CreateMutexW(nullptr, FALSE, name.c_str());
    if (handle_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }
  ~PortClaim() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  PortClaim(PortClaim&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  PortClaim& operator=(PortClaim&&) = delete;
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  bool held() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

class Win32SerialLine : public SerialLine {
 public:
  Win32SerialLine(HANDLE handle, std::string label, const DCB& original,
                  const COMMTIMEOUTS& original_timeouts, std::unique_ptr<LineTrace> trace,
                  PortClaim claim, const CancelToken& cancel)
      : claim_(std::move(claim)),
        handle_(handle),
        label_(std::move(label)),
        original_(original),
        original_timeouts_(original_timeouts),
        trace_(std::move(trace)),
        cancel_(cancel),
        clock_(cancel),
        // Ctrl-C or closing the console: the port gets its settings back before the end.
        interrupt_cleanup_([this] { restore_settings(); }) {
    if (trace_) trace_->note("open " + label_);
  }

  ~Win32SerialLine() override {
    if (faulted_ || interrupted()) {
      // What is still queued is not sent: the exchange was given up.
      PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    } else {
      // Let the last characters (the closing command) leave before the port gets its old
      // setting back: the driver's queue, then what a port's own buffer may still hold.
      FlushFileBuffers(handle_);
      wait_for_line_time();
    }
    restore_settings();
    CloseHandle(handle_);
    if (trace_) trace_->note("close " + label_);
  }

  Win32SerialLine(const Win32SerialLine&) = delete;
  Win32SerialLine& operator=(const Win32SerialLine&) = delete;

  void serial_init(std::uint8_t parameters) override {
    if (faulted_ || interrupted()) return;
    const LineSetting setting = decode_line_parameters(parameters);
    if (trace_) trace_->line_set(parameters, setting);
    DCB current{};
    current.DCBlength = sizeof current;
    if (GetCommState(handle_, &current) == 0) {
      fault_error(" cannot be read back: ", GetLastError());
      return;
    }
    const DCB wanted = line_dcb(current, setting);
    // Characters already handed over leave at the old setting: FlushFileBuffers waits for the
    // driver's queue, and the line's own time covers the last characters in the port.
    if (!output_drained_) FlushFileBuffers(handle_);
    wait_for_line_time();
    if (interrupted()) return;
    DCB asked = wanted;
    if (SetCommState(handle_, &asked) == 0) {
      fault_error(" cannot be set to " + describe_line_setting(setting) + ": ", GetLastError());
      return;
    }
    DCB taken{};
    taken.DCBlength = sizeof taken;
    if (GetCommState(handle_, &taken) == 0) {
      fault_error(" cannot be read back: ", GetLastError());
      return;
    }
    const std::string missing = dcb_not_taken(wanted, taken);
    if (!missing.empty()) {
      fault(label_ + " did not take the line setting " + describe_line_setting(setting) + " (" +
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
    // The time limits (the write's among them) are set once the port has any.
    if (!read_wait_ms_ && !set_read_wait(0)) return;
    DWORD written = 0;
    if (WriteFile(handle_, &character, 1, &written, nullptr) == 0) {
      fault_io("write", GetLastError());
      return;
    }
    if (written != 1) {
      // The write timeout passed: the port does not take characters.
      fault(label_ + " does not take characters (nothing could be sent for " +
            std::to_string(send_limit_ms / 1000) + " seconds)");
      return;
    }
    output_drained_ = false;
    if (trace_) trace_->byte(TraceDirection::to_radio, baud_, character);
    // Counted for at most the characters a UART's FIFO holds beyond the driver's queue.
    const std::int64_t now = now_us();
    on_line_until_us_ = std::min(std::max(on_line_until_us_, now) + character_us_,
                                 now + characters_in_flight * character_us_);
  }

  std::uint8_t serial_receive() override {
    if (!have_lookahead_ && !read_byte(0)) return 0;
    have_lookahead_ = false;
    return lookahead_;
  }

  // The status at once: a read that returns with what is there, and the driver's queue. The
  // link's waits sleep in wait_status.
  std::uint16_t serial_status() override {
    if (faulted_) return 0;
    if (!have_lookahead_) read_byte(0);
    return current_status(output_empty());
  }

  std::uint16_t wait_status(std::uint16_t mask, std::int64_t timeout_ms) override {
    const std::int64_t start = now_ms();
    for (;;) {
      const std::uint16_t status = faulted_ ? 0 : current_status(output_empty());
      if (faulted_ || interrupted() || (status & mask) == mask) return status;
      const std::int64_t left = timeout_ms - (now_ms() - start);
      if (left <= 0) return status;
      if ((mask & status_data_ready) != 0 && !have_lookahead_) {
        // Sleeps in the driver until a character comes or this part of the time is over.
        read_byte(static_cast<DWORD>(std::min(left, longest_read_wait_ms)));
      } else {
        Sleep(1);
      }
    }
  }

  void delay_centiseconds(std::int32_t count) override {
    if (trace_) trace_->flush();  // a pause ends a run of bytes in the trace
    wait_centiseconds(clock_, count);
  }

  std::int64_t monotonic_ms() override { return now_ms(); }

  bool faulted() const override { return faulted_; }
  std::string fault_message() const override { return fault_message_; }
  // The job was cancelled: Ctrl-C, Ctrl-Break or the console closing (stop_signals_win32.cpp),
  // or a front end's stop.
  bool interrupted() const override { return cancel_.cancelled(); }
  std::string trace_problem() const override { return trace_ ? trace_->problem() : std::string(); }

 private:
  std::uint16_t current_status(bool transmitter_empty) const {
    if (faulted_) return 0;
    std::uint16_t status = 0;
    if (have_lookahead_) status |= status_data_ready;
    if (transmitter_empty) status |= status_transmitter_empty;
    return status;
  }

  void fault(std::string message) {
    if (faulted_) return;
    faulted_ = true;
    fault_message_ = std::move(message);
    if (trace_) trace_->note("fault: " + fault_message_);
  }

  void fault_error(const std::string& what, DWORD error) {
    fault(label_ + what + system_error_text(error));
  }

  void fault_io(const char* what, DWORD error) { fault(io_failure_message(label_, what, error)); }

  // The read timeout for the next ReadFile: return at once with a waiting character, else
  // wait up to `ms` for one. Writes may take up to send_limit_ms.
  bool set_read_wait(DWORD ms) {
    if (read_wait_ms_ == ms) return true;
    COMMTIMEOUTS timeouts{};
    if (ms == 0) {
      timeouts.ReadIntervalTimeout = MAXDWORD;  // return at once with what is there
    } else {
      timeouts.ReadIntervalTimeout = MAXDWORD;
      timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
      timeouts.ReadTotalTimeoutConstant = ms;
    }
    timeouts.WriteTotalTimeoutConstant = send_limit_ms;
    if (SetCommTimeouts(handle_, &timeouts) == 0) {
      fault_error(" cannot be given its time limits: ", GetLastError());
      return false;
    }
    read_wait_ms_ = ms;
    return true;
  }

  // Reads one character into the look-ahead, waiting up to `ms` for it.
  bool read_byte(DWORD ms) {
    if (faulted_ || !set_read_wait(ms)) return false;
    std::uint8_t b = 0;
    DWORD got = 0;
    if (ReadFile(handle_, &b, 1, &got, nullptr) == 0) {
      fault_io("read", GetLastError());
      return false;
    }
    if (got != 1) return false;
    have_lookahead_ = true;
    lookahead_ = b;
    if (trace_) trace_->byte(TraceDirection::from_radio, baud_, b);
    return true;
  }

  // True when the driver's output queue is empty. Asked only after a send, so that the receive
  // loops cost no more than a read.
  bool output_empty() {
    if (output_drained_ || faulted_) return true;
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(handle_, &errors, &status) == 0) {
      fault_io("status", GetLastError());
      return true;
    }
    output_drained_ = status.cbOutQue == 0;
    return output_drained_;
  }

  // Waits until the characters sent so far would have left a real line at its speed, in short
  // sleeps that end the wait as soon as the job is cancelled (Ctrl-C).
  void wait_for_line_time() {
    const std::int64_t left_us = on_line_until_us_ - now_us();
    if (left_us > 0) sleep_ms((left_us + 999) / 1000, cancel_);
  }

  void restore_settings() {
    DCB original = original_;
    SetCommState(handle_, &original);
    COMMTIMEOUTS timeouts = original_timeouts_;
    SetCommTimeouts(handle_, &timeouts);
  }

  PortClaim claim_;  // first: released after the handle is closed
  HANDLE handle_;
  std::string label_;
  DCB original_;
  COMMTIMEOUTS original_timeouts_;
  std::unique_ptr<LineTrace> trace_;
  const CancelToken& cancel_;  // the job's: once cancelled, the waits end and nothing is sent
  SteadyDelayClock clock_;
  int baud_ = 0;
  std::int64_t character_us_ = 0;      // time of one character at the line's setting
  std::int64_t on_line_until_us_ = 0;  // when the characters sent so far have left the line
  std::optional<DWORD> read_wait_ms_;  // the read timeout the port has now
  bool have_lookahead_ = false;
  std::uint8_t lookahead_ = 0;
  bool output_drained_ = true;  // the queue was seen empty and nothing was sent since
  bool faulted_ = false;
  std::string fault_message_;
  InterruptCleanup interrupt_cleanup_;  // last: goes first, before the handle is closed
};

}  // namespace

DCB line_dcb(const DCB& current, const LineSetting& setting) {
  DCB dcb = current;
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(setting.baud);
  dcb.ByteSize = static_cast<BYTE>(setting.data_bits);
  dcb.Parity = dcb_parity(setting.parity);
  dcb.StopBits = setting.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = setting.parity == 'N' ? FALSE : TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  // Unused without software flow control, but some drivers refuse a setting whose two
  // characters are the same (both 0, as they read back from some USB adapters).
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  return dcb;
}

std::string dcb_not_taken(const DCB& wanted, const DCB& got) {
  std::string missing;
  if (got.BaudRate != wanted.BaudRate) add(missing, "speed");
  if (got.ByteSize != wanted.ByteSize) add(missing, "data bits");
  if (got.Parity != wanted.Parity) add(missing, "parity");
  if (got.StopBits != wanted.StopBits) add(missing, "stop bits");
  if (got.fBinary == 0) add(missing, "binary");
  if (got.fOutxCtsFlow != 0 || got.fOutxDsrFlow != 0 || got.fDsrSensitivity != 0 ||
      got.fRtsControl == RTS_CONTROL_HANDSHAKE || got.fRtsControl == RTS_CONTROL_TOGGLE ||
      got.fDtrControl == DTR_CONTROL_HANDSHAKE) {
    add(missing, "hardware flow control off");
  }
  if (got.fOutX != 0 || got.fInX != 0) add(missing, "software flow control off");
  if (got.fNull != 0 || got.fErrorChar != 0) add(missing, "every byte passed");
  return missing;
}

std::string open_failure_message(const std::string& label, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return label + " cannot be opened: no such device";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      // A COM port is opened by one program at a time; Windows refuses the next one so (and
      // Wine gives "busy" for a device another program holds exclusively).
      return label + " is in use by another program";
    default:
      return label + " cannot be opened: " + system_error_text(error);
  }
}

SerialOpenFailure open_failure_kind(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return SerialOpenFailure::no_such_device;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return SerialOpenFailure::in_use;
    default:
      return SerialOpenFailure::other;
  }
}

std::string io_failure_message(const std::string& label, const char* what, DWORD error) {
  if (means_removed(error)) {
    return label + " has gone away (the device was removed: " + system_error_text(error) + ")";
  }
  return label + " has gone away (" + what + ": " + system_error_text(error) + ")";
}

std::string default_serial_device(std::uint16_t port_number) {
  if (port_number == 0) return {};
  // The device namespace works for every port number; plain "COM10" would not.
  return "\\\\.\\COM" + std::to_string(port_number);
}

std::string default_serial_device_text() {
  return "\\\\.\\COM<n>";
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
  const auto fail = [&](DWORD error) {
    result.failure = open_failure_kind(error);
    result.message = open_failure_message(label, error);
    return std::move(result);
  };

  // One program on the port at a time: a named mutex that every program of ours takes (Wine
  // lets a second open of a COM port through), and the open without sharing, by which Windows
  // itself refuses every other program.
  PortClaim claim(device);
  if (!claim.held()) return fail(ERROR_ACCESS_DENIED);
  const HANDLE handle = CreateFileW(wide_from_utf8(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
  DCB original{};
  original.DCBlength = sizeof original;
  COMMTIMEOUTS original_timeouts{};
  if (GetCommState(handle, &original) == 0 || GetCommTimeouts(handle, &original_timeouts) == 0) {
    CloseHandle(handle);
    result.failure = SerialOpenFailure::not_serial;
    result.message = label + " cannot be used: not a serial device";
    return result;
  }

  std::unique_ptr<LineTrace> trace;
  if (const std::string& path = settings.trace_path; !path.empty()) {
    std::string error;
    trace = LineTrace::append_to_file(path, error);
    if (!trace) {
      result.warnings.push_back("the trace file " + path + " cannot be opened (" + error +
                                "); going on without a trace");
    }
  }
  result.line = std::make_unique<Win32SerialLine>(handle, label, original, original_timeouts,
                                                  std::move(trace), std::move(claim), cancel);
  return result;
}

}  // namespace radioprog
