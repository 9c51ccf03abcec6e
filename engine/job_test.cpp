// The load and the read as whole jobs, in-process on scripted radios: what the job returns, what
// its observer is told, and a job cancelled while another goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "engine/load_job.hpp"
#include "engine/read_job.hpp"
#include "format/hex_text.hpp"
#include "line/borrowed_line.hpp"
#include "line/testing/scripted_line.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// A radio that holds what is loaded into it: each "G7" is answered with what it held before
// (`memory`), then, once blocks come, with the blocks received so far, so that a read-back after
// a whole load finds what was sent.
class HoldingRadio : public ScriptedLine {
 public:
  // The base class answers "G7" from the text set here, so the radio has something to send before
  // any block arrives. With no memory given, that text is empty.
  explicit HoldingRadio(const std::string& memory = "") { reply_to_g7(memory); }
  void serial_send(std::uint8_t c) override {
    // The base class must take the byte first: the block that `c` may complete is in blocks() only
    // after this call.
    ScriptedLine::serial_send(c);
    // Most bytes fall inside a block and leave the count as it was, so the reply is rebuilt once
    // for each block gained, not for each character.
    if (blocks().size() != held_blocks_) {
      held_blocks_ = blocks().size();
      std::string text;
      // The reply is built anew from the blocks received, in their order, and none of the old
      // memory is mixed in. A load stopped after 7 blocks would therefore read back as those 7
      // blocks and nothing more.
      for (const auto& block : blocks())
        text += block.data;
      reply_to_g7(text);
    }
  }

 private:
  // How many blocks the present "G7" reply was built from; 0 while the radio still answers with
  // its first memory.
  std::size_t held_blocks_ = 0;
};

// A radio that answers each "G7" with the next of `replies` (the last one again after).
class RepliesInTurn : public ScriptedLine {
 public:
  explicit RepliesInTurn(std::vector<std::string> replies) : replies_(std::move(replies)) {
    // This reads the member, since the parameter was moved from in the initializer. An empty list
    // throws here, so a caller with no replies must not build this radio.
    reply_to_g7(replies_.at(0));
  }
  void serial_send(std::uint8_t c) override {
    ScriptedLine::serial_send(c);
    // The "G9" that closes an exchange is known by its last two bytes. The size is checked first,
    // so that a lone '9' as the very first byte does not index before the start.
    if (c == '9' && sent().size() >= 2 && sent()[sent().size() - 2].byte == 'G') {
      // The index stops at the last reply. With three replies it goes 0, 1, 2 and then stays at 2;
      // with one it stays at 0, which makes a radio that is wrong every time.
      next_ = std::min(next_ + 1, replies_.size() - 1);  // an exchange ended
      // The reply is changed when an exchange closes, not when "G7" comes, so it is already in
      // place for the next read and the one under way is not disturbed.
      reply_to_g7(replies_[next_]);
    }
  }

 private:
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
};

// Opens `line` (which outlives the job) for the job, watching the job's token as a port opened
// with it does; without a line, the port cannot be opened. `files`, when given, gets the files
// the job names for the port.
PortOpener scripted_port(ScriptedLine* line, std::string label, JobFiles* files = nullptr) {
  // The pointers are copied into the opener, not what they point to: the line and `files` must
  // both outlive each call of it. The label is a copy of its own.
  return [line, label, files](const CancelToken& cancel, const JobFiles& job_files) {
    // The names are noted before the line is looked at, so a test sees them even when the port
    // then fails to open.
    if (files != nullptr) *files = job_files;
    SitePort port;
    port.label = label;
    if (line != nullptr) {
      // Without this a scripted line would not notice a cancel in the middle of an exchange, and a
      // cancelled job would run on to its end.
      line->watch(cancel);
      // The job owns and destroys just this wrapper. The scripted line stays with the test, which
      // looks at what was sent after the job is over.
      port.line = std::make_unique<BorrowedLine>(*line);
    } else {
      // A port with no line is one that did not open, and this message becomes the start of the
      // job's own line.
      port.message = label + " cannot be opened: no such device";
    }
    return port;
  };
}

struct RecordingObserver : JobObserver {
  // The record is copied because the job goes on filling it in: the copy shows what was known at
  // the start. The empty result is ok, so this observer lets every job go on.
  JobResult job_started(const JobRecord& record) override {
    started.push_back(record);
    return {};
  }
  void job_ended(const JobRecord& record) override { ended.push_back(record); }
  std::vector<JobRecord> started;
  std::vector<JobRecord> ended;
};

// What a 16-channel radio of `band` sends for "G7", fresh from a blank personality (with a
// software id that the image does not carry).
std::string good_text(std::uint8_t band) {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(band);
  // An id that should turn up nowhere: if 'Z' showed in a file name or a stamp, the job would have
  // taken the id from the wrong place.
  p.set_software_id('Z', 'Z');
  // The checksum is stored after the image is built, since it is computed over the finished
  // content; without it a read of this text would not check out.
  const RadioImage image = [&] {
    RadioImage i = build_radio_image(p);
    store_image_checksum(i, 1);
    return i;
  }();
  HexText text;
  hex_encode_image(image, 1, text);
  // The buffer is larger than what this model sends: for model index 1 just the first 1024
  // characters are the reply, and the rest must not be sent.
  return std::string(text.chars.begin(), text.chars.begin() + 1024);
}

std::vector<char> file_bytes(const fs::path& path) {
  // A file that cannot be opened yields an empty vector, not an error. The tests use this to
  // compare a file that may not exist with "".
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The second member is the reason why there is no folder, so it is empty when there is one.
  BackupFolder folder() const { return {path("backups"), ""}; }
  std::vector<std::string> kept() const {
    std::vector<std::string> names;
    // Iterating over a missing folder would throw, and a job that keeps no copy may never have
    // made it.
    if (!fs::exists(dir_ / "backups")) return names;
    for (const auto& e : fs::directory_iterator(dir_ / "backups"))
      names.push_back(e.path().filename().string());
    // The order of a directory listing is unspecified; sorting makes kept()[0] and kept()[1] the
    // same on every run.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A 16-channel personality the radio can take, on the disk.
  std::string loadable(const std::string& name) const {
    // Model 1 and band 2 match good_text(2), so a radio built from that text takes this file. No
    // software id is set, which lets a test tell a stamped file from an unstamped one.
    Personality record;
    record.set_model_index(1);
    record.set_band_index(2);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a job opens it. Opening also truncates, so a second call puts back the unstamped
    // file.
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(record.bytes().data()),
               static_cast<std::streamsize>(record.bytes().size()));
    return path(name);
  }

  ScratchFolder scratch_{"engine_job_test"};
  fs::path dir_;
};

// Matches the name of a copy kept in the backup folder, "<time>-<id>-<model><rest>".
void expect_copy_name(const std::string& name, const std::string& id_and_model,
                      const std::string& rest) {
  // The whole name must match, not a part of it. The last two arguments are regex text as well, so
  // a dot in them has to be escaped, as in "\\.pers".
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{8}T[0-9]{6}Z-" + id_and_model + rest)))
      << name;
}

TEST_F(Jobs, ALoadTellsItsObserverWhatALogRowNeeds) {
  const std::string file = loadable("f.pers");
  HoldingRadio radio(good_text(2));
  // The last two characters are the software id: 'A' is 0x41 and 'B' is 0x42, which gives "id4142"
  // in the copy's name and 'A' as the first stamped byte.
  radio.reply_to_g2("12AB");
  const CancelToken cancel;
  RecordingObserver observer;
  std::vector<std::string> warnings;
  const JobContext context{.cancel = cancel,
                           .on_warning = [&](const std::string& w) { warnings.push_back(w); },
                           .observer = &observer};
  JobFiles files;
  LoadRequest request{.path = file, .backup_folder = folder(), .date = std::tm{}};
  // The plain opener is wrapped to add what a Site file would give: a number, a device and a
  // warning. The warning comes with a port that did open, so it must reach on_warning without
  // stopping the load.
  request.open_port = [&](const CancelToken& token, const JobFiles& job_files) {
    SitePort port = scripted_port(&radio, "COM1 (a)", &files)(token, job_files);
    port.warnings.push_back("the Site file is odd");
    port.number = 1;
    port.device = "a";
    return port;
  };
  const JobResult result = run_load(request, context);
  EXPECT_EQ(result.status, JobStatus::ok) << result.message;
  // This has to be an ASSERT: kept()[0] below would read past the end if no copy had been made.
  ASSERT_EQ(kept().size(), 1u);
  const std::string copy = path_in_folder(path("backups"), kept()[0]);
  expect_copy_name(kept()[0], "id4142-16ch", "\\.pers");
  EXPECT_EQ(result.message, "Loaded " + file +
                                " into the radio on COM1 (a) and checked it. What "
                                "the radio held before is kept in " +
                                copy + ".");
  EXPECT_EQ(warnings, std::vector<std::string>{"the Site file is odd"});
  EXPECT_EQ(files.files, std::vector<std::string>{file}) << "what a trace may not be";
  EXPECT_EQ(files.backup_folder, path("backups"));

  ASSERT_EQ(observer.started.size(), 1u);
  EXPECT_EQ(observer.started[0].file, file);
  EXPECT_TRUE(observer.started[0].port.empty()) << "not open yet when the job starts";
  ASSERT_EQ(observer.ended.size(), 1u);
  const JobRecord& row = observer.ended[0];
  EXPECT_EQ(row.kind, JobKind::load);
  EXPECT_EQ(row.port, "COM1 (a)");
  EXPECT_EQ(row.backup, copy) << "the copy kept";
  EXPECT_EQ(row.model_index, std::uint8_t{1});
  EXPECT_EQ(row.band_index, std::uint8_t{2});
  EXPECT_EQ(row.radio_id, (RadioId{'1', '2', 'A', 'B'}));
  EXPECT_EQ(row.port_number, std::uint16_t{1});
  EXPECT_EQ(row.device, "a");
  EXPECT_TRUE(row.upload_started);
  // The check finds the same because the radio now answers "G7" with the blocks it was sent, no
  // longer with its first memory.
  EXPECT_EQ(row.read_back, ReadBackStatus::same);
  EXPECT_TRUE(row.difference.same());
  EXPECT_EQ(row.retries, 0);
  EXPECT_EQ(row.result.status, JobStatus::ok);
  EXPECT_EQ(row.exit_code, 0);
  // The stamp is written into the caller's own file on the disk, not just into the image that is
  // sent.
  EXPECT_EQ(file_bytes(file)[147], 'A') << "the file is stamped";

  // The copy is what the radio held, as a read saves it: without the id, which is in its name.
  RadioImage held;
  const std::string text = good_text(2);
  HexText hex;
  std::copy(text.begin(), text.end(), hex.chars.begin());
  hex_decode_image(hex, held);
  // The empty id stands for what the image cannot supply. If the copy had the id in its bytes too,
  // the comparison below would fail.
  const Personality expected = personality_from_image(held, RadioId{});
  const std::vector<char> copy_bytes = file_bytes(copy);
  // Giving both end iterators makes a difference in length count as a difference. The cast is
  // needed because plain char may be signed, and a byte such as 0xFF would then not equal its
  // unsigned twin.
  EXPECT_TRUE(std::equal(copy_bytes.begin(), copy_bytes.end(), expected.bytes().begin(),
                         expected.bytes().end(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(radio.closings(), 4) << "the backup read, identification, upload and read-back";
}

// A radio of another model or band is refused before anything but the backup read is sent,
// with what it holds kept (its id not read yet); a file changed while the radio was read is
// neither stamped nor loaded.
TEST_F(Jobs, ALoadStopsBeforeTheUploadForTheWrongRadioOrAChangedFile) {
  const std::string f = path("f.pers");
  const std::string changed = f +
                              " changed during the run (what it holds is not what was read); it "
                              "was not stamped and nothing was loaded: load it again";
  const struct {
    const char* name;
    std::uint8_t radio_band;
    bool change_file;  // when the identification is read
    JobStatus status;
    std::string message;
    const char* sent;
    const char* copy;
  } cases[] = {
      {"a radio of another band", 3, false, JobStatus::not_loadable,
       "the radio on COM1 (a) is a 16-channel UHF 440 - 470 radio and " + f +
           " is for a 16-channel UHF 403 - 440 radio; " + f +
           " was not changed and nothing was loaded (the radio's programming is saved in ",
       "UG7G9", "noid-16ch"},
      {"the file changed in place meanwhile", 2, true, JobStatus::file_problem, changed,
       "UG7G9G2G9", "id4142-16ch"},
  };
  for (const auto& c : cases) {
    // The file is written afresh for each case, since the case before may have changed its bytes.
    const std::string file = loadable("f.pers");
    // Copies of the case before would break the count of exactly one below.
    fs::remove_all(dir_ / "backups");
    HoldingRadio radio(good_text(c.radio_band));
    radio.reply_to_g2("12AB");
    const CancelToken cancel;
    RecordingObserver observer;
    std::vector<char> changed_bytes;
    const JobContext context{
        .cancel = cancel,
        .progress =
            [&](std::size_t, std::size_t, LinkPhase phase) {
              // The backup read is over by this phase, so the file changes after the job first
              // read it and before the upload. Progress is told many times in a phase; the empty
              // check makes the change happen once.
              if (c.change_file && phase == LinkPhase::identification && changed_bytes.empty()) {
                changed_bytes = file_bytes(file);
                // One byte differs and the length stays the same, so the change can be noticed by
                // content but not by size.
                changed_bytes[200] = 'x';
                std::ofstream(file, std::ios::binary)
                    .write(changed_bytes.data(),
                           static_cast<std::streamsize>(changed_bytes.size()));
              }
            },
        .observer = &observer};
    const JobResult result = run_load(
        {.path = file, .backup_folder = folder(), .open_port = scripted_port(&radio, "COM1 (a)")},
        context);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.message;
    // Just the start is compared, because the message may go on with the copy's name, which holds
    // the time.
    EXPECT_EQ(result.message.substr(0, c.message.size()), c.message) << c.name;
    // "UG7G9" ends after the backup read, so the band was judged from the image alone. The further
    // "G2G9" is the identification, which is as far as the changed file lets the job come.
    EXPECT_EQ(radio.sent_text(), c.sent) << c.name;
    EXPECT_TRUE(radio.blocks().empty()) << c.name;
    ASSERT_EQ(kept().size(), 1u) << c.name;
    expect_copy_name(kept()[0], c.copy, "\\.pers");
    EXPECT_EQ(observer.ended.at(0).backup, path_in_folder(path("backups"), kept()[0])) << c.name;
    if (c.change_file) {
      EXPECT_EQ(file_bytes(file), changed_bytes) << c.name << ": the change is kept";
    } else {
      EXPECT_EQ(file_bytes(file)[147], 0) << c.name << ": not stamped";
      EXPECT_NE(result.message.find(observer.ended.at(0).backup), std::string::npos) << c.name;
    }
  }
}

TEST_F(Jobs, EachJobEndsWithOneResultAndItsExitCode) {
  const std::string file = loadable("f.pers");
  std::string noisy = good_text(2);
  // An 'x' is no hex digit, so a read that receives this text cannot check out.
  noisy[100] = 'x';
  const struct {
    const char* name;
    bool load;
    std::vector<std::string> replies;  // to each "G7" in turn; none: the port cannot be opened
    int retries;                       // for a read
    JobStatus status;
    int exit_code;
    std::string message_start;
    int retries_made;
  } cases[] = {
      {"read, noise then good",
       false,
       {noisy, noisy, good_text(2)},
       2,
       JobStatus::ok,
       0,
       "Read the radio on COM2 (b) into " + path("r.pers") + ".",
       2},
      {"read, noise every time",
       false,
       {noisy},
       1,
       JobStatus::download_suspect,
       4,
       "what the radio on COM2 (b) sent did not check out in 2 reads",
       1},
      {"read, the port cannot be opened",
       false,
       {},
       2,
       JobStatus::radio_failed,
       2,
       "COM2 (b) cannot be opened",
       0},
      {"load, the port cannot be opened",
       true,
       {},
       0,
       JobStatus::radio_failed,
       2,
       "COM2 (b) cannot be opened",
       0},
  };
  for (const auto& c : cases) {
    // The radio is optional because it cannot be built from an empty list; a case without replies
    // passes a null line on, and the port then fails to open.
    std::optional<RepliesInTurn> radio;
    if (!c.replies.empty()) radio.emplace(c.replies);
    const CancelToken cancel;
    RecordingObserver observer;
    std::vector<std::string> notices;
    const JobContext context{.cancel = cancel,
                             .on_notice = [&](const std::string& n) { notices.push_back(n); },
                             .observer = &observer};
    const PortOpener port = scripted_port(radio ? &*radio : nullptr, "COM2 (b)");
    const JobResult result =
        c.load
            ? run_load({.path = file, .backup_folder = folder(), .open_port = port}, context)
            : run_read({.path = path("r.pers"), .retries = c.retries, .open_port = port}, context);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.message;
    // rfind from position 0 can match at the very start and nowhere else, so this asks whether the
    // message begins with the text.
    EXPECT_EQ(result.message.rfind(c.message_start, 0), 0u) << c.name << ": " << result.message;
    ASSERT_EQ(observer.ended.size(), 1u) << c.name;
    EXPECT_EQ(observer.ended[0].exit_code, c.exit_code) << c.name;
    EXPECT_EQ(observer.ended[0].result.message, result.message) << c.name;
    EXPECT_EQ(observer.ended[0].retries, c.retries_made) << c.name;
    // Each read made again is announced once, and nothing else is: no file stood at r.pers, so
    // there is no notice of a copy.
    EXPECT_EQ(notices.size(), static_cast<std::size_t>(c.retries_made)) << c.name;
    if (c.status == JobStatus::ok) {
      EXPECT_EQ(observer.ended[0].model_index, std::uint8_t{1}) << c.name;
      EXPECT_EQ(observer.ended[0].band_index, std::uint8_t{2}) << c.name;
    }
    // The next case must find nothing to replace. Removing a file that is not there is no error,
    // so cases that wrote neither file pass here too.
    fs::remove(path("r.pers"));
    fs::remove(path("r.pers.suspect"));
  }
}

// Two loads on two lines in one process, as a front end runs them: the one cancelled stops
// sending and says so, the other loads its radio whole.
TEST_F(Jobs, OneOfTwoJobsIsCancelledAndTheOtherGoesOn) {
  const std::string files[2] = {loadable("a.pers"), loadable("b.pers")};
  HoldingRadio radios[2] = {HoldingRadio(good_text(2)), HoldingRadio(good_text(2))};
  const PortOpener ports[2] = {scripted_port(&radios[0], "COM1 (a)"),
                               scripted_port(&radios[1], "COM2 (b)")};
  CancelToken tokens[2];
  // Each thread writes its own element, and the test reads them after both joins, so no lock is
  // needed.
  JobResult results[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and must live until the joins below.
    threads.emplace_back([&, i] {
      const JobContext context{
          .cancel = tokens[i],
          .progress =
              [&, i](std::size_t done, std::size_t total, LinkPhase phase) {
                // The first job is stopped half-way through its upload.
                if (i == 0 && phase == LinkPhase::loading && 2 * done >= total) {
                  // The callback runs on the loading job's own thread, between characters, so the
                  // job meets the cancelled token as soon as it goes on. The doubled `done` tests
                  // for half without rounding: of a total of 16, it is reached at 8.
                  tokens[0].cancel();
                }
              },
      };
      results[i] =
          run_load({.path = files[i], .backup_folder = folder(), .open_port = ports[i]}, context);
    });
  }
  for (auto& t : threads)
    t.join();

  EXPECT_EQ(results[0].status, JobStatus::interrupted);
  // The stamp was made before the upload began and a cancel does not take it back, so the message
  // speaks of both the file and the radio.
  EXPECT_EQ(results[0].message, "while loading the radio on COM1 (a); " + files[0] +
                                    " is stamped; the radio may hold an incomplete load: load "
                                    "it again");
  // No signal was involved, so the number is 0 and the code is 128 + 0.
  EXPECT_EQ(job_exit_code(results[0].status, tokens[0].signal_number()), 128);
  EXPECT_LT(radios[0].blocks().size(), 16u);
  EXPECT_EQ(radios[0].closings(), 2)
      << "the backup's and the identification's \"G9\": the cancelled upload sends no closing "
         "command";

  EXPECT_EQ(results[1].status, JobStatus::ok) << results[1].message;
  EXPECT_EQ(radios[1].blocks().size(), 16u);
  EXPECT_EQ(radios[1].closings(), 4) << "backup, identification, upload, read-back";
  EXPECT_FALSE(tokens[1].cancelled());
  // The same radio id in the same second: two copies, neither over the other.
  ASSERT_EQ(kept().size(), 2u);
  EXPECT_NE(kept()[0], kept()[1]);
}

TEST_F(Jobs, AJobCancelledBeforeItStartsSendsNothing) {
  ScriptedLine line;
  CancelToken cancel;
  // 15 is SIGTERM on this platform; it comes back below as the exit code 128 + 15 = 143.
  cancel.cancel_for_signal(15);
  const std::string file = path("r.pers");
  const JobResult result =
      run_read({.path = file, .open_port = scripted_port(&line, "COM3 (c)")}, {.cancel = cancel});
  EXPECT_EQ(result.status, JobStatus::interrupted);
  // Nothing was done, and the line says so (not "while reading the radio").
  EXPECT_EQ(result.message,
            "before it began; the radio was not read and " + file + " was not written");
  EXPECT_EQ(job_exit_code(result.status, cancel.signal_number()), 143);
  // The line given could be opened and used, so silence on it shows that the token was looked at
  // before any exchange.
  EXPECT_TRUE(line.sent().empty());
  EXPECT_FALSE(fs::exists(file));
}

// A read replaces a Personality file only once it has kept it in the backup folder, and
// anything else only when forced; what cannot be kept, or may not be replaced, is refused
// before the radio is read.
TEST_F(Jobs, AReadKeepsThePersonalityFileItReplaces) {
  Personality stamped;
  // Model index 2 gives "128ch" and the id 'A', 'B' gives "id4142". Both differ from what the
  // radio sends, so a copy named after the radio instead of the replaced file would be caught.
  stamped.set_model_index(2);
  stamped.set_software_id('A', 'B');
  // The length is passed explicitly because the bytes contain zeros, at which a string made from
  // the pointer alone would end.
  const std::string old_file(reinterpret_cast<const char*>(stamped.bytes().data()),
                             stamped.bytes().size());
  // This is 23 characters with its newline, the length that the refusal below quotes.
  const std::string text_form = "band = \"UHF 403 - 440\"\n";
  const std::string out = path("out.pers");
  const struct {
    const char* name;
    std::optional<std::string> existing;
    bool force;
    bool folder;
    JobStatus status;
    std::string message;  // the start of the job's line
    const char* copy;     // the copy's name after the time; empty: none kept
  } cases[] = {
      {"nothing there", std::nullopt, false, true, JobStatus::ok, "Read the radio", ""},
      {"a Personality file", old_file, false, true, JobStatus::ok, "Read the radio",
       "id4142-128ch-replaced\\.pers"},
      {"a Personality file, forced", old_file, true, true, JobStatus::ok, "Read the radio",
       "id4142-128ch-replaced\\.pers"},
      {"a text form", text_form, false, true, JobStatus::file_problem,
       out + " is not a Personality file (it is 23 bytes long; a Personality file is exactly "
             "3218), so it is not replaced unless the read is forced; the radio was not read",
       ""},
      {"a text form, forced", text_form, true, true, JobStatus::ok, "Read the radio", ""},
      {"a Personality file, no backup folder", old_file, false, false, JobStatus::file_problem,
       "cannot keep a copy of " + out +
           " before it is replaced: there is no backup folder: neither RADIO_BACKUP_DIR nor HOME "
           "is set; the radio was not read",
       ""},
      {"nothing there, no backup folder", std::nullopt, false, false, JobStatus::ok,
       "Read the radio", ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "backups");
    fs::remove(out);
    if (c.existing) std::ofstream(out, std::ios::binary) << *c.existing;
    ScriptedLine radio;
    radio.reply_to_g7(good_text(2));
    const CancelToken cancel;
    RecordingObserver observer;
    std::vector<std::string> notices;
    const JobContext context{.cancel = cancel,
                             .on_notice = [&](const std::string& n) { notices.push_back(n); },
                             .observer = &observer};
    // The reason given here is repeated word for word in the job's refusal, so the technician
    // learns why there is no folder. It matters just when something has to be kept: with nothing
    // at the path, the read goes on without one.
    const BackupFolder backups =
        c.folder ? folder() : BackupFolder{"", "neither RADIO_BACKUP_DIR nor HOME is set"};
    const JobResult result = run_read({.path = out,
                                       .force = c.force,
                                       .backup_folder = backups,
                                       .open_port = scripted_port(&radio, "COM2 (b)")},
                                      context);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.message;
    EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << c.name << ": " << result.message;
    // If no file is there this is empty, which equals the value_or("") used for a case that began
    // without one.
    const std::vector<char> after = file_bytes(out);
    if (result.ok()) {
      EXPECT_EQ(after.size(), personality_size) << c.name;
    } else {
      // A refusal must leave the file byte for byte as it was, not truncated by an early open for
      // writing.
      EXPECT_EQ(std::string(after.begin(), after.end()), c.existing.value_or("")) << c.name;
      EXPECT_TRUE(radio.sent().empty()) << c.name << ": the radio is not read";
    }
    // An empty name means no copy is expected. The `continue` keeps the case away from kept()[0]
    // below.
    if (*c.copy == '\0') {
      EXPECT_TRUE(kept().empty()) << c.name;
      EXPECT_TRUE(notices.empty()) << c.name;
      EXPECT_EQ(observer.ended.at(0).backup, "") << c.name;
      continue;
    }
    ASSERT_EQ(kept().size(), 1u) << c.name;
    expect_copy_name(kept()[0], c.copy, "");
    const std::string copy = path_in_folder(path("backups"), kept()[0]);
    const std::vector<char> copy_bytes = file_bytes(copy);
    // The copy is the old file itself, byte for byte, not one decoded and written again.
    EXPECT_EQ(std::string(copy_bytes.begin(), copy_bytes.end()), old_file) << c.name;
    EXPECT_EQ(notices, std::vector<std::string>{"the previous " + out + " is kept in " + copy})
        << c.name;
    EXPECT_EQ(observer.ended.at(0).backup, copy) << c.name;
  }
}

// A trace that is a file of the job is refused before the port is opened; the job says what
// became of its file.
TEST_F(Jobs, APortRefusedForTheTraceIsAFileProblem) {
  const std::string file = loadable("f.pers");
  const CancelToken cancel;
  const PortOpener refused = [](const CancelToken&, const JobFiles&) {
    SitePort port;
    port.label = "COM1 (a)";
    port.message = "the trace file t (RADIO_TRACE) is f.pers";
    // This decides the job's status. A port that fails with just a message, as scripted_port gives
    // it, ends the job as radio_failed.
    port.failure = JobStatus::file_problem;
    return port;
  };
  const JobResult load =
      run_load({.path = file, .backup_folder = folder(), .open_port = refused}, {.cancel = cancel});
  EXPECT_EQ(load.status, JobStatus::file_problem);
  EXPECT_EQ(load.message, "the trace file t (RADIO_TRACE) is f.pers; " + file +
                              " was not changed and nothing was loaded");
  const JobResult read =
      run_read({.path = path("r.pers"), .open_port = refused}, {.cancel = cancel});
  EXPECT_EQ(read.status, JobStatus::file_problem);
  // The load's line names its file as unchanged, while the read's line speaks of the radio alone.
  EXPECT_EQ(read.message, "the trace file t (RADIO_TRACE) is f.pers; the radio was not read");

  // The files each job names for the trace check.
  JobFiles files;
  ScriptedLine none;
  // A radio that never wakes ends each job early. That is enough here, since the names are handed
  // over when the port is opened; the results of these jobs are not looked at.
  none.answer_wake_on(ScriptedLine::never);
  run_load({.path = file,
            .backup = path("b.pers"),
            .backup_folder = folder(),
            .open_port = scripted_port(&none, "COM1 (a)", &files)},
           {.cancel = cancel});
  // A backup file brings its ".suspect" neighbour with it, because the backup read may write there
  // when it does not check out.
  EXPECT_EQ(files.files, (std::vector<std::string>{file, path("b.pers"), path("b.pers.suspect")}));
  EXPECT_EQ(files.backup_folder, path("backups"));
  // Without the read first there is nothing to keep, so the job names its own file alone and
  // leaves the folder empty.
  run_load(
      {.path = file, .read_first = false, .open_port = scripted_port(&none, "COM1 (a)", &files)},
      {.cancel = cancel});
  EXPECT_EQ(files.files, std::vector<std::string>{file});
  EXPECT_EQ(files.backup_folder, "") << "a load that keeps no copy";
  run_read({.path = path("r.pers"),
            .backup_folder = folder(),
            .open_port = scripted_port(&none, "COM1 (a)", &files)},
           {.cancel = cancel});
  // A read may write either of these two, and it names the backup folder because it may have to
  // keep the file it replaces.
  EXPECT_EQ(files.files, (std::vector<std::string>{path("r.pers"), path("r.pers.suspect")}));
  EXPECT_EQ(files.backup_folder, path("backups"));
}

}  // namespace
}  // namespace radioprog
