#include "line/serial_port.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "line/serial_line.hpp"
#include "system/program_environment.hpp"

extern char** environ;

namespace radioprog {
namespace {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A bare pseudo-terminal: the test holds the master end and plays the radio; the line under
// test opens the slave end as COM1.
class PtyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    slave_ = name;
    com1_.emplace("RADIO_COM1", slave_);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  std::unique_ptr<SerialLine> open_com1() {
    auto opened = open_serial_port(serial_port_settings(1, environment_setting), cancel_);
    EXPECT_TRUE(opened.line) << opened.message;
    return std::move(opened.line);
  }

  termios master_view() const {
    termios t{};
    EXPECT_EQ(tcgetattr(master_, &t), 0);
    return t;
  }

  // Everything the line sent so far, waiting up to a second for `count` bytes.
  std::vector<std::uint8_t> read_master(std::size_t count) {
    std::vector<std::uint8_t> got;
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      std::uint8_t buffer[512];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  int master_ = -1;
  std::string slave_;
  std::optional<ScopedEnv> com1_;
  CancelToken cancel_;  // the job's token, which the line opened by open_com1() watches
};

// Waits, as the link does, until data ready or two seconds passed.
bool wait_data_ready(SerialLine& line) {
  return (line.wait_status(status_data_ready, 2000) & status_data_ready) == status_data_ready;
}

TEST(SerialDeviceForPort, EnvironmentOrTheStandardPort) {
  ScopedEnv com1("RADIO_COM1", std::nullopt);
  ScopedEnv com2("RADIO_COM2", std::nullopt);
  ScopedEnv com3("RADIO_COM3", "/dev/ttyUSB0");
  ScopedEnv com4("RADIO_COM4", "");
  ScopedEnv com12("RADIO_COM12", std::nullopt);
  EXPECT_EQ(serial_device_for_port(1, environment_setting), "/dev/ttyS0");
  EXPECT_EQ(serial_device_for_port(2, environment_setting), "/dev/ttyS1");
  EXPECT_EQ(serial_device_for_port(3, environment_setting), "/dev/ttyUSB0");
  EXPECT_EQ(serial_device_for_port(4, environment_setting), "/dev/ttyS3")
      << "an empty setting counts as none";
  EXPECT_EQ(serial_device_for_port(12, environment_setting), "/dev/ttyS11");
}

TEST(OpenSerialPort, FailureNamesThePortTheDeviceAndTheReason) {
  const CancelToken cancel;
  char dir[] = "/tmp/posix_serial_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string plain_file = std::string(dir) + "/plain";
  std::ofstream(plain_file) << "not a terminal";
  const std::string missing = std::string(dir) + "/missing";
  const struct {
    std::string device;
    std::string expected;
    SerialOpenFailure failure;
  } cases[] = {
      {missing, "COM3 (" + missing + ") cannot be opened: no such device",
       SerialOpenFailure::no_such_device},
      {plain_file, "COM3 (" + plain_file + ") cannot be used: not a serial device",
       SerialOpenFailure::not_serial},
      {"/dev/null", "COM3 (/dev/null) cannot be used: not a serial device",
       SerialOpenFailure::not_serial},
      {std::string(dir) + "/a name; rm -rf x",
       "COM3 (" + std::string(dir) + "/a name; rm -rf x) cannot be opened: no such device",
       SerialOpenFailure::no_such_device},
  };
  for (const auto& c : cases) {
    ScopedEnv com3("RADIO_COM3", c.device);
    const auto opened = open_serial_port(serial_port_settings(3, environment_setting), cancel);
    EXPECT_EQ(opened.line, nullptr) << c.device;
    EXPECT_EQ(opened.message, c.expected);
    EXPECT_EQ(opened.failure, c.failure) << c.device;
    EXPECT_EQ(opened.advice, "") << c.device;
    // The same device named alone is named alone in the message.
    const auto named =
        open_serial_port(serial_device_settings(c.device, environment_setting), cancel);
    EXPECT_EQ(named.line, nullptr) << c.device;
    EXPECT_EQ(named.message, c.expected.substr(c.expected.find(c.device))
                                 .erase(c.device.size(), 1))  // without the ")" after the device
        << c.device;
    EXPECT_EQ(named.failure, c.failure) << c.device;
  }
  const auto zero = open_serial_port(serial_port_settings(0, environment_setting), cancel);
  EXPECT_EQ(zero.line, nullptr);
  EXPECT_EQ(zero.message, "COM0 is not a serial port (ports are numbered from 1)");
  EXPECT_EQ(zero.failure, SerialOpenFailure::no_such_device);
  std::remove(plain_file.c_str());
  rmdir(dir);
}

TEST(OpenSerialPort, PermissionDeniedSuggestsTheDialoutGroup) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens every device";
  char path[] = "/tmp/posix_serial_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  chmod(path, 0);
  const CancelToken cancel;
  ScopedEnv com2("RADIO_COM2", std::string(path));
  const auto opened = open_serial_port(serial_port_settings(2, environment_setting), cancel);
  EXPECT_EQ(opened.line, nullptr);
  EXPECT_EQ(opened.message, "COM2 (" + std::string(path) +
                                ") cannot be opened: permission denied (you may need to be in "
                                "the dialout group)");
  EXPECT_EQ(opened.failure, SerialOpenFailure::permission_denied);
  EXPECT_EQ(opened.advice, "run sudo adduser $USER dialout, then log in again");
  std::remove(path);
}

TEST_F(PtyFixture, SecondProgramOnTheSamePortIsRefused) {
  auto first = open_com1();
  ASSERT_TRUE(first);
  const CancelToken cancel;
  const auto second = open_serial_port(serial_port_settings(1, environment_setting), cancel);
  EXPECT_EQ(second.line, nullptr);
  EXPECT_EQ(second.message, "COM1 (" + slave_ + ") is in use by another program");
  first.reset();
  EXPECT_TRUE(open_serial_port(serial_port_settings(1, environment_setting), cancel).line)
      << "the port is free again once the first closed it";
}

// A program that keeps the port open without locking it (a terminal program, a modem prober)
// would take the radio's answers: the port is refused, naming it, and nothing is sent.
// Two such programs are both named, in the order of their process ids.
TEST_F(PtyFixture, APortThatAnotherProgramHoldsIsRefusedNamingIt) {
  for (const int programs : {1, 2}) {
    SCOPED_TRACE(std::to_string(programs) + " holding the port");
    std::vector<pid_t> holders;
    for (int n = 0; n < programs; ++n) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK,
                                       0);
      char sleep_name[] = "sleep";
      char seconds[] = "30";
      char* argv[] = {sleep_name, seconds, nullptr};
      pid_t holder = 0;
      ASSERT_EQ(posix_spawnp(&holder, "sleep", &actions, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      holders.push_back(holder);
      // Until it runs as sleep (a spawn may return before the program is in place).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      std::string comm;
      while (comm != "sleep" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in("/proc/" + std::to_string(holder) + "/comm");
        std::getline(in, comm);
      }
    }

    const auto refused = open_serial_port(serial_port_settings(1, environment_setting), cancel_);
    for (const pid_t holder : holders) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    std::sort(holders.begin(), holders.end());
    std::string named;
    for (const pid_t holder : holders)
      named += (named.empty() ? "" : "; ") + std::string("sleep, pid ") + std::to_string(holder);
    EXPECT_EQ(refused.line, nullptr);
    EXPECT_EQ(refused.message,
              "COM1 (" + slave_ + ") is in use by another program (" + named + ")");
    EXPECT_EQ(refused.failure, SerialOpenFailure::in_use);
    EXPECT_TRUE(read_master(1).empty()) << "nothing was sent";
    EXPECT_TRUE(open_com1()) << "the port is free once the other program has let it go";
  }
}

TEST_F(PtyFixture, ADeviceNamedAloneOpensAndIsNamedAsItself) {
  char path[] = "/tmp/posix_serial_trace_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    ScopedEnv trace("RADIO_TRACE", std::string(path));
    auto opened = open_serial_port(serial_device_settings(slave_, environment_setting), cancel_);
    ASSERT_TRUE(opened.line) << opened.message;
    EXPECT_EQ(opened.failure, SerialOpenFailure::none);
    EXPECT_EQ(port_label(0, slave_), slave_);
    EXPECT_EQ(port_label(1, slave_), "COM1 (" + slave_ + ")");
    opened.line->serial_init(line_1200_8n1);
    opened.line->serial_send('G');
    EXPECT_EQ(read_master(1), (std::vector<std::uint8_t>{'G'}));
  }
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_NE(first.find("open " + slave_), std::string::npos) << first;
  std::remove(path);
}

// The process at the other end of a pseudo-terminal (a simulated radio, which holds the PC's end
// too) is the device the line leads to, not another program on the port.
TEST_F(PtyFixture, TheProcessAtThePseudoTerminalsOtherEndIsNotAnotherProgram) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
  posix_spawn_file_actions_adddup2(&actions, master_, 3);
  char sleep_name[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_name, seconds, nullptr};
  pid_t holder = 0;
  ASSERT_EQ(posix_spawnp(&holder, "sleep", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string comm;
  while (comm != "sleep" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in("/proc/" + std::to_string(holder) + "/comm");
    std::getline(in, comm);
  }

  const auto opened = open_serial_port(serial_port_settings(1, environment_setting), cancel_);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_NE(opened.line, nullptr) << opened.message;
}

TEST_F(PtyFixture, EveryByteValuePassesUnchangedBothWays) {
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_1200_8n1);
  ASSERT_FALSE(line->faulted()) << line->fault_message();

  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(write(master_, all.data(), all.size()), 256);
  std::vector<std::uint8_t> received;
  while (received.size() < 256 && wait_data_ready(*line)) {
    const std::uint16_t status = line->serial_status();
    EXPECT_EQ(status & status_data_ready, status_data_ready) << "data ready until taken";
    received.push_back(line->serial_receive());
  }
  EXPECT_EQ(received, all);

  for (const std::uint8_t b : all)
    line->serial_send(b);  // back to back, no status poll
  EXPECT_EQ(read_master(256), all);
  EXPECT_FALSE(line->faulted());
}

TEST_F(PtyFixture, StatusReportsTransmitterEmptyAndNoDataOnAQuietLine) {
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_300_8n1);
  const std::uint16_t status = line->serial_status();
  EXPECT_EQ(status & status_data_ready, 0);
  EXPECT_EQ(status & status_transmitter_empty, status_transmitter_empty);
}

TEST_F(PtyFixture, StatusWaitWakesForACharacterOrEndsAtItsTime) {
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_1200_8n1);
  // Nothing comes: the wait lasts its whole time and reports no data.
  const std::int64_t before = line->monotonic_ms();
  EXPECT_EQ(line->wait_status(status_data_ready, 150) & status_data_ready, 0);
  EXPECT_GE(line->monotonic_ms() - before, 150);
  // A character arriving during the wait ends it, and is the one taken.
  std::thread radio([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint8_t h = 'H';
    EXPECT_EQ(write(master_, &h, 1), 1);
  });
  const std::uint16_t status = line->wait_status(status_data_ready, 5000);
  radio.join();
  EXPECT_EQ(status & status_data_ready, status_data_ready);
  EXPECT_EQ(line->serial_receive(), 'H');
  // The transmitter of a pty is empty at once.
  line->serial_send('G');
  EXPECT_EQ(line->wait_status(status_transmitter_empty, 1000) & status_transmitter_empty,
            status_transmitter_empty);
  EXPECT_EQ(read_master(1), (std::vector<std::uint8_t>{'G'}));
}

// A front end that runs two jobs cancels one of them from its own thread: that line's long waits
// end (a wait that did not would run into the test's time limit) and it sends nothing more,
// while the other line, opened with a token of its own, goes on.
TEST_F(PtyFixture, ACancelledTokenEndsItsOwnLinesWaitsAndNoOther) {
  const int other_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other_master, 0);
  ASSERT_EQ(grantpt(other_master), 0);
  ASSERT_EQ(unlockpt(other_master), 0);
  char other_name[128];
  ASSERT_EQ(ptsname_r(other_master, other_name, sizeof other_name), 0);
  const ScopedEnv com2("RADIO_COM2", std::string(other_name));
  const CancelToken other_cancel;
  auto other = open_serial_port(serial_port_settings(2, environment_setting), other_cancel).line;
  ASSERT_TRUE(other);
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_1200_8n1);
  other->serial_init(line_1200_8n1);

  std::thread front_end([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel_.cancel();
  });
  const std::uint16_t status = line->wait_status(status_data_ready, 3'600'000);
  front_end.join();
  EXPECT_EQ(status & status_data_ready, 0);
  EXPECT_TRUE(line->interrupted());
  line->delay_centiseconds(360'000);  // an hour, ended at once
  line->serial_send('G');
  EXPECT_TRUE(read_master(1).empty()) << "a cancelled line sends nothing";

  EXPECT_FALSE(other->interrupted());
  other->serial_send('G');
  pollfd p{other_master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  std::uint8_t got = 0;
  EXPECT_EQ(read(other_master, &got, 1), 1);
  EXPECT_EQ(got, 'G');
  other.reset();
  close(other_master);
}

TEST_F(PtyFixture, LineSettingsReachTheDevice) {
  auto line = open_com1();
  ASSERT_TRUE(line);
  const struct {
    std::uint8_t parameters;
    speed_t speed;
    bool two_stop_bits;
  } cases[] = {
      {line_300_8n1, B300, false}, {line_1200_8n1, B1200, false}, {0x03, B110, false},
      {0x23, B150, false},         {0x63, B600, false},           {0xA3, B2400, false},
      {0xC3, B4800, false},        {0xE3, B9600, false},          {0x87, B1200, true},
      {0x53, B300, false},  // parity code 10 means none
  };
  for (const auto& c : cases) {
    line->serial_init(c.parameters);
    ASSERT_FALSE(line->faulted()) << line->fault_message();
    const termios t = master_view();  // a pty's master reads the slave's settings
    EXPECT_EQ(cfgetospeed(&t), c.speed) << int(c.parameters);
    EXPECT_EQ(cfgetispeed(&t), c.speed) << int(c.parameters);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits) << int(c.parameters);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), tcflag_t{CS8});
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  }
}

// On a pty the kernel reports an empty queue at once; the setting must still not change under
// characters that a real line would be sending: "G9" at 1200 baud takes about 17 ms.
TEST_F(PtyFixture, ASettingChangeWaitsForTheCharactersOnTheLine) {
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_1200_8n1);
  const auto sent = std::chrono::steady_clock::now();
  line->serial_send('G');
  line->serial_send('9');
  line->serial_init(line_300_8n1);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::microseconds(2 * 8333));
  EXPECT_EQ(read_master(2), (std::vector<std::uint8_t>{'G', '9'}));
}

TEST_F(PtyFixture, ASettingTheDeviceCannotTakeFaultsTheLine) {
  // A pseudo-terminal always carries 8 data bits without parity, so a request for 7 data bits
  // and even parity does not take: the line must refuse to go on.
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(0x9A);  // 1200 baud, even parity, 1 stop bit, 7 data bits
  EXPECT_TRUE(line->faulted());
  EXPECT_EQ(line->fault_message(),
            "the port did not take the line setting 1200 baud 7E1 (data "
            "bits, parity)");
}

TEST_F(PtyFixture, DeviceGoingAwayFaultsTheLineAtOnce) {
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_1200_8n1);
  ASSERT_FALSE(line->faulted());
  close(master_);
  master_ = -1;
  const std::int64_t before = line->monotonic_ms();
  const std::uint16_t status = line->serial_status();
  EXPECT_TRUE(line->faulted());
  EXPECT_EQ(status & status_data_ready, 0);
  EXPECT_EQ(line->fault_message(), "the port has gone away (the device hung up)");
  // Once faulted, every call returns at once (or after a short pause), never a spin on errors.
  line->serial_send('G');
  line->serial_init(line_300_8n1);
  for (int i = 0; i < 10; ++i)
    line->serial_status();
  EXPECT_LT(line->monotonic_ms() - before, 1000);
  EXPECT_EQ(line->fault_message(), "the port has gone away (the device hung up)")
      << "the first fault is the one reported";
}

TEST_F(PtyFixture, ClosingPutsThePortBackAsItWasFound) {
  // Another program's settings on the port (9600 baud, canonical mode, echo) must be there
  // again after a run, and the port must no longer be exclusive.
  const int other = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(other, &before), 0);
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  before.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(other, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(other, &before), 0);
  {
    auto line = open_com1();
    ASSERT_TRUE(line);
    line->serial_init(line_300_8n1);
    line->serial_send('U');
    line->serial_init(line_1200_8n1);
    // qemu-user does not pass TIOCGEXCL through: there, exclusive mode cannot be seen.
    int exclusive = 0;
    if (ioctl(other, TIOCGEXCL, &exclusive) == 0) {
      EXPECT_EQ(exclusive, 1);
    }
  }
  termios after{};
  ASSERT_EQ(tcgetattr(other, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  int exclusive = 1;
  if (ioctl(other, TIOCGEXCL, &exclusive) == 0) {
    EXPECT_EQ(exclusive, 0);
  }
  close(other);
}

TEST_F(PtyFixture, DelayWaitsAtLeastTwelveHundredths) {
  auto line = open_com1();
  ASSERT_TRUE(line);
  const std::int64_t before = line->monotonic_ms();
  line->delay_centiseconds(0);
  EXPECT_GE(line->monotonic_ms() - before, 110);  // 12 whole hundredths of the clock
}

TEST_F(PtyFixture, TraceLogsEveryByteAndSettingChange) {
  char path[] = "/tmp/posix_serial_trace_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    ScopedEnv trace("RADIO_TRACE", std::string(path));
    auto line = open_com1();
    ASSERT_TRUE(line);
    line->serial_init(line_300_8n1);
    line->serial_send('U');
    const std::uint8_t h = 'H';
    ASSERT_EQ(write(master_, &h, 1), 1);
    ASSERT_TRUE(wait_data_ready(*line));
    EXPECT_EQ(line->serial_receive(), 'H');
    line->serial_init(line_1200_8n1);
    line->serial_send(0x47);
    line->serial_send(0xFF);
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> tails;
  for (std::string l; std::getline(text, l);) {
    ASSERT_GT(l.size(), 25u) << l;
    tails.push_back(l.substr(25));  // after "YYYY-MM-DD HH:MM:SS.mmm  "
  }
  const auto column = [](std::string hex) {
    hex.resize(16 * 3 - 1, ' ');  // sixteen bytes a line; the text column lines up
    return hex;
  };
  const std::vector<std::string> expected = {
      "open COM1 (" + slave_ + ")",
      "line set  0x43 = 300 baud 8N1",
      "PC->radio  300 baud  " + column("55") + "  |U|",
      "radio->PC  300 baud  " + column("48") + "  |H|",
      "line set  0x83 = 1200 baud 8N1",
      "PC->radio  1200 baud  " + column("47 FF") + "  |G.|",
      "close COM1 (" + slave_ + ")",
  };
  EXPECT_EQ(tails, expected);
  std::remove(path);
}

TEST_F(PtyFixture, TraceFileThatCannotBeOpenedWarnsAndTheRunGoesOn) {
  ScopedEnv trace("RADIO_TRACE", "/nonexistent-dir/trace.txt");
  const CancelToken cancel;
  auto opened = open_serial_port(serial_port_settings(1, environment_setting), cancel);
  ASSERT_EQ(opened.warnings.size(), 1u);
  const std::string warning = opened.warnings[0];
  EXPECT_TRUE(opened.line);
  EXPECT_NE(warning.find("/nonexistent-dir/trace.txt"), std::string::npos) << warning;
  EXPECT_NE(warning.find("going on without a trace"), std::string::npos) << warning;
}

}  // namespace
}  // namespace radioprog
