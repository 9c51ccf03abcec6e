/*
 * Runs the load's checks and steps without a radio: files are written to a scratch folder, and a
 * scripted line plays the radio's side. The first tests call single checks and compare their
 * messages, the middle ones take a Load through its steps in order, and the last runs the job
 * through run_load with a port that does not open. The helpers build a record, the image a load
 * would make of it, and the text a radio holding that image would send, so a fault can be put in
 * at any of the three levels. Many messages are compared word for word, so a change of wording in
 * the engine has to be made here too.
 */
#include "engine/load_job.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codec/image_builder.hpp"
#include "format/hex_text.hpp"
#include "line/testing/scripted_line.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// The model index is a code and not a count: in the cases below 0 means 2 channels, 1 means 16, 2
// means 128 and 3 means 4.
Personality personality_of(std::uint8_t model_index, std::uint8_t band_index) {
  Personality p;
  p.set_model_index(model_index);
  p.set_band_index(band_index);
  return p;
}

// Takes the same two steps as Load::upload, in the same order, so the result equals what a load of
// the record sends.
RadioImage image_of(const Personality& p) {
  RadioImage image = build_radio_image(p);
  store_image_checksum(image, p.model_index());
  return image;
}

// What a radio holding `image` sends for "G7".
std::string radio_text_of(const RadioImage& image, std::uint8_t model_index) {
  HexText text;
  hex_encode_image(image, model_index, text);
  // Each byte makes two characters, and the text is cut to the size of the model's own image: 512
  // bytes give the 1024 characters the read-back cases count on.
  return std::string(
      text.chars.begin(),
      text.chars.begin() + static_cast<long>(2 * image_geometry_for_model(model_index).size));
}

// Goes through matching pairs, then pairs that differ in the model or in the band. Band 5 has no
// name, so it shows both that unnamed bands can match and that a refusal falls back to the number.
TEST(RadioFitsCheck, LoadsOnlyAFileOfTheRadiosModelAndBand) {
  const std::string refused =
      "; f.pers was not changed and nothing was loaded (the radio's programming is saved in "
      "b.pers)";
  const struct {
    const char* name;
    Personality radio;  // what the radio holds
    Personality file;
    std::string refusal;  // empty: the load goes on
  } cases[] = {
      {"2-channel VHF file, 2-channel VHF radio", personality_of(0, 0), personality_of(0, 0), ""},
      {"16-channel UHF file, 16-channel UHF radio", personality_of(1, 3), personality_of(1, 3), ""},
      {"128-channel file, 128-channel radio", personality_of(2, 1), personality_of(2, 1), ""},
      {"4-channel file, 4-channel radio, the band without a name", personality_of(3, 5),
       personality_of(3, 5), ""},
      {"4-channel file, 16-channel radio", personality_of(1, 1), personality_of(3, 1),
       "the radio on COM1 (/dev/x) is a 16-channel VHF 150 - 174 radio and f.pers is for a "
       "4-channel VHF 150 - 174 radio" +
           refused},
      {"128-channel file, 16-channel radio", personality_of(1, 1), personality_of(2, 1),
       "the radio on COM1 (/dev/x) is a 16-channel VHF 150 - 174 radio and f.pers is for a "
       "128-channel VHF 150 - 174 radio" +
           refused},
      {"VHF file, UHF radio", personality_of(1, 3), personality_of(1, 1),
       "the radio on COM1 (/dev/x) is a 16-channel UHF 440 - 470 radio and f.pers is for a "
       "16-channel VHF 150 - 174 radio" +
           refused},
      {"one VHF band for the other", personality_of(1, 0), personality_of(1, 1),
       "the radio on COM1 (/dev/x) is a 16-channel VHF 136 - 153 radio and f.pers is for a "
       "16-channel VHF 150 - 174 radio" +
           refused},
      {"the model code's channel count, not the code itself", personality_of(0, 4),
       personality_of(2, 4),
       "the radio on COM1 (/dev/x) is a 2-channel UHF 470 - 512 radio and f.pers is for a "
       "128-channel UHF 470 - 512 radio" +
           refused},
      {"the band without a name for a named one", personality_of(1, 5), personality_of(1, 4),
       "the radio on COM1 (/dev/x) is a 16-channel band code 5 radio and f.pers is for a "
       "16-channel UHF 470 - 512 radio" +
           refused},
  };
  for (const auto& c : cases) {
    // The radio's side is given as an image and the file's side as a record, as in the real check,
    // so the channel count and the band code have to survive the building of the image.
    const JobResult r =
        check_radio_fits(image_of(c.radio), c.file, "COM1 (/dev/x)", "f.pers", "b.pers");
    // An empty refusal marks a pair that fits; any other text must equal the whole message, the
    // place of the saved copy included.
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.message;
    } else {
      EXPECT_EQ(r.status, JobStatus::not_loadable) << c.name;
      EXPECT_EQ(r.message, c.refusal) << c.name;
    }
  }

  // Bytes no radio's image holds, and a refusal with the programming saved nowhere.
  RadioImage odd = image_of(personality_of(0, 0));
  odd.set_byte(1, 0x1F);  // a band code below the first band's
  odd.set_byte(4, 0);     // no model has no channels
  // The count is printed raw as 0, the band has no value at all, and the empty last argument drops
  // the bracketed words about the saved programming.
  EXPECT_EQ(check_radio_fits(odd, personality_of(0, 0), "COM1 (/dev/x)", "f.pers", "").message,
            "the radio on COM1 (/dev/x) is a 0-channel unknown-band radio and f.pers is for a "
            "2-channel VHF 136 - 153 radio; f.pers was not changed and nothing was loaded");
}

// Every test works in a fresh directory, removed after it.
class LoadFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // Binary, so that no byte is translated on the way; opening also empties an older file, which
    // lets the cases of a loop write the same name again.
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // The record's bytes are the file's bytes, with nothing added around them.
  void write(const std::string& name, const Personality& record) const {
    write(name, std::vector<std::uint8_t>(record.bytes().begin(), record.bytes().end()));
  }

  ScratchFolder scratch_{"writeradio_load_test"};
  fs::path dir_;
};

TEST_F(LoadFile, OpensOnlyAFileTheRadioCanTake) {
  Personality loadable;
  loadable.set_model_index(1);
  loadable.set_band_index(1);
  loadable.set_carrier_control_timer(7);
  write("good.pers", loadable);
  // Differs from the good record in two values, each one past its limit: band 6 where 5 is the
  // last, and a timer of 16 where 15 is the longest. Both must turn up in one message.
  Personality bad = loadable;
  bad.set_band_index(6);
  bad.set_carrier_control_timer(16);
  write("bad.pers", bad);
  // Only the length is wrong here: 100 bytes instead of 3218.
  write("short.pers", std::vector<std::uint8_t>(100, 0));

  Load good(path("good.pers"));
  const JobResult opened = good.open_file();
  EXPECT_TRUE(opened.ok()) << opened.message;
  // Opening must not alter the record; the stamps come in later steps.
  EXPECT_EQ(good.personality().bytes(), loadable.bytes());

  // The Load is a temporary, which is fine because the result owns its message.
  const JobResult refused = Load(path("bad.pers")).open_file();
  EXPECT_EQ(refused.status, JobStatus::not_loadable);
  EXPECT_EQ(refused.message, path("bad.pers") +
                                 " holds values the radio cannot take; nothing was sent:\n"
                                 "  band_index 6 is not a band the radio has (0 to 5)\n"
                                 "  carrier_control_timer 16 is longer than the radio's 15 "
                                 "half-minutes")
      << "one problem a line, below the line naming the file";

  EXPECT_EQ(Load(path("short.pers")).open_file().status, JobStatus::not_loadable)
      << "not 3218 bytes: not a Personality file";
  // A file that is not there is a file_problem, unlike the short one above, which exists but is no
  // record.
  EXPECT_EQ(Load(path("missing.pers")).open_file().status, JobStatus::file_problem);
}

TEST_F(LoadFile, RefusesABackupThatIsTheFileOrCannotBeWritten) {
  write("f.pers", Personality());
  write("other.pers", Personality());
  write("notes.txt", std::vector<std::uint8_t>{'n', 'o', 't', 'e', 's'});
  // Serves twice: as a folder given where a file name is wanted, and as the detour in
  // "sub/../f.pers", which leads back to the file itself.
  fs::create_directory(dir_ / "sub");
  const Load load(path("f.pers"));
  const struct {
    const char* name;
    std::string backup;
    bool force;
    const char* starts;  // empty: accepted
  } cases[] = {
      {"a new file beside it", path("backup.pers"), false, ""},
      {"another Personality file (kept in the backup folder first)", path("other.pers"), false, ""},
      {"a file that is no Personality file", path("notes.txt"), false, "the backup "},
      {"the same, forced", path("notes.txt"), true, ""},
      {"the file itself", path("f.pers"), false, "the backup "},
      {"the file itself, forced", path("f.pers"), true, "the backup "},
      {"the file itself, named another way", path("sub/../f.pers"), false, "the backup "},
      {"a folder that does not exist", path("none/backup.pers"), false, "cannot write the backup "},
      {"a folder", path("sub"), true, "cannot write the backup "},
  };
  EXPECT_EQ(load.check_backup_name(path("notes.txt")).message,
            "the backup " + path("notes.txt") +
                " is not a Personality file (it is 5 bytes long; a Personality file is exactly "
                "3218), so it is not replaced unless --force is given; nothing was loaded");
  for (const auto& c : cases) {
    const JobResult r = load.check_backup_name(c.backup, c.force);
    // `starts` is a plain character pointer, so an empty one is known by its first character.
    if (*c.starts == '\0') {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.message;
      continue;
    }
    EXPECT_EQ(r.status, JobStatus::file_problem) << c.name;
    // A backward search from position 0 can match only there, so this asks whether the message
    // starts with the text.
    EXPECT_EQ(r.message.rfind(c.starts, 0), 0u) << c.name << ": " << r.message;
    EXPECT_NE(r.message.find("; nothing was loaded"), std::string::npos) << c.name;
  }
}

// The words every front end shows after a read before the load that never checked out.
TEST(ReadFirstWayOn, SaysWhatIsWrongWhereTheReadIsAndHowToGoOn) {
  EXPECT_EQ(read_first_way_on("crew.pers", "/b/20270104T090452Z-noid-16ch.pers.suspect"),
            "the radio's programming does not check out (a load cut off leaves it so); what "
            "was read is kept in /b/20270104T090452Z-noid-16ch.pers.suspect; --no-backup loads "
            "crew.pers without reading it first (its model and band are then not checked)");
  EXPECT_EQ(read_first_way_on("crew.pers", ""),
            "the radio's programming does not check out (a load cut off leaves it so); "
            "--no-backup loads crew.pers without reading it first (its model and band are then "
            "not checked)")
      << "what was read could not be kept";
}

TEST_F(LoadFile, RefusesABackupFolderThatCannotBeUsedBeforeTheRadioIsRead) {
  write("f.pers", Personality());
  // An ordinary file, so that the path "file/backups" further down can never be made into a
  // folder.
  write("file", Personality());
  const Load load(path("f.pers"));
  // The folder does not exist yet and the empty second argument names no backup file, so this call
  // shows the folder being made and nothing else.
  EXPECT_TRUE(load.prepare_backups({path("backups"), ""}, "").ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "backups")) << "made when needed";
  // An empty folder path comes with the reason why there is none, and that reason has to reach the
  // user's message.
  const JobResult none = load.prepare_backups({"", "neither RADIO_BACKUP_DIR nor HOME is set"}, "");
  EXPECT_EQ(none.status, JobStatus::file_problem);
  EXPECT_EQ(none.message,
            "cannot keep a copy of what the radio holds: there is no backup folder: neither "
            "RADIO_BACKUP_DIR nor HOME is set; " +
                path("f.pers") + " was not changed and nothing was loaded");
  const JobResult below_a_file = load.prepare_backups({path("file/backups"), ""}, "");
  EXPECT_EQ(below_a_file.status, JobStatus::file_problem) << below_a_file.message;
  // The folder is usable by now, so the refusal can come only from the backup's name.
  const JobResult backup_is_file = load.prepare_backups({path("backups"), ""}, path("f.pers"));
  EXPECT_EQ(backup_is_file.status, JobStatus::file_problem) << "and the backup's name as before";
}

// The steps against a scripted radio that stores one byte wrongly: the file is stamped and
// written back before the upload, and the read-back names the byte and the port.
TEST_F(LoadFile, TheStepsInOrderOnAScriptedRadio) {
  write("f.pers", personality_of(1, 1));
  Load load(path("f.pers"));
  ASSERT_TRUE(load.open_file().ok());
  // An all-zero date will do, since this test compares the file with the record and not with a
  // calendar.
  load.stamp_date(std::tm{});

  ScriptedLine line;
  // The radio's identification; its last two characters, "AB", are what the software id must
  // become.
  line.reply_to_g2("12AB");
  LinkState link;
  // The connection keeps a reference to this token, so the token has to be declared first and
  // outlive it.
  const CancelToken cancel;
  RadioConnection radio{line, link, "COM9 (test)", cancel};
  const JobResult identified = load.identify(radio);
  ASSERT_TRUE(identified.ok()) << identified.message;
  EXPECT_EQ(load.personality().software_id(), "AB");
  const JobResult stamped = load.write_stamp(radio);
  ASSERT_TRUE(stamped.ok()) << stamped.message;
  std::ifstream in(path("f.pers"), std::ios::binary);
  // Stream buffer iterators take every byte as it is; formatted reading would skip those that look
  // like white space.
  const std::vector<char> on_disk(std::istreambuf_iterator<char>(in), {});
  // Comparing with both ends given also fails when the lengths differ. The cast is needed where
  // char is signed: a byte of 0x80 or more would otherwise compare as a negative number.
  EXPECT_TRUE(std::equal(on_disk.begin(), on_disk.end(), load.personality().bytes().begin(),
                         load.personality().bytes().end(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
      << "the stamped record is on the disk before anything is sent";

  // Built from the record after the stamp, as upload does it, so that the byte changed next is the
  // one fault in the radio's copy.
  RadioImage held = build_radio_image(load.personality());
  // Flips a single bit of byte 300, which makes the byte differ whatever it held.
  held.set_byte(300, static_cast<std::uint8_t>(held.byte(300) ^ 0x01));
  // Made right again for the changed image. With the old checksum the read would fail its own
  // check, and the outcome would hang on the retries instead of on the comparison.
  store_image_checksum(held, 1);
  // Set before the read-back asks for the image; the upload itself does not depend on it.
  line.reply_to_g7(radio_text_of(held, 1));
  const JobResult uploaded = load.upload(radio);
  ASSERT_TRUE(uploaded.ok()) << uploaded.message;
  const JobResult checked = load.check(radio);
  EXPECT_EQ(checked.status, JobStatus::load_differs);
  // Only the start is compared: the port, the verdict and the number of the byte.
  EXPECT_EQ(
      checked.message.rfind("COM9 (test): the radio does not hold what was loaded: byte 300 ", 0),
      0u)
      << checked.message;
  EXPECT_NE(checked.message.find("; load " + path("f.pers") + " again"), std::string::npos);
  // The status is kept in Load as well, since the job's record takes it from there and not from
  // the message.
  EXPECT_EQ(load.read_back(), ReadBackStatus::differs);
}

// An upload that ends before its last block says how far it came, and what that leaves: the
// radio holds part of the load.
TEST_F(LoadFile, AnUploadCutOffSaysAfterHowManyBlocks) {
  // The upload's own wake-up call, then 72 characters a block ("G120", address, data).
  constexpr std::size_t into_block_9 = 1 + 8 * 72 + 10;
  // Both faults strike after the same 1 + 576 + 10 = 587 characters: the wake-up, eight whole
  // blocks and ten characters of the ninth.
  const struct {
    const char* name;
    std::function<void(ScriptedLine&)> fault;
    const char* what;  // the start of the line
  } cases[] = {
      {"the serial device gone (the cable pulled)",
       [](ScriptedLine& l) { l.fault_after_sent(into_block_9, "the port has gone away"); },
       "COM9 (test): the port has gone away; "},
      {"a transmitter that stays busy",
       [](ScriptedLine& l) { l.transmitter_stuck_after(into_block_9); },
       "COM9 (test): the serial transmitter stayed busy for 5 seconds in block 9 of 16; "},
  };
  for (const auto& c : cases) {
    // Puts the case's name into each failure of this round, also those from the ASSERT lines.
    SCOPED_TRACE(c.name);
    write("f.pers", personality_of(1, 3));
    Load load(path("f.pers"));
    ASSERT_TRUE(load.open_file().ok());
    ScriptedLine line;
    // Armed before any step sends, because the fault counts characters from the start of the
    // line's life.
    c.fault(line);
    LinkState link;
    const CancelToken cancel;
    RadioConnection radio{line, link, "COM9 (test)", cancel};
    // Called without identify before it: an identification read would send characters of its own
    // and move the fault out of block 9.
    const JobResult uploaded = load.upload(radio);
    EXPECT_EQ(uploaded.status, JobStatus::radio_failed);
    EXPECT_EQ(uploaded.message.rfind(c.what, 0), 0u) << uploaded.message;
    EXPECT_NE(uploaded.message.find("; the load was cut off after 8 of 16 blocks; the radio holds "
                                    "an incomplete programming and must be loaded again; " +
                                    path("f.pers") + " is stamped ("),
              std::string::npos)
        << uploaded.message;
  }
}

// A radio that answers the n-th "G7" with the n-th of `replies` (the last one again after).
class RepliesInTurn : public ScriptedLine {
 public:
  // Needs at least one reply, since the index below is held to the size less one, which wraps
  // round for an empty list.
  explicit RepliesInTurn(std::vector<std::string> replies) : replies_(std::move(replies)) {}
  void serial_send(std::uint8_t c) override {
    // Spots the request by a '7' sent right after a 'G'. The data of an upload is hex digits,
    // which have no 'G', so a block's contents cannot be taken for a request.
    if (c == '7' && !sent().empty() && sent().back().byte == 'G') {
      // The reply is put in place before the base class sees the '7' that completes the request.
      // With two replies the requests get numbers 0, 1, 1 and so on, as the count is held at the
      // last one.
      reply_to_g7(replies_[std::min(heard_++, replies_.size() - 1)]);
    }
    ScriptedLine::serial_send(c);
  }

 private:
  std::vector<std::string> replies_;
  std::size_t heard_ = 0;
};

// The read-back is a read as any other: its download is checked (and made again while it does
// not check out) before it is compared, and one that never checks out is a load that could not
// be checked, never one the radio does not hold.
TEST_F(LoadFile, TheReadBackIsCheckedAsAReadIs) {
  const Personality record = personality_of(1, 3);
  // The record is uploaded without being stamped, so this is exactly what a radio that stored the
  // load well sends back.
  const std::string good = radio_text_of(image_of(record), 1);
  std::string noisy = good;
  // Index 100 is the 101st character, which is how the message counts it, and 'x' is the 0x78 it
  // shows.
  noisy[100] = 'x';
  // A checksum digit changed, to something else in each read: a digit the line got wrong.
  std::string bad_sums[3] = {good, good, good};
  // The image's checksum is byte 416, so character 2 * 416 + 1 = 833 is its second digit. The
  // reads get the digits 0, 1 and 2, with 'A' in place of one that happens to be right. If the
  // right digit is 1 they get 0, A and 2: all wrong and no two alike, so the radio is not seen to
  // hold the same image twice.
  for (char k = 0; k < 3; ++k) {
    const char digit = static_cast<char>('0' + k);
    bad_sums[static_cast<std::size_t>(k)][2 * 416 + 1] = good[2 * 416 + 1] == digit ? 'A' : digit;
  }
  const std::string zeros(1024, '0');  // its checksum (0) matches: the marker does not
  RadioImage wrong = image_of(record);
  wrong.set_byte(300, 0x55);
  // The checksum is right for the wrong byte, so the read checks out at once and the comparison
  // alone finds the fault.
  store_image_checksum(wrong, 1);
  const std::string unchecked = "the load was sent but could not be checked";
  // `downloads` is how many times the radio is asked for its image; the expected traffic and the
  // number of notices are both worked out from it.
  const struct {
    const char* name;
    std::vector<std::string> replies;  // to each read-back "G7" in turn
    JobStatus status;
    std::string message;  // a part of the job's line
    ReadBackStatus read_back;
    int downloads;
  } cases[] = {
      {"good", {good}, JobStatus::ok, "", ReadBackStatus::same, 1},
      {"noise once, then good", {noisy, good}, JobStatus::ok, "", ReadBackStatus::same, 2},
      {"noise every time",
       {noisy},
       JobStatus::radio_failed,
       "COM9 (test): what the radio sent back did not check out in 3 reads (character 101 of "
       "1024 is not a hex digit (0x78)); " +
           unchecked,
       ReadBackStatus::suspect,
       3},
      {"a wrong checksum, another in each read",
       {bad_sums[0], bad_sums[1], bad_sums[2]},
       JobStatus::radio_failed,
       "did not check out in 3 reads (image checksum is ",
       ReadBackStatus::suspect,
       3},
      // The same image twice, only its checksum wrong: the radio holds it so (a block stored
      // wrongly), which no noise does.
      {"a wrong checksum, the same twice",
       {bad_sums[0]},
       JobStatus::load_differs,
       "COM9 (test): the radio does not hold what was loaded: byte 416 (image checksum)",
       ReadBackStatus::differs,
       2},
      {"a line that sends only zeros",
       {zeros},
       JobStatus::radio_failed,
       "(image byte 0 is 0x00, where a radio's image starts with 0x2A)",
       ReadBackStatus::suspect,
       3},
      // What the PC receives through a cable that echoes: its own "G7", then the radio's text.
      {"an echoing cable",
       {"G7" + good.substr(0, good.size() - 2)},
       JobStatus::radio_failed,
       "(character 1 of 1024 is not a hex digit (0x47)); " + unchecked,
       ReadBackStatus::suspect,
       3},
      {"stalled",
       {good.substr(0, 300)},
       JobStatus::radio_failed,
       "COM9 (test): the radio stopped sending after 300 of 1024 characters; " + unchecked,
       ReadBackStatus::link_failed,
       1},
      // The radio acknowledges no block: one taken off during the load is found silent here.
      {"silent once the load was sent",
       {""},
       JobStatus::radio_failed,
       "COM9 (test): the radio did not answer the image request within 5 seconds; the radio "
       "stopped answering once the 16 blocks were sent, so the load was cut off or could not be "
       "checked; the radio may hold an incomplete programming and must be loaded again; " +
           path("f.pers") + " is stamped (check the programming cable and try again)",
       ReadBackStatus::link_failed,
       1},
      {"a byte stored wrongly",
       {radio_text_of(wrong, 1)},
       JobStatus::load_differs,
       "COM9 (test): the radio does not hold what was loaded: byte 300 ",
       ReadBackStatus::differs,
       1},
  };
  for (const auto& c : cases) {
    write("f.pers", record);
    Load load(path("f.pers"));
    ASSERT_TRUE(load.open_file().ok()) << c.name;
    // Made afresh for each case, so the count of requests starts at the first reply.
    RepliesInTurn line(c.replies);
    LinkState link;
    const CancelToken cancel;
    RadioConnection radio{line, link, "COM9 (test)", cancel};
    // identify and write_stamp are left out, which keeps the record, and so the image, the same as
    // the one the replies were made from.
    ASSERT_TRUE(load.upload(radio).ok()) << c.name;
    // Marks where the upload's characters end, so that the traffic compared below is the
    // read-back's alone.
    const std::size_t sent_before = line.sent().size();
    std::vector<std::string> notices;
    const JobResult checked =
        load.check(radio, [&](int retry, int retries, const DownloadCheck& why) {
          notices.push_back(read_back_retry_notice(retry, retries, why));
        });
    EXPECT_EQ(checked.status, c.status) << c.name << ": " << checked.message;
    // An empty text is found in any message, so the cases that end well rest on the status.
    EXPECT_NE(checked.message.find(c.message), std::string::npos)
        << c.name << ": " << checked.message;
    EXPECT_EQ(load.read_back(), c.read_back) << c.name;
    std::string exchanges;
    // A download that arrives whole is a "G7" followed by a "G9", so three reads make
    // "G7G9G7G9G7G9".
    for (int k = 0; k < c.downloads; ++k)
      exchanges += "G7G9";
    // A link that fails stops after the request and is not tried again: a stalled or silent radio
    // is asked once.
    if (c.read_back == ReadBackStatus::link_failed) exchanges = "G7";
    EXPECT_EQ(line.sent_text().substr(sent_before), exchanges)
        << c.name << ": each read-back a download of its own, in the run's one wake-up";
    // A notice announces a repeat and not the first read, so three downloads give two of them and
    // one gives none.
    EXPECT_EQ(notices.size(), static_cast<std::size_t>(c.downloads - 1)) << c.name;
  }
  // The number and the limit are passed in as they are to be read, counted from 1.
  EXPECT_EQ(read_back_retry_notice(1, 2, {DownloadFault::bad_character, 0, 0, 0, 0, "why"}),
            "the read-back did not check out (why); reading the radio again (1 of 2)");
}

// Before the port is opened, each value the radio would not use as written is a warning; a
// strict load ends there, with the file as it was.
TEST_F(LoadFile, WhatTheRadioWouldNotUseAsWrittenIsWarnedOfFirst) {
  Personality record;
  record.set_model_index(1);
  record.set_band_index(3);
  record.channel(1).set_tx_freq(465.0125);  // on the 5 kHz step: the radio takes 465.0100
  write("f.pers", record);
  // Declared before the context, whose callback holds a reference to it.
  std::vector<std::string> warnings;
  int ports_opened = 0;
  const CancelToken cancel;
  const JobContext context{
      .cancel = cancel,
      .on_warning = [&](const std::string& line) { warnings.push_back(line); },
  };
  // Counts the call and returns a port without a line. The job then ends at the port with this
  // message, which shows that every check before it was passed and that nothing was sent.
  const PortOpener no_port = [&](const CancelToken&, const JobFiles&) {
    ++ports_opened;
    SitePort port;
    port.message = "no port in this test";
    return port;
  };
  const std::string warning =
      path("f.pers") +
      ": channel 1 tx 465.0125 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
      "step; the radio would use 465.0100 (nearest: 465.010 or 465.020, or set the 6.25 kHz "
      "step)";

  // Needs no backup folder: a strict load with a finding ends before the folder is looked at.
  const JobResult strict =
      run_load({.path = path("f.pers"), .strict = true, .open_port = no_port}, context);
  EXPECT_EQ(strict.status, JobStatus::not_loadable);
  EXPECT_EQ(strict.message, path("f.pers") +
                                " would not be loaded as it is written (1 warning above); a strict "
                                "load refuses it: nothing was loaded and the file was not changed");
  // Compared as a whole list, so a warning told twice fails as well.
  EXPECT_EQ(warnings, std::vector<std::string>{warning});
  EXPECT_EQ(ports_opened, 0);

  // Emptied, because the next run must give the warning again by itself.
  warnings.clear();
  // Reading first is on unless it is turned off, so a usable folder has to be given or the run
  // would end before the port.
  const JobResult loose = run_load(
      {.path = path("f.pers"), .backup_folder = {path("backups"), ""}, .open_port = no_port},
      context);
  EXPECT_EQ(loose.status, JobStatus::radio_failed) << "it went on to the port";
  EXPECT_EQ(warnings, std::vector<std::string>{warning});
  EXPECT_EQ(ports_opened, 1);

  // A frequency outside the band ends the load there without strict too, unless allowed.
  record.channel(2).set_rx_freq(999.0);
  write("f.pers", record);
  const std::string outside =
      path("f.pers") +
      ": channel 2 rx 999.0000 MHz is outside the band UHF 440 - 470; the load would set the "
      "radio to 999.0000 MHz, outside the band it is built for";
  // The warnings start afresh for each run, but the count of opened ports runs on through the
  // whole test.
  warnings.clear();
  const JobResult refused = run_load(
      {.path = path("f.pers"), .backup_folder = {path("backups"), ""}, .open_port = no_port},
      context);
  EXPECT_EQ(refused.status, JobStatus::not_loadable);
  EXPECT_EQ(refused.message,
            path("f.pers") +
                " would set the radio outside the band it is built for (1 warning above); nothing "
                "was loaded and the file was not changed (--allow-out-of-band loads it knowingly)");
  EXPECT_EQ(warnings, (std::vector<std::string>{warning, outside}));
  EXPECT_EQ(ports_opened, 1) << "the port is not opened";

  const JobResult allowed = run_load({.path = path("f.pers"),
                                      .backup_folder = {path("backups"), ""},
                                      .allow_out_of_band = true,
                                      .open_port = no_port},
                                     context);
  EXPECT_EQ(allowed.status, JobStatus::radio_failed) << "it went on to the port";
  EXPECT_EQ(ports_opened, 2);
}

}  // namespace
}  // namespace radioprog
