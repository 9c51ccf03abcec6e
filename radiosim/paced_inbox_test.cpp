#include "radiosim/paced_inbox.hpp"

#include <gtest/gtest.h>

#include <string>

namespace radioprog {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

const ObservedLine at_300{300, 'N', 1, 8, ""};
const ObservedLine at_1200{1200, 'N', 1, 8, ""};
const ObservedLine unknown{0, 'N', 1, 8, "unreadable"};
const ObservedLine seen_1200[2] = {at_1200, at_1200};

const RadioClock::time_point t0 = RadioClock::time_point() + std::chrono::hours(1);
const std::chrono::nanoseconds at_1200_baud = character_time(1200);

TEST(PacedInbox, CharacterTimesAreTenBitsAtTheSpeedTheyCameAt) {
  const struct {
    ObservedLine before, when_read;
    int baud;
  } cases[] = {
      {at_300, at_300, 300},    {at_1200, at_1200, 1200},
      {at_300, at_1200, 1200},   // the setting when it was read
      {at_300, unknown, 300},    // else the one before
      {unknown, unknown, 1200},  // else the command speed
  };
  for (const auto& c : cases) {
    const ObservedLine seen[2] = {c.before, c.when_read};
    EXPECT_EQ(baud_of_character(seen), c.baud);
  }
  // 10 bits: a start bit, eight data bits, a stop bit.
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(character_time(1200)).count(), 8333);
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(character_time(300)).count(), 33333);
}

TEST(PacedInbox, ARunOfCharactersIsHeardOneCharacterTimeApart) {
  // "G2" written at once, as a pty takes it: the second is heard a character time after the
  // first, not at the same moment.
  PacedInbox inbox;
  inbox.push('G', seen_1200, t0);
  inbox.push('2', seen_1200, t0);
  EXPECT_FALSE(inbox.take_due(t0 + at_1200_baud - microseconds(10))) << "still on the line";
  const auto first = inbox.take_due(t0 + at_1200_baud);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, 'G');
  EXPECT_FALSE(inbox.take_due(t0 + 2 * at_1200_baud - microseconds(10)));
  const auto second = inbox.take_due(t0 + 2 * at_1200_baud);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value, '2');
  EXPECT_EQ(second->seen[1], at_1200);
  EXPECT_EQ(inbox.size(), 0u);
}

TEST(PacedInbox, DeadlinesDoNotDriftAndAQuietLineStartsAfresh) {
  PacedInbox inbox;
  // Characters that arrive while the one before is still on the line: each due exactly one
  // character time after it, however late the radio looks.
  for (int k = 0; k < 10; ++k)
    inbox.push('0', seen_1200, t0 + k * microseconds(100));
  RadioClock::time_point last{};
  while (const auto c = inbox.take_due(t0 + milliseconds(500)))
    last = c->due;
  EXPECT_EQ(last - t0, 10 * at_1200_baud);

  // After a quiet second, the next character takes its time from its own arrival.
  const ObservedLine seen_300[2] = {at_300, at_300};
  inbox.push('U', seen_300, t0 + milliseconds(1500));
  EXPECT_EQ(inbox.next_due(), t0 + milliseconds(1500) + character_time(300));
}

TEST(PacedInbox, ARadioFarBehindCatchesUp) {
  // 1000 characters handed over at once (a busy machine let the PC far ahead): 8.3 s of line,
  // but none is heard later than three seconds after it came, so that the PC, waiting for an
  // answer, does not give the radio up.
  PacedInbox inbox;
  for (int k = 0; k < 1000; ++k)
    inbox.push('0', seen_1200, t0);
  RadioClock::time_point last{}, previous{};
  bool in_order = true;
  while (const auto c = inbox.take_next()) {
    in_order = in_order && c->due >= previous;
    previous = last = c->due;
  }
  EXPECT_TRUE(in_order);
  EXPECT_EQ(last, t0 + PacedInbox::longest_lag);
  inbox.push('G', seen_1200, t0 + std::chrono::seconds(10));
  EXPECT_EQ(inbox.next_due(), t0 + std::chrono::seconds(10) + at_1200_baud) << "paced again";
}

TEST(PacedInbox, ThePcMaySendMoreOnlyWhileFewerThanTwoWaitAndNoneIsOnItsWay) {
  PacedInbox inbox;
  EXPECT_TRUE(inbox.takes_more(t0));
  inbox.note_pc_wrote(t0);
  EXPECT_FALSE(inbox.takes_more(t0)) << "written, not arrived: it may be many characters";
  inbox.push('G', seen_1200, t0 + microseconds(50));
  EXPECT_TRUE(inbox.takes_more(t0)) << "one in the receiver: the next may be on its way";
  inbox.push('7', seen_1200, t0 + microseconds(50));
  EXPECT_FALSE(inbox.takes_more(t0));
  ASSERT_TRUE(inbox.take_next()) << "taken at once, due or not";
  EXPECT_TRUE(inbox.takes_more(t0));

  // A write that never arrives holds the PC only for a while.
  inbox.note_pc_wrote(t0);
  EXPECT_FALSE(inbox.takes_more(t0 + PacedInbox::arrival_allowance - microseconds(1)));
  EXPECT_TRUE(inbox.takes_more(t0 + PacedInbox::arrival_allowance));
}

}  // namespace
}  // namespace radioprog
