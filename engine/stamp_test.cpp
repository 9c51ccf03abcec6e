/*
 * Checks the date text and, in the record's raw bytes, what the two stamps write and what they
 * leave alone.
 */
#include "engine/stamp.hpp"

#include <gtest/gtest.h>

namespace radioprog {
namespace {

std::tm date(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

TEST(Stamp, DateTextHasNoLeadingZeros) {
  EXPECT_EQ(last_used_text(date(1987, 3, 5)), "3:5:87");
  EXPECT_EQ(last_used_text(date(1987, 12, 12)), "12:12:87");
  EXPECT_EQ(last_used_text(date(2000, 1, 1)), "1:1:100");
  EXPECT_EQ(last_used_text(date(2024, 12, 31)), "12:31:124");
}

TEST(Stamp, ShorterDateKeepsTailOfOlderOne) {
  Personality p;
  stamp_last_used(p, date(2024, 12, 31));  // "12:31:124"
  stamp_last_used(p, date(1987, 3, 5));    // "3:5:87"
  const std::string field(p.bytes().begin() + 136, p.bytes().begin() + 147);
  // "3:5:87" and its NUL cover 7 of the 11 bytes, so the "24" of the older date stays at offsets 7
  // and 8. The literal is split because "\024" would be read as one octal escape, and the length
  // keeps the embedded NULs.
  EXPECT_EQ(field, std::string("3:5:87\0"
                               "24\0\0",
                               11));
}

TEST(Stamp, SoftwareIdTakesBytesTwoAndThreeAndKeepsTheNext) {
  Personality p;
  // A marker other than zero, so that overwriting the third byte with a NUL would show.
  p.bytes()[149] = 'z';
  stamp_software_id(p, RadioId{'a', 'b', 'C', 'D'});
  EXPECT_EQ(p.bytes()[147], 'C');
  EXPECT_EQ(p.bytes()[148], 'D');
  EXPECT_EQ(p.bytes()[149], 'z');
}

}  // namespace
}  // namespace radioprog
