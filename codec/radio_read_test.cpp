/*
 * Runs read_radio against a scripted line and checks when it downloads again and what it keeps.
 * good_text builds a download whose checksum matches, the tests spoil copies of it, and
 * ChangingRadio hands these out one exchange at a time. The outcome, the exchange count and the
 * retry notices must then agree.
 */
#include "radio_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_line.hpp"

namespace radioprog {
namespace {

std::string good_text() {
  RadioImage image;
  image.set_byte(0, 0x2A);
  image.set_byte(4, 16);
  // The sum is taken after the bytes are set: 0x2A + 16 = 0x003A, stored in bytes 416 and 417.
  store_image_checksum(image, 1);
  HexText text;
  hex_encode_image(image, 1, text);
  return std::string(text.chars.begin(), text.chars.begin() + 1024);
}

// A line whose radio answers each "G7" with the next of `replies` (the last one again after).
class ChangingRadio : public ScriptedLine {
 public:
  explicit ChangingRadio(std::vector<std::string> replies) : replies_(std::move(replies)) {
    reply_to_g7(replies_.at(0));
  }
  void serial_send(std::uint8_t c) override {
    ScriptedLine::serial_send(c);
    if (c == '9') {  // an exchange ended: the next "G7" gets the next reply
      // The index stops at the last reply, so a list of one bad reply stays bad for every
      // exchange.
      next_ = std::min(next_ + 1, replies_.size() - 1);
      reply_to_g7(replies_[next_]);
    }
  }

 private:
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
};

TEST(ReadRadio, RetriesWhileTheDownloadDoesNotCheckOut) {
  std::string noisy = good_text();
  // Not a hex digit, so this download fails on its characters.
  noisy[100] = 'x';
  std::string bad_sum = good_text();
  // The first digit of byte 416 goes from '0' to '1': still valid hex, but the stored sum reads
  // 0x103A against a computed 0x003A.
  bad_sum[2 * 416] = bad_sum[2 * 416] == '0' ? '1' : '0';
  const struct {
    const char* name;
    std::vector<std::string> replies;
    int retries;
    bool checks_out;
    int exchanges;
  } cases[] = {
      {"good at once", {good_text()}, 2, true, 1},
      {"noise, then good", {noisy, good_text()}, 2, true, 2},
      {"bad, bad, good", {noisy, bad_sum, good_text()}, 2, true, 3},
      {"always bad: the read and two retries", {bad_sum}, 2, false, 3},
      {"no retries asked for", {noisy, good_text()}, 0, false, 1},
  };
  for (const auto& c : cases) {
    ChangingRadio line(c.replies);
    LinkState state;
    std::vector<int> notices;
    const RadioRead read =
        read_radio(line, state, c.retries, [&](int retry, int retries, const DownloadCheck& why) {
          EXPECT_EQ(retries, c.retries);
          EXPECT_FALSE(why.ok());
          notices.push_back(retry);
        });
    EXPECT_EQ(read.checks_out(), c.checks_out) << c.name;
    EXPECT_EQ(read.exchanges, c.exchanges) << c.name;
    // The first exchange gives no notice, so three exchanges give two.
    EXPECT_EQ(notices.size(), static_cast<std::size_t>(c.exchanges - 1)) << c.name;
    EXPECT_TRUE(read.downloaded) << c.name;
    EXPECT_EQ(line.count_sent('U'), 1u) << c.name << ": the radio stays awake";
    EXPECT_EQ(line.closings(), c.exchanges) << c.name;
  }
}

TEST(ReadRadio, ALinkFailureOnARetryKeepsTheEarlierDownload) {
  std::string noisy = good_text();
  noisy[100] = 'x';
  // The second reply breaks off after 200 of 1024 characters. The time-out ends the read with one
  // retry unused, and the check result is still that of the first download.
  ChangingRadio line({noisy, good_text().substr(0, 200)});
  LinkState state;
  const RadioRead read = read_radio(line, state, 2);
  EXPECT_FALSE(read.checks_out());
  EXPECT_EQ(read.link.status, LinkStatus::timed_out);
  EXPECT_TRUE(read.downloaded);
  EXPECT_EQ(read.check.fault, DownloadFault::bad_character);
  EXPECT_EQ(read.exchanges, 2);
}

TEST(ReadRadio, SuspectFileSitsBesideTheFile) {
  EXPECT_EQ(suspect_file_path("radio.pers"), "radio.pers.suspect");
  EXPECT_EQ(suspect_file_path("/a/b/c.pers"), "/a/b/c.pers.suspect");
}

}  // namespace
}  // namespace radioprog
