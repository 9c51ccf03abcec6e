/*
 * Checks the three steps of a read separately. read_radio runs against a scripted line whose
 * replies change from one exchange to the next, save_radio_read writes real files in a scratch
 * folder, and read_result is given reads and saves built by hand. Most of the tests walk a table
 * of cases, and c.name in the failure messages tells which row went wrong.
 */
#include "engine/radio_read.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codec/image_decoder.hpp"
#include "line/testing/scripted_line.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

// The text of a small image that checks out, the base that the tests spoil. The checksum is stored
// after the two bytes are set, so that it covers them, and the text is cut to the 1024 characters
// that make up one reply.
std::string good_text() {
  RadioImage image;
  image.set_byte(0, 0x2A);
  image.set_byte(4, 16);
  store_image_checksum(image, 1);
  HexText text;
  hex_encode_image(image, 1, text);
  return std::string(text.chars.begin(), text.chars.begin() + 1024);
}

// A line whose radio answers each "G7" with the next of `replies` (the last one again after).
class ChangingRadio : public ScriptedLine {
 public:
  // The first reply is taken from the member, since the parameter has been moved from by then.
  // `replies` must not be empty: at(0) throws if it is.
  explicit ChangingRadio(std::vector<std::string> replies) : replies_(std::move(replies)) {
    reply_to_g7(replies_.at(0));
  }
  void serial_send(std::uint8_t c) override {
    ScriptedLine::serial_send(c);
    if (c == '9') {  // an exchange ended: the next "G7" gets the next reply
      // Stops at the last index: with two replies next_ goes 0, 1, 1, so a list of one bad reply
      // stands for a radio that is always bad.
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
  // 'x' is no hex digit, so this copy fails on a bad character rather than on its sum.
  noisy[100] = 'x';
  std::string bad_sum = good_text();
  // Swaps one character for another hex digit: '0' becomes '1', and anything else becomes '0'. The
  // text keeps its length and stays readable as hex, but its value is certain to change.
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
      // A line that sends only "0" after "G7": the zeros sum to a zero checksum.
      {"all zeros, then good", {std::string(1024, '0'), good_text()}, 2, true, 2},
      {"always all zeros", {std::string(1024, '0')}, 2, false, 3},
  };
  for (const auto& c : cases) {
    ChangingRadio line(c.replies);
    LinkState state;
    std::vector<int> notices;
    const RadioRead read =
        read_radio(line, state, c.retries, [&](int retry, int retries, const DownloadCheck& why) {
          // The notice must carry the caller's own limit and the check of a download that failed,
          // never a good one.
          EXPECT_EQ(retries, c.retries);
          EXPECT_FALSE(why.ok());
          notices.push_back(retry);
        });
    EXPECT_EQ(read.checks_out(), c.checks_out) << c.name;
    EXPECT_EQ(read.exchanges, c.exchanges) << c.name;
    // The first exchange has no notice, so three exchanges bring two: retry 1 and retry 2.
    EXPECT_EQ(notices.size(), static_cast<std::size_t>(c.exchanges - 1)) << c.name;
    EXPECT_TRUE(read.downloaded) << c.name;
    EXPECT_EQ(line.count_sent('U'), 1u) << c.name << ": the radio stays awake";
    EXPECT_EQ(line.closings(), c.exchanges) << c.name;
  }
}

TEST(ReadRadio, ALinkFailureOnARetryKeepsTheEarlierDownload) {
  std::string noisy = good_text();
  noisy[100] = 'x';
  // The second reply stops after 200 of the 1024 characters, so the retry times out in the middle
  // of a download.
  ChangingRadio line({noisy, good_text().substr(0, 200)});
  LinkState state;
  const RadioRead read = read_radio(line, state, 2);
  EXPECT_FALSE(read.checks_out());
  EXPECT_EQ(read.link.status, LinkStatus::timed_out);
  EXPECT_TRUE(read.downloaded);
  // The check is still that of the first download, as the failed exchange returns before a new
  // check is made.
  EXPECT_EQ(read.check.fault, DownloadFault::bad_character);
  // Two retries were allowed, but a link failure ends the read at once, so the third exchange is
  // not made.
  EXPECT_EQ(read.exchanges, 2);
}

TEST(ReadRadio, SuspectFileSitsBesideTheFile) {
  EXPECT_EQ(suspect_file_path("radio.pers"), "radio.pers.suspect");
  EXPECT_EQ(suspect_file_path("/a/b/c.pers"), "/a/b/c.pers.suspect");
}

// Gives nullopt for a file that cannot be opened, which keeps a missing file apart from an empty
// one.
std::optional<std::vector<std::uint8_t>> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(SaveRadioRead, OnlyAReadThatChecksOutReplacesTheFile) {
  namespace fs = std::filesystem;
  const ScratchFolder scratch("radio_read_test");
  const fs::path dir = scratch.path();

  // The link and the check are left at their defaults, which have to count as ok for this read to
  // check out.
  RadioRead good;
  good.downloaded = true;
  good.exchanges = 1;
  good.image.set_byte(4, 16);
  good.image.set_byte(0, 0x2A);
  // The expected bytes come from the same conversion that save_radio_read uses, so the test is
  // about which file gets them, not about how an image is decoded.
  const auto decoded = personality_from_image(good.image, RadioId{}).bytes();
  const std::vector<std::uint8_t> held(decoded.begin(), decoded.end());
  // Copied from the good read, image included, so the suspect file is expected to hold the same
  // bytes as a replaced file would.
  RadioRead suspect = good;
  suspect.check = {DownloadFault::bad_checksum, 0, 0, 1, 2, "the checksum is wrong"};
  RadioRead cut_short = suspect;  // a retry stalled after a whole download that did not check out
  cut_short.link = {LinkStatus::timed_out, "the radio stopped"};
  RadioRead silent;
  silent.link = {LinkStatus::no_answer, "no answer"};
  // This read has a whole download that checks out and differs from the good one only in its link,
  // which shows that a stop by itself keeps the file from being written.
  RadioRead stopped = good;
  stopped.link = {LinkStatus::interrupted, "interrupted"};

  // Filler that differs from the decoded bytes, so an untouched file can be told from a replaced
  // one.
  const std::vector<std::uint8_t> old_file(3218, 0x55);
  const struct {
    const char* name;
    const RadioRead& read;
    ReadSaveStatus status;
    bool file_replaced;
    bool suspect_written;
  } cases[] = {
      {"checks out", good, ReadSaveStatus::saved, true, false},
      {"wrong checksum", suspect, ReadSaveStatus::suspect, false, true},
      {"a whole download, then a failed retry", cut_short, ReadSaveStatus::suspect, false, true},
      {"no whole download", silent, ReadSaveStatus::no_download, false, false},
      {"stopped by the user", stopped, ReadSaveStatus::interrupted, false, false},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / "radio.pers";
    // Clears what an earlier case left, or its suspect file would be taken for this one's.
    // Removing a file that is not there is no error.
    fs::remove(dir / "radio.pers.suspect");
    // The stream is a temporary, closed at the end of this statement, so the old bytes are on file
    // before the save starts.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(old_file.data()),
               static_cast<std::streamsize>(old_file.size()));
    const ReadSave save = save_radio_read(c.read, path.string());
    EXPECT_EQ(save.status, c.status) << c.name;
    EXPECT_EQ(file_bytes(path), c.file_replaced ? held : old_file) << c.name;
    EXPECT_EQ(file_bytes(dir / "radio.pers.suspect"),
              c.suspect_written ? std::optional(held) : std::nullopt)
        << c.name;
    if (c.suspect_written) {
      EXPECT_EQ(save.suspect_path, path.string() + ".suspect") << c.name;
      EXPECT_TRUE(save.saved.ok()) << c.name;
    }
  }
  EXPECT_EQ(cut_short.suspect_reason(), "the checksum is wrong; then the radio stopped");

  // The folder "none" is never made, so a read that checks out has nowhere to go and the write has
  // to fail.
  const ReadSave nowhere = save_radio_read(good, (dir / "none" / "radio.pers").string());
  EXPECT_EQ(nowhere.status, ReadSaveStatus::cannot_save);
  EXPECT_FALSE(nowhere.saved.message.empty());
  fs::remove_all(dir);
}

// The load's backup read through the one mapping: each outcome's status and line, in the
// backup's words (readradio's are in read_job_test.cpp).
TEST(ReadResult, TheBackupsWordsForEachOutcome) {
  RadioRead good;
  good.downloaded = true;
  good.exchanges = 1;
  RadioRead suspect = good;
  // Three exchanges, yet the expected lines below give no number of reads, because backup_terms
  // leaves count_reads off.
  suspect.exchanges = 3;
  suspect.check = {DownloadFault::bad_checksum, 0, 0, 1, 2, "the checksum is wrong"};
  RadioRead silent;
  silent.link = {LinkStatus::no_answer, "the radio did not answer"};
  const ReadSave saved{ReadSaveStatus::saved, "", {}};
  const ReadSave stopped{ReadSaveStatus::interrupted, "", {}};
  const ReadSave nothing{ReadSaveStatus::no_download, "", {}};
  // The empty braces leave the save's result at its default, which counts as ok; the next one has
  // the same status with a failed write, so the pair covers both endings of the suspect line.
  const ReadSave kept{ReadSaveStatus::suspect, "b.pers.suspect", {}};
  const ReadSave unsaved{
      ReadSaveStatus::suspect, "b.pers.suspect", {OutputStatus::write_failed, "no room"}};
  const ReadSave full{ReadSaveStatus::cannot_save, "", {OutputStatus::write_failed, "no room"}};
  // Written out here instead of being taken from backup_terms, so a change to the wording there
  // shows up as a failure.
  const std::string nothing_loaded = "f.pers was not changed and nothing was loaded";
  const struct {
    const char* name;
    const RadioRead& read;
    const ReadSave& save;
    bool backup_existed;
    bool cancelled;
    JobStatus status;
    std::string line;
  } cases[] = {
      {"saved", good, saved, false, false, JobStatus::ok, ""},
      {"stopped during the read", good, stopped, true, false, JobStatus::interrupted,
       "while reading the radio for the backup on COM1 (x); " + nothing_loaded},
      {"no whole download", silent, nothing, true, false, JobStatus::radio_failed,
       link_failure_line("COM1 (x)", silent.link, nothing_loaded)},
      {"suspect, an old backup there", suspect, kept, true, false, JobStatus::download_suspect,
       "the backup read from the radio on COM1 (x) did not check out (the checksum is wrong); " +
           nothing_loaded +
           "; b.pers was left as it was; what was read is saved in b.pers.suspect"},
      {"suspect, no backup before, the suspect file unwritable", suspect, unsaved, false, false,
       JobStatus::download_suspect,
       "the backup read from the radio on COM1 (x) did not check out (the checksum is wrong); " +
           nothing_loaded + "; b.pers was not written; b.pers.suspect cannot be written: no room"},
      {"checks out, cannot be saved", good, full, false, false, JobStatus::file_problem,
       "cannot write the backup b.pers: no room; " + nothing_loaded},
      {"stopped during the save", good, saved, false, true, JobStatus::interrupted,
       "while saving the backup on COM1 (x); b.pers is saved; " + nothing_loaded},
  };
  for (const auto& c : cases) {
    // The terms are built anew for each case, as backup_existed decides between "was left as it
    // was" and "was not written".
    const JobResult r =
        read_result(c.read, c.save, "COM1 (x)",
                    backup_terms("f.pers", "b.pers", "COM1 (x)", c.backup_existed), c.cancelled);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.message, c.line) << c.name;
  }
}

}  // namespace
}  // namespace radioprog
