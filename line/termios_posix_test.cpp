/*
 * Checks the building and the comparing of raw line settings on termios values in memory, without
 * opening a device. The building tests start from a terminal with processing switched on, so that
 * a flag left uncleared shows up. The comparing tests take a built setting as wanted, alter a copy
 * the way a device might, and expect the matching names.
 */
#include "line/termios_posix.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace radioprog {
namespace {

// A terminal as a login shell leaves it: every kind of processing on.
termios cooked_terminal() {
  termios t{};
  t.c_iflag = BRKINT | ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | INPCK | PARMRK |
              IMAXBEL | IGNPAR | IGNBRK;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN;
  // Seven bits, odd parity and two stop bits are leftovers that would spoil an 8N1 frame if they
  // were not cleared first.
  t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  // 38400 is not among the supported speeds, so a speed that was never set cannot pass by chance.
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

// Eight speeds, three parities, two stop-bit counts and four sizes give 192 settings.
TEST(RawLineTermios, EveryFrameOfEverySpeed) {
  const struct {
    int baud;
    speed_t code;
  } speeds[] = {{110, B110},   {150, B150},   {300, B300},   {600, B600},
                {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}};
  const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  for (const auto& speed : speeds) {
    for (const char parity : {'N', 'O', 'E'}) {
      for (const int stop : {1, 2}) {
        for (int data = 5; data <= 8; ++data) {
          const LineSetting setting{speed.baud, parity, stop, data};
          const auto t = raw_line_termios(cooked_terminal(), setting);
          // ASSERT leaves the test here, because the lines below dereference the optional.
          ASSERT_TRUE(t.has_value()) << speed.baud;
          // Names the failing setting, for example "300N18" for 300 baud, no parity, one stop bit,
          // eight data bits.
          SCOPED_TRACE(std::to_string(speed.baud) + parity + std::to_string(stop) +
                       std::to_string(data));
          EXPECT_EQ(cfgetispeed(&*t), speed.code);
          EXPECT_EQ(cfgetospeed(&*t), speed.code);
          // Data bits 5 to 8 map to indexes 0 to 3.
          EXPECT_EQ(t->c_cflag & CSIZE, sizes[data - 5]);
          EXPECT_EQ((t->c_cflag & PARENB) != 0, parity != 'N');
          // Without parity the odd flag has no meaning, so it is not checked for 'N'.
          if (parity != 'N') {
            EXPECT_EQ((t->c_cflag & PARODD) != 0, parity == 'O');
          }
          EXPECT_EQ((t->c_cflag & CSTOPB) != 0, stop == 2);
        }
      }
    }
  }
}

TEST(RawLineTermios, PassesEveryByteUnchanged) {
  const auto t = raw_line_termios(cooked_terminal(), LineSetting{1200, 'N', 1, 8});
  ASSERT_TRUE(t.has_value());
  // The whole word can be compared with zero because the input flags cooked_terminal sets are all
  // ones the function clears.
  EXPECT_EQ(t->c_iflag, 0u) << "input translation, parity marks or flow control left on";
  // ONLCR may stay set; it does nothing once OPOST is off.
  EXPECT_EQ(t->c_oflag & OPOST, 0u) << "output translation left on";
  EXPECT_EQ(t->c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN), 0u);
  EXPECT_EQ(t->c_cflag & CRTSCTS, 0u) << "hardware flow control left on";
  EXPECT_EQ(t->c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(t->c_cflag & HUPCL, 0u);
  EXPECT_EQ(t->c_cc[VMIN], 0);
  EXPECT_EQ(t->c_cc[VTIME], 0);
}

TEST(RawLineTermios, SpeedWithoutACode) {
  EXPECT_FALSE(raw_line_termios(cooked_terminal(), LineSetting{1234, 'N', 1, 8}).has_value());
  // In termios B0 means hang up, so a speed of 0 must yield no code.
  EXPECT_FALSE(termios_speed(0).has_value());
}

TEST(TermiosNotTaken, NamesWhatTheDeviceChanged) {
  // 7E2 makes each change below a real one: with 8N1, clearing PARENB or CSTOPB or setting CS8
  // would alter nothing.
  const termios wanted = *raw_line_termios(cooked_terminal(), LineSetting{1200, 'E', 2, 7});
  const struct {
    const char* expected;
    std::function<void(termios&)> device_change;
  } cases[] = {
      {"", [](termios&) {}},
      {"speed", [](termios& t) { cfsetospeed(&t, B9600); }},
      {"speed", [](termios& t) { cfsetispeed(&t, B300); }},
      {"data bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS8; }},
      {"parity", [](termios& t) { t.c_cflag &= ~PARENB; }},
      {"parity", [](termios& t) { t.c_cflag |= PARODD; }},
      {"stop bits", [](termios& t) { t.c_cflag &= ~CSTOPB; }},
      {"hardware flow control off", [](termios& t) { t.c_cflag |= CRTSCTS; }},
      {"receiver on, modem lines ignored", [](termios& t) { t.c_cflag &= ~CLOCAL; }},
      {"raw input", [](termios& t) { t.c_iflag |= ICRNL; }},
      {"raw input", [](termios& t) { t.c_iflag |= IXON; }},
      {"raw output", [](termios& t) { t.c_oflag |= OPOST; }},
      {"no echo, no canonical mode, no signals", [](termios& t) { t.c_lflag |= ECHO; }},
      {"non-blocking reads", [](termios& t) { t.c_cc[VMIN] = 1; }},
      {"speed, stop bits",
       [](termios& t) {
         // Names come in the order of the checks, speed before stop bits, whatever order the
         // changes were made in.
         cfsetospeed(&t, B300);
         t.c_cflag &= ~CSTOPB;
       }},
  };
  for (const auto& c : cases) {
    termios got = wanted;
    c.device_change(got);
    EXPECT_EQ(termios_not_taken(wanted, got), c.expected);
  }
}

TEST(TermiosNotTaken, OddEvenFlagWithoutParityIsNoChange) {
  const termios wanted = *raw_line_termios(cooked_terminal(), LineSetting{300, 'N', 1, 8});
  termios got = wanted;
  // The same flag is reported as "parity" in the 7E2 cases above, where PARENB is on; here parity
  // is off on both sides.
  got.c_cflag |= PARODD;
  EXPECT_EQ(termios_not_taken(wanted, got), "");
}

}  // namespace
}  // namespace radioprog
