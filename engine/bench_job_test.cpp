// The bench run in-process, on a scripted line that radios come to and go from one after
// another: the loop, a radio loaded already, the summary and the worst code, and the stops.
#include "engine/bench_job.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codec/image_builder.hpp"
#include "format/hex_text.hpp"
#include "format/models.hpp"
#include "format/personality_layout.hpp"
#include "line/borrowed_line.hpp"
#include "line/testing/scripted_line.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// The Hex text of what a radio of `model` holds before it is loaded.
std::string held_text(std::uint8_t model, std::uint8_t band) {
  // Just the model and band are set, so the held programming is a default record that differs
  // between radios in those two settings alone. The checksum goes into the image before the hex
  // encoding, so that the text carries it as a radio's own answer would.
  Personality p;
  p.set_model_index(model);
  p.set_band_index(band);
  RadioImage image = build_radio_image(p);
  store_image_checksum(image, model);
  HexText text;
  hex_encode_image(image, model, text);
  // Model 2 has a longer text than the others. The characters past this length are no part of the
  // answer, so they are cut off instead of being sent as data.
  const std::size_t length = model == 2 ? large_hex_text_length : small_hex_text_length;
  return std::string(text.chars.begin(), text.chars.begin() + static_cast<long>(length));
}

// One radio of a bench: its identification, its model, and how it misbehaves.
struct BenchRadioScript {
  // The last two bytes are the software id, here "41 42", which names the copies and tells one
  // radio from another.
  RadioId id = {'0', '0', 'A', 'B'};
  std::uint8_t model = 1;  // 16 channels, as the master
  std::uint8_t band = 2;   // UHF 403 - 440, as the master
  // For a 16-block upload the radio goes as soon as the eighth block has come, so its load cannot
  // complete.
  bool unplugged_mid_load = false;
};

// A bench of radios on one scripted line. The first radio comes at `first_at_ms`; each radio
// answers (the wake-up, "G2" with its identification, "G7" with what it holds, which after a
// whole upload is what was loaded) until it is taken off: once it has heard three wake-up calls
// in a row with no download or upload between them (the bench asking whether it is still there,
// and who it is, a few seconds after its job), or, unplugged mid-load, once half the upload's
// blocks have come. The
// next radio comes `gap_ms` after one is taken off; after the last, the line stays silent, and
// it fails once far more has been sent than any test's radios take.
class RadioBench : public ScriptedLine {
 public:
  // Both times are on the line's virtual clock. The first radio comes late on purpose: with calls
  // two seconds apart, 3000 ms leaves room for unanswered calls whose spacing a test can measure.
  explicit RadioBench(std::vector<BenchRadioScript> radios, std::int64_t first_at_ms = 3000,
                      std::int64_t gap_ms = 20000)
      : radios_(std::move(radios)), next_at_(first_at_ms), gap_ms_(gap_ms) {
    // The line is silent until plug() turns the answers on.
    answer_wake_on(never);
    // A run that never ends (a radio loaded again and again) fails instead of hanging.
    fault_after_sent(100'000, "the bench's script ran out");
  }

  void serial_send(std::uint8_t c) override {
    if (!present_ && next_ < radios_.size() && now_ms() >= next_at_) plug();
    ScriptedLine::serial_send(c);
    if (!present_) return;
    const BenchRadioScript& radio = radios_[next_ - 1];
    const std::uint8_t setting = sent().back().line_parameters;
    if (setting == line_300_8n1 && c == 'U') {
      if (++calls_in_a_row_ >= 3) unplug();
      return;
    }
    const auto& all = sent();
    const bool after_g = all.size() >= 2 && all[all.size() - 2].byte == 'G';
    if (setting == line_1200_8n1 && after_g && (c == '7' || c == '1')) calls_in_a_row_ = 0;
    const std::size_t blocks = this->blocks().size() - blocks_at_plug_;
    const auto whole = static_cast<std::size_t>(image_geometry_for_model(radio.model).blocks);
    if (radio.unplugged_mid_load && blocks >= whole / 2) {
      unplug();
    } else if (blocks == whole && !holds_load_) {
      holds_load_ = true;
      std::string text;
      for (std::size_t b = blocks_at_plug_; b < this->blocks().size(); ++b)
        text += this->blocks()[b].data;
      reply_to_g7(text);
    }
  }

  // When each radio came and went, in virtual milliseconds.
  std::vector<std::int64_t> plugged_at;
  std::vector<std::int64_t> unplugged_at;

 private:
  // Everything that belongs to a single visit is reset here, so a second visit by the same id
  // starts afresh and holds its old programming again, whatever was loaded before. The caller must
  // have checked that a radio is left in `radios_`.
  void plug() {
    const BenchRadioScript& radio = radios_[next_++];
    present_ = true;
    calls_in_a_row_ = 0;
    holds_load_ = false;
    blocks_at_plug_ = blocks().size();
    answer_wake_on(1);
    // Built from the byte range and not from a C string, so that a zero byte in an id would not
    // cut the answer short.
    reply_to_g2(std::string(radio.id.begin(), radio.id.end()));
    reply_to_g7(held_text(radio.model, radio.band));
    plugged_at.push_back(now_ms());
  }
  // Takes away all three answers, the wake-up, G2 and G7, so that the line is as quiet as one with
  // nothing on it. `next_` is left alone, since plug() has already moved it to the radio that
  // follows.
  void unplug() {
    present_ = false;
    answer_wake_on(never);
    reply_to_g2("");
    reply_to_g7("");
    // The gap runs from the moment of leaving. At two seconds between calls, 20000 ms is about ten
    // unanswered calls, time enough for the bench to see that the radio is gone.
    next_at_ = now_ms() + gap_ms_;
    unplugged_at.push_back(now_ms());
  }

  std::vector<BenchRadioScript> radios_;
  // It is also the count of radios that have come so far; once it equals the size of `radios_`, no
  // more come.
  std::size_t next_ = 0;  // the next radio to come
  std::int64_t next_at_;
  std::int64_t gap_ms_;
  bool present_ = false;
  int calls_in_a_row_ = 0;
  bool holds_load_ = false;
  // The size of blocks() when the present radio came, the point from which its own blocks are
  // counted.
  std::size_t blocks_at_plug_ = 0;
};

// What the PC said on the line, one letter an exchange's step: "U" a wake-up call, "I" the
// identification request, "R" a download, "B" a block of an upload, "." the closing "G9".
std::string exchanges_of(const ScriptedLine& line) {
  std::string steps;
  const auto& sent = line.sent();
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const std::uint8_t c = sent[k].byte;
    if (sent[k].line_parameters == line_300_8n1) {
      if (c == 'U') steps += 'U';
    } else if (c == 'G' && k + 1 < sent.size()) {
      const std::uint8_t next = sent[k + 1].byte;
      steps += next == '2' ? "I" : next == '7' ? "R" : next == '9' ? "." : next == '1' ? "B" : "?";
    }
  }
  return steps;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The bench's port: `line` lent, which the test keeps; `opened`, when given, counts how often it
// was opened.
PortOpener scripted_port(ScriptedLine* line, int* opened = nullptr, int number = 1) {
  return [line, opened, number](const CancelToken& cancel, const JobFiles&) {
    SitePort port;
    port.device = number == 1 ? "/dev/x" : "/dev/x" + std::to_string(number);
    port.label = "COM" + std::to_string(number) + " (" + port.device + ")";
    port.number = static_cast<std::uint16_t>(number);
    if (opened != nullptr) ++*opened;
    if (line != nullptr) {
      line->watch(cancel);
      port.line = std::make_unique<BorrowedLine>(*line);
    } else {
      port.message = "COM1 (/dev/x) cannot be opened: no such device";
    }
    return port;
  };
}

struct RecordingObserver : JobObserver {
  JobResult job_started(const JobRecord&) override { return {}; }
  void job_ended(const JobRecord& record) override { ended.push_back(record); }
  std::vector<JobRecord> ended;
};

// A file that cannot be opened gives an empty vector, not an error, so a caller must check the
// size before it indexes into the bytes.
std::vector<char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// 22 December 2026, stamped "12:22:126".
std::tm load_date() {
  // In std::tm the month counts from 0 and the year from 1900: 11 is December and 126 is 2026. The
  // stamp shows the month plus one and the year as it is held, hence "12:22:126".
  std::tm date{};
  date.tm_mday = 22;
  date.tm_mon = 11;
  date.tm_year = 126;
  return date;
}

// The first two bytes stay '0', so test radios differ in the software id alone: 'A' and 'C' give
// "41 43".
RadioId id_of(char a, char b) {
  return {'0', '0', static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

class Bench : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = scratch_.path();
    fs::create_directories(dir_ / "stamped");
    Personality master;
    master.set_model_index(1);
    master.set_band_index(2);
    write_master(master);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // a run reads it. A master already there is replaced.
  void write_master(const Personality& record) const {
    std::ofstream(master(), std::ios::binary)
        .write(reinterpret_cast<const char*>(record.bytes().data()),
               static_cast<std::streamsize>(record.bytes().size()));
  }
  std::string master() const { return (dir_ / "crew.pers").string(); }
  // Needed between cases that use the same ids: the bench refuses to replace a copy, so a
  // crew-1-4142.pers left behind would make the next case's first radio fail.
  void empty_stamped() const {
    fs::remove_all(dir_ / "stamped");
    fs::create_directories(dir_ / "stamped");
  }
  std::string stamped(const std::string& name) const { return (dir_ / "stamped" / name).string(); }

  // The request holds pointers to `line` and `opened_`, so the line must live until the run has
  // ended. The date is fixed to make the stamp predictable; fields not named here keep their
  // defaults, among them the read before the load and the check after it, which is why a good line
  // ends in "checked".
  BenchRequest request(ScriptedLine& line, std::optional<int> radios) {
    return {.master = master(),
            .stamped_dir = (dir_ / "stamped").string(),
            .radios = radios,
            .backup_folder = {.path = (dir_ / "backups").string(), .problem = {}},
            .date = load_date(),
            .open_port = scripted_port(&line, &opened_)};
  }

  // Runs the bench with the hooks recording what it says.
  BenchResult run(const BenchRequest& r, const CancelToken& cancel,
                  const std::function<void(const RadioOnBench&)>& also = {}) {
    const JobContext context{
        .cancel = cancel,
        .on_warning = [this](const std::string& line) { warnings_.push_back(line); },
        .on_notice = [this](const std::string& line) { notices_.push_back(line); },
        .observer = &observer_,
    };
    // The radio is recorded before `also` is called, so a hook that cancels the run still leaves
    // that radio in `radios_`.
    return run_bench(r, context, [&](const RadioOnBench& radio) {
      radios_.push_back(radio);
      if (also) also(radio);
    });
  }

  // How many copies the backup folder holds whose names end in `ending`.
  int kept_copies(const std::string& ending) const {
    int count = 0;
    // A run that kept nothing may never have made the folder, and iterating over a missing one
    // would throw; SetUp does not create it.
    if (!fs::exists(dir_ / "backups")) return 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "backups")) {
      if (entry.path().filename().string().ends_with(ending)) ++count;
    }
    return count;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : radios_)
      out.push_back(r.line);
    return out;
  }

  ScratchFolder scratch_{"engine_bench_test"};
  // Public, like the methods, because the setup functions of the case tables reach the fixture
  // through a Bench&, which would not give them protected members.
  fs::path dir_;
  int opened_ = 0;
  std::vector<std::string> warnings_;
  std::vector<std::string> notices_;
  std::vector<RadioOnBench> radios_;
  RecordingObserver observer_;
};

TEST(BenchNames, TheCopyIsNamedByTheRadiosNumberAndItsSoftwareIdInHex) {
  const struct {
    const char* name;
    std::string master;
    int number;
    RadioId id;
    const char* copy;
    const char* id_text;
  } cases[] = {
      {"the example's id",
       "crew.pers",
       3,
       {'1', '2', 'A', 'B'},
       "crew-3-4142.pers",
       "12AB (31 32 41 42)"},
      {"a master in a folder",
       "/shop/batch/crew.pers",
       12,
       {0, 0, 0x0D, 0xC7},
       "crew-12-0DC7.pers",
       "00 00 0D C7"},
      {"a name without .pers keeps its stem",
       "crew.v2.bin",
       1,
       {0, 0, 'Z', 'z'},
       "crew.v2-1-5A7A.pers",
       "00 00 5A 7A"},
      {"a radio that answers a path separator never changes the folder",
       "crew.pers",
       2,
       {0, 0, '/', '.'},
       "crew-2-2F2E.pers",
       "00 00 2F 2E"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bench_copy_name(c.master, c.number, c.id), c.copy) << c.name;
    EXPECT_EQ(bench_id_text(c.id), c.id_text) << c.name;
  }
  EXPECT_EQ(bench_counts_text({.loaded = 3, .refused = 1, .failed = 1}),
            "3 loaded, 1 refused, 1 failed");
  EXPECT_EQ(bench_counts_text({.loaded = 1, .skipped = 2}),
            "1 loaded, 0 refused, 0 failed, 2 skipped");
  // 2027-01-04 08:55:00.750 UTC.
  const std::chrono::system_clock::time_point at =
      std::chrono::sys_days{std::chrono::year{2027} / 1 / 4} + std::chrono::hours{8} +
      std::chrono::minutes{55} + std::chrono::milliseconds{750};
  EXPECT_EQ(bench_run_id(at, 0x12343F2Au), "20270104T085500Z-3F2A");
  EXPECT_EQ(bench_run_id(at, 7), "20270104T085500Z-0007");
}

TEST_F(Bench, LoadsEachRadioIntoAStampedCopyAndWaitsForItToGoBeforeTheNext) {
  RadioBench line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}, {.id = id_of('A', 'D')}});
  const auto master_before = file_bytes(master());
  CancelToken cancel;
  const BenchResult result = run(request(line, 3), cancel);

  EXPECT_EQ(result.status, JobStatus::ok) << result.stop.message;
  EXPECT_EQ(result.summary, "3 radios: 3 loaded, 0 refused, 0 failed");
  EXPECT_EQ(lines(), (std::vector<std::string>{"radio 1 done: id 00AB (30 30 41 42), checked",
                                               "radio 2 done: id 00AC (30 30 41 43), checked",
                                               "radio 3 done: id 00AD (30 30 41 44), checked"}));
  EXPECT_EQ(opened_, 1) << "one port for the whole run, lent to each load";
  EXPECT_EQ(file_bytes(master()), master_before) << "the master is never stamped";

  // Each copy holds the master with the date and that radio's software id; what each radio held
  // before is kept in the backup folder, named by its id.
  const char* ids[] = {"4142", "4143", "4144"};
  for (int n = 1; n <= 3; ++n) {
    const std::string copy = stamped("crew-" + std::to_string(n) + "-" + ids[n - 1] + ".pers");
    const auto bytes = file_bytes(copy);
    ASSERT_EQ(bytes.size(), personality_size) << copy;
    EXPECT_EQ(std::string(&bytes[personality_layout::last_used_offset], 9),
              std::string("12:22:126", 9))
        << copy;
    EXPECT_EQ(bytes[personality_layout::software_id_offset], 'A') << copy;
    EXPECT_EQ(bytes[personality_layout::software_id_offset + 1], "BCD"[n - 1]) << copy;
    EXPECT_EQ(radios_[n - 1].copy, copy);
    EXPECT_EQ(kept_copies(std::string("-00A") + "BCD"[n - 1] + "-16ch.pers"), 1) << copy;
  }
  ASSERT_EQ(observer_.ended.size(), 3u) << "each radio's load is a job of its own";
  EXPECT_EQ(observer_.ended[1].file, stamped("crew-2-4143.pers"));
  EXPECT_EQ(observer_.ended[1].radio_id, id_of('A', 'C'));
  EXPECT_EQ(observer_.ended[1].port_number, 1) << "each radio's record names the run's port";
  EXPECT_EQ(observer_.ended[1].device, "/dev/x");
  EXPECT_EQ(observer_.ended[2].bench_radio, 3) << "and its number in the run";

  // While no radio is there, one call every two seconds: the call's second, then a pause of one.
  const auto calls = line.times_sent('U');
  ASSERT_GE(calls.size(), 3u);
  EXPECT_GE(calls[1] - calls[0], 2000);
  EXPECT_LE(calls[1] - calls[0], 2040);
  ASSERT_GE(line.delays().size(), 2u);
  EXPECT_EQ(line.delays()[0].count, 100) << "the call's wait for its answer";
  EXPECT_EQ(line.delays()[1].count, 100) << "the pause after a call that found no radio";
  ASSERT_EQ(line.plugged_at.size(), 3u);
  ASSERT_EQ(line.unplugged_at.size(), 2u) << "the last radio is not waited for";
  EXPECT_EQ(line.blocks().size(), 48u) << "three whole loads, none twice";
  // Each radio is woken once, by the call that found it, and identified once: that call, the
  // identification, the read first, the upload and the read-back, with nothing between.
  const std::string load = "UI.R." + std::string(16, 'B') + ".R.";
  EXPECT_EQ(occurrences(exchanges_of(line), load), 3u) << exchanges_of(line);
  EXPECT_EQ(occurrences(exchanges_of(line), "R"), 6u) << "no other download";
  EXPECT_EQ(notices_.front(), "waiting for radio 1 on COM1 (/dev/x)");
  EXPECT_NE(std::find(notices_.begin(), notices_.end(),
                      "take radio 1 off the line; waiting until it stops answering"),
            notices_.end());
}

TEST_F(Bench, ARefusedOrFailedRadioDoesNotEndTheRunAndTheWorstCodeIsTheRuns) {
  RadioBench line({{.id = id_of('A', 'B')},
                   {.id = id_of('A', 'C'), .model = 2},
                   {.id = id_of('A', 'D'), .unplugged_mid_load = true},
                   {.id = id_of('A', 'E')},
                   {.id = id_of('A', 'F'), .band = 3}});
  CancelToken cancel;
  const BenchResult result = run(request(line, 5), cancel);

  EXPECT_EQ(result.summary, "5 radios: 2 loaded, 2 refused, 1 failed");
  EXPECT_EQ(result.status, JobStatus::not_loadable) << "3 (refused) is worse than 2 (failed)";
  EXPECT_TRUE(result.stop.ok()) << "the run ended at its count";
  ASSERT_EQ(radios_.size(), 5u);
  EXPECT_EQ(radios_[1].outcome, BenchOutcome::refused);
  EXPECT_EQ(radios_[1].line.rfind(
                "radio 2 refused: id 00AC (30 30 41 43): the radio on COM1 (/dev/x) is a "
                "128-channel UHF 403 - 440 radio and " +
                    stamped("crew-2-4143.pers") + " is for a 16-channel UHF 403 - 440 radio",
                0),
            0u)
      << radios_[1].line;
  EXPECT_EQ(radios_[4].outcome, BenchOutcome::refused) << "a radio of another band too";
  EXPECT_EQ(kept_copies("-00AC-128ch.pers"), 1)
      << "the refused radio's programming is kept, named by the id the run read";
  EXPECT_EQ(kept_copies("-00AF-16ch.pers"), 1) << "and the other refused radio's";
  ASSERT_EQ(observer_.ended.size(), 5u);
  EXPECT_EQ(observer_.ended[1].radio_id, id_of('A', 'C')) << "the refused radio's record has it";
  EXPECT_EQ(radios_[2].outcome, BenchOutcome::failed);
  EXPECT_EQ(radios_[2].result.status, JobStatus::radio_failed);
  EXPECT_EQ(radios_[2].line.rfind("radio 3 failed: id 00AD (30 30 41 44): COM1 (/dev/x): ", 0), 0u)
      << radios_[2].line;
  EXPECT_NE(radios_[2].line.find("the load was cut off or could not be checked; the radio may "
                                 "hold an incomplete programming and must be loaded again"),
            std::string::npos)
      << "taken off during its load: " << radios_[2].line;
  // Only the loaded radios keep a stamped copy; the others' programming is in the backup folder.
  std::set<std::string> copies;
  for (const auto& entry : fs::directory_iterator(dir_ / "stamped"))
    copies.insert(entry.path().filename().string());
  EXPECT_EQ(copies, (std::set<std::string>{"crew-1-4142.pers", "crew-4-4145.pers"}));
  EXPECT_TRUE(radios_[1].copy.empty() && radios_[2].copy.empty() && radios_[4].copy.empty());
  EXPECT_EQ(kept_copies("-00AD-16ch.pers"), 1) << "the radio cut off: what it held before";
  EXPECT_EQ(radios_[3].line, "radio 4 done: id 00AE (30 30 41 45), checked") << "the run went on";
}

// The next radio may come while the last one is still waited for to go: an answered call reads
// the identification, and another radio's is taken in at once, however soon it came.
TEST_F(Bench, ARadioThatComesBeforeTheLastIsSeenGoneIsTakenInAtOnce) {
  for (const std::int64_t gap_ms : {0, 500, 1500, 3000, 10'000}) {
    SCOPED_TRACE("the next radio " + std::to_string(gap_ms) + " ms after the last went");
    empty_stamped();
    radios_.clear();
    RadioBench line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}, {.id = id_of('A', 'D')}},
                    3000, gap_ms);
    CancelToken cancel;
    const BenchResult result = run(request(line, 3), cancel);
    EXPECT_EQ(result.summary, "3 radios: 3 loaded, 0 refused, 0 failed") << result.stop.message;
    EXPECT_EQ(lines(), (std::vector<std::string>{"radio 1 done: id 00AB (30 30 41 42), checked",
                                                 "radio 2 done: id 00AC (30 30 41 43), checked",
                                                 "radio 3 done: id 00AD (30 30 41 44), checked"}));
    ASSERT_EQ(line.plugged_at.size(), 3u);
    EXPECT_EQ(line.blocks().size(), 48u);
    const std::string load = "UI.R." + std::string(16, 'B') + ".R.";
    EXPECT_EQ(occurrences(exchanges_of(line), load), 3u)
        << "each radio woken and identified once: " << exchanges_of(line);
  }
}

// A radio that fails before its load (its identification, its copy) is a job with its record
// too; every record of a run carries the run's id.
TEST_F(Bench, EveryRadioTakenInHasItsRecordWithTheRunsId) {
  { std::ofstream(stamped("crew-2-4143.pers")) << "an earlier run's stamped copy"; }
  RadioBench line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}, {.id = id_of('A', 'D')}});
  CancelToken cancel;
  BenchRequest r = request(line, 3);
  const BenchResult result = run(r, cancel);
  EXPECT_EQ(result.summary, "3 radios: 2 loaded, 0 refused, 1 failed");
  ASSERT_EQ(observer_.ended.size(), 3u);
  const JobRecord& taken = observer_.ended[1];
  EXPECT_EQ(taken.bench_radio, 2);
  EXPECT_EQ(taken.file, stamped("crew-2-4143.pers")) << "the name that was taken";
  EXPECT_EQ(taken.radio_id, id_of('A', 'C'));
  EXPECT_EQ(taken.result.status, JobStatus::file_problem);
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_EQ(taken.port_number, 1);
  EXPECT_FALSE(taken.upload_started);
  EXPECT_FALSE(result.run_id.empty());
  for (const auto& record : observer_.ended)
    EXPECT_EQ(record.bench_run, result.run_id);

  // The identification read fails: a record without an id, naming the master.
  observer_.ended.clear();
  empty_stamped();
  struct NoIdentification : RadioBench {
    using RadioBench::RadioBench;
    void serial_send(std::uint8_t c) override {
      RadioBench::serial_send(c);
      reply_to_g2("0");  // one byte of four, then silence
    }
  };
  NoIdentification silent({{.id = id_of('A', 'B')}});
  r = request(silent, 1);
  r.run_id = "the run";
  const BenchResult failed = run(r, cancel);
  EXPECT_EQ(failed.status, JobStatus::radio_failed);
  ASSERT_EQ(observer_.ended.size(), 1u);
  EXPECT_EQ(observer_.ended[0].file, master());
  EXPECT_FALSE(observer_.ended[0].radio_id);
  EXPECT_EQ(observer_.ended[0].bench_run, "the run") << "the id the caller gave";
  EXPECT_EQ(observer_.ended[0].result.message.rfind("COM1 (/dev/x): the radio stopped sending "
                                                    "after 1 of 4 identification bytes",
                                                    0),
            0u)
      << observer_.ended[0].result.message;
}

// A stamped folder that is not there is made, as mkdir makes one level.
TEST_F(Bench, AStampedFolderThatIsNotThereIsMade) {
  RadioBench line({{.id = id_of('A', 'B')}});
  CancelToken cancel;
  BenchRequest r = request(line, 1);
  r.stamped_dir = (dir_ / "new batch").string();
  const BenchResult result = run(r, cancel);
  EXPECT_EQ(result.status, JobStatus::ok) << result.stop.message;
  EXPECT_TRUE(fs::exists(dir_ / "new batch" / "crew-1-4142.pers"));
#if !defined(_WIN32)
  // Made 0755 less the umask (Windows folders have no such mode).
  const fs::perms mode = fs::status(dir_ / "new batch").permissions();
  EXPECT_EQ(mode & fs::perms::owner_all, fs::perms::owner_all);
  EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
#endif
  EXPECT_EQ(notices_.front(), "made the folder " + r.stamped_dir + " for the stamped copies");
}

TEST_F(Bench, ARadioLoadedAlreadyIsSkippedUnlessAllowed) {
  const struct {
    const char* name;
    bool allow_same;
    bool first_fails;  // the first visit is unplugged mid-load
    std::vector<std::string> lines;
    const char* summary;
  } cases[] = {
      {"skipped, and not counted",
       false,
       false,
       {"radio 1 done: id 00AB (30 30 41 42), checked",
        "radio 2: id 00AB (30 30 41 42) was loaded in this run already (radio 1); skipped",
        "radio 3 done: id 00AC (30 30 41 43), checked"},
       "2 radios: 2 loaded, 0 refused, 0 failed, 1 skipped"},
      {"loaded again when allowed",
       true,
       false,
       {"radio 1 done: id 00AB (30 30 41 42), checked",
        "radio 2 done: id 00AB (30 30 41 42), checked"},
       "2 radios: 2 loaded, 0 refused, 0 failed"},
      {"a radio whose load failed is loaded when it comes again",
       false,
       true,
       {"", "radio 2 done: id 00AB (30 30 41 42), checked"},
       "2 radios: 1 loaded, 0 refused, 1 failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_stamped();
    radios_.clear();
    RadioBench line({{.id = id_of('A', 'B'), .unplugged_mid_load = c.first_fails},
                     {.id = id_of('A', 'B')},
                     {.id = id_of('A', 'C')}});
    CancelToken cancel;
    BenchRequest r = request(line, 2);
    r.allow_same = c.allow_same;
    const BenchResult result = run(r, cancel);
    std::vector<std::string> got = lines();
    if (c.first_fails && !got.empty()) got[0].clear();  // its failure is the test above's
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(result.summary, c.summary);
    if (!c.allow_same && !c.first_fails) {
      EXPECT_EQ(radios_[1].outcome, BenchOutcome::skipped);
      EXPECT_EQ(result.status, JobStatus::ok) << "a skip is a warning, not a failure";
      EXPECT_FALSE(fs::exists(stamped("crew-2-4142.pers"))) << "nothing made for a skipped radio";
      EXPECT_TRUE(fs::exists(stamped("crew-3-4143.pers")));
    }
    if (c.allow_same) {
      EXPECT_TRUE(fs::exists(stamped("crew-2-4142.pers")));
    }
  }
}

TEST_F(Bench, AStopBetweenRadiosEndsWithTheSummaryAndOneDuringALoadEndsAsALoadDoes) {
  // Stopped while waiting for the third radio, after two loaded: a clean end, exit 0.
  {
    RadioBench line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}, {.id = id_of('A', 'D')}});
    CancelToken cancel;
    // Built here and not by run(), because this case needs a notice hook of its own; nothing is
    // recorded in `radios_`.
    const JobContext context{
        .cancel = cancel,
        .on_notice =
            [&](const std::string& notice) {
              // The stop comes from inside the run, at the moment it starts to wait, so it falls
              // between two radios however long the loads took.
              if (notice.starts_with("waiting for radio 3")) cancel.cancel_for_signal(2);
            },
    };
    const BenchResult result = run_bench(request(line, std::nullopt), context);
    EXPECT_EQ(result.status, JobStatus::ok);
    EXPECT_TRUE(result.stop.ok());
    EXPECT_EQ(result.summary, "stopped between radios: 2 loaded, 0 refused, 0 failed");
    EXPECT_EQ(line.plugged_at.size(), 2u) << "the third radio was never woken";
  }
  // Stopped while a refused radio is being taken off: the refusal is the run's code.
  {
    empty_stamped();
    RadioBench line({{.id = id_of('A', 'B'), .model = 2}});
    CancelToken cancel;
    radios_.clear();
    // The hook stops the run once the refusal has been told. The stop adds no code of its own, so
    // the refusal's stays; with no count given, the stop is what ends this run.
    const BenchResult result =
        run(request(line, std::nullopt), cancel, [&](const RadioOnBench&) { cancel.cancel(); });
    EXPECT_EQ(result.status, JobStatus::not_loadable);
    EXPECT_EQ(result.summary, "stopped between radios: 0 loaded, 1 refused, 0 failed");
  }
  // Stopped during the second radio's upload: that load's line, and the stop's code.
  {
    empty_stamped();
    RadioBench line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}});
    CancelToken cancel;
    // Counts the uploads begun, so that the stop can be aimed at the second one.
    int loads = 0;
    const JobContext context{
        .cancel = cancel,
        .progress =
            [&](std::size_t done, std::size_t, LinkPhase phase) {
              if (phase == LinkPhase::loading && done == 0) ++loads;
              // Past 300 the upload is well under way, so this stops a load that has already sent
              // data, not one about to start.
              if (phase == LinkPhase::loading && loads == 2 && done > 300)
                cancel.cancel_for_signal(2);
            },
    };
    const auto master_before = file_bytes(master());
    const BenchResult result = run_bench(request(line, std::nullopt), context);
    EXPECT_EQ(result.status, JobStatus::interrupted);
    // By the shell's convention an exit on a signal is 128 plus its number: 128 + 2 = 130.
    EXPECT_EQ(job_exit_code(result.status, cancel.signal_number()), 130);
    EXPECT_EQ(result.stop.status, JobStatus::interrupted);
    EXPECT_EQ(result.stop.message.rfind("while loading the radio on COM1 (/dev/x); " +
                                            stamped("crew-2-4143.pers") + " is stamped",
                                        0),
              0u)
        << result.stop.message;
    // The stopped load is in none of the counts, so radio 2 is named while just one radio is
    // counted.
    EXPECT_EQ(result.summary, "stopped during radio 2: 1 loaded, 0 refused, 0 failed");
    EXPECT_EQ(file_bytes(master()), master_before);
  }
}

TEST_F(Bench, WhatWouldRefuseEveryRadioIsRefusedBeforeThePortIsOpened) {
  Personality findings;
  findings.set_model_index(1);
  findings.set_band_index(2);
  findings.set_option_select(5);  // the radio is front programmable: a finding
  Personality not_loadable = findings;
  not_loadable.set_band_index(7);
  const struct {
    const char* name;
    std::function<void(Bench&, BenchRequest&)> setup;
    JobStatus status;
    const char* starts;
  } cases[] = {
      {"no master", [](Bench& t, BenchRequest&) { fs::remove(t.master()); },
       JobStatus::file_problem, "cannot read "},
      {"a master of the wrong length",
       [](Bench& t, BenchRequest&) { std::ofstream(t.master(), std::ios::binary) << "short"; },
       JobStatus::not_loadable, ""},
      {"a master the radio cannot take",
       [&](Bench& t, BenchRequest&) { t.write_master(not_loadable); }, JobStatus::not_loadable, ""},
      {"a strict run of a master with findings",
       [&](Bench& t, BenchRequest& r) {
         t.write_master(findings);
         r.strict = true;
       },
       JobStatus::not_loadable, ""},
      {"a stamped folder in a folder that is not there",
       [](Bench& t, BenchRequest& r) { r.stamped_dir = (t.dir_ / "none" / "batch").string(); },
       JobStatus::file_problem, "the stamped copies cannot go into "},
      {"a stamped folder that is a file",
       [](Bench& t, BenchRequest& r) { r.stamped_dir = t.master(); }, JobStatus::file_problem,
       "the stamped copies cannot go into "},
      {"a backup folder that cannot be made",
       [](Bench& t, BenchRequest& r) { r.backup_folder.path = t.master() + "/backups"; },
       JobStatus::file_problem, "cannot keep a copy of what the radios hold: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ScriptedLine line;
    BenchRequest r = request(line, 1);
    c.setup(*this, r);
    opened_ = 0;
    CancelToken cancel;
    const BenchResult result = run(r, cancel);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.stop.status, c.status);
    EXPECT_EQ(result.stop.message.rfind(c.starts, 0), 0u) << result.stop.message;
    EXPECT_NE(result.stop.message.find("nothing was"), std::string::npos) << result.stop.message;
    EXPECT_EQ(opened_, 0);
    EXPECT_TRUE(result.summary.empty());
    EXPECT_TRUE(line.sent().empty());
  }

  // A port that cannot be opened ends the run before any radio.
  SetUp();
  ScriptedLine unused;
  BenchRequest r = request(unused, 1);
  r.open_port = scripted_port(nullptr);
  CancelToken cancel;
  const BenchResult no_port = run(r, cancel);
  EXPECT_EQ(no_port.status, JobStatus::radio_failed);
  EXPECT_EQ(no_port.stop.message, "COM1 (/dev/x) cannot be opened: no such device");
}

TEST_F(Bench, WarningsOfTheMasterAreToldOnceForTheRun) {
  Personality findings;
  findings.set_model_index(1);
  findings.set_band_index(2);
  findings.set_option_select(5);
  write_master(findings);
  // Two radios, so that a warning repeated by each load would show up as a second entry.
  RadioBench line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}});
  CancelToken cancel;
  const BenchResult result = run(request(line, 2), cancel);
  EXPECT_EQ(result.status, JobStatus::ok) << "loaded as it is, as a single load is";
  ASSERT_EQ(warnings_.size(), 1u);
  // The warning names the master and not a stamped copy, as it holds for the whole run.
  EXPECT_EQ(warnings_[0].rfind(master() + ": options option_select", 0), 0u) << warnings_[0];
}

// A trace of the line that cannot be written (a full disk) is told once, whether the run
// loads radios or only ever calls for one (until its port fails, here).
TEST_F(Bench, ATraceThatCannotBeWrittenIsToldOnce) {
  struct TraceOnAFullDisk : RadioBench {
    using RadioBench::RadioBench;
    // The problem is reported at every asking, so a single warning shows that the run remembers
    // having told it.
    std::string trace_problem() const override { return "cannot write the trace: disk full"; }
  };
  const std::vector<std::string> told{"cannot write the trace: disk full"};
  {
    TraceOnAFullDisk line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}});
    CancelToken cancel;
    const BenchResult result = run(request(line, 2), cancel);
    EXPECT_EQ(result.status, JobStatus::ok) << result.stop.message;
    EXPECT_EQ(warnings_, told) << "two loads";
  }
  {
    warnings_.clear();
    // With no radios nothing ever answers, and the calls go on until the sending limit set in the
    // constructor makes the port fail, which is what ends this run.
    TraceOnAFullDisk line(std::vector<BenchRadioScript>{});
    CancelToken cancel;
    const BenchResult result = run(request(line, std::nullopt), cancel);
    EXPECT_EQ(result.status, JobStatus::radio_failed);
    EXPECT_EQ(result.summary, "the port failed: 0 loaded, 0 refused, 0 failed");
    EXPECT_EQ(warnings_, told) << "no radio came";
  }
}

TEST_F(Bench, ACopyOfAnEarlierRunIsNeverReplaced) {
  { std::ofstream(stamped("crew-1-4142.pers")) << "an earlier run's stamped copy"; }
  RadioBench line({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}});
  CancelToken cancel;
  const BenchResult result = run(request(line, 2), cancel);
  EXPECT_EQ(result.status, JobStatus::file_problem);
  ASSERT_EQ(radios_.size(), 2u);
  EXPECT_EQ(radios_[0].line,
            "radio 1 failed: id 00AB (30 30 41 42): " + stamped("crew-1-4142.pers") +
                " is there already; nothing was loaded (a bench run never "
                "replaces a copy: give it a folder of its own)");
  const auto kept = file_bytes(stamped("crew-1-4142.pers"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier run's stamped copy");
  EXPECT_EQ(radios_[1].line, "radio 2 done: id 00AC (30 30 41 43), checked");
  EXPECT_EQ(line.blocks().size(), 16u) << "only the second radio was loaded";
}

// Several cables at once: a bench on each, in threads of their own, sharing the count of
// radios, the radios loaded, the run's id and one summary; each radio's line names its cable.
TEST_F(Bench, SeveralCablesAtOnceShareTheCountAndTheSummary) {
  RadioBench first({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}, {.id = id_of('A', 'D')}});
  RadioBench second({{.id = id_of('B', 'B')}, {.id = id_of('B', 'C')}, {.id = id_of('B', 'D')}});
  CancelToken cancel;
  BenchRequest r = request(first, 4);
  r.other_ports = {scripted_port(&second, nullptr, 2)};
  // Each cable's progress and state, named by its label (the hooks are called one at a time).
  std::map<std::string, std::size_t> exchanges;
  std::map<std::string, std::vector<int>> states;
  r.cable_progress = [&](const std::string& cable, std::size_t done, std::size_t total, LinkPhase) {
    EXPECT_LE(done, total) << cable;
    ++exchanges[cable];
  };
  r.cable_state = [&](const std::string& cable, int radio) { states[cable].push_back(radio); };
  const BenchResult result = run(r, cancel);
  ASSERT_EQ(exchanges.size(), 2u) << "both cables tell their progress";
  EXPECT_GT(exchanges["COM1 (/dev/x)"], 0u);
  EXPECT_GT(exchanges["COM2 (/dev/x2)"], 0u);
  std::set<int> on_lines;
  for (const auto& [cable, seen] : states) {
    ASSERT_FALSE(seen.empty()) << cable;
    EXPECT_EQ(seen.front(), 0) << cable << ": each cable waits first";
    for (std::size_t k = 0; k + 1 < seen.size(); ++k) {
      if (seen[k] != 0) {
        EXPECT_EQ(seen[k + 1], 0) << cable << ": after a radio, a wait";
      }
    }
    for (const int n : seen)
      if (n != 0) on_lines.insert(n);
  }
  EXPECT_EQ(on_lines, (std::set<int>{1, 2, 3, 4})) << "every radio was on a line";
  EXPECT_EQ(result.status, JobStatus::ok) << result.stop.message;
  EXPECT_EQ(result.summary, "4 radios: 4 loaded, 0 refused, 0 failed");
  ASSERT_EQ(radios_.size(), 4u);
  std::set<int> numbers;
  std::set<std::string> copies;
  for (const auto& radio : radios_) {
    numbers.insert(radio.number);
    copies.insert(radio.copy);
    const std::string on = radio.cable == "COM1 (/dev/x)" ? " on COM1 (/dev/x) done: id 00A"
                                                          : " on COM2 (/dev/x2) done: id 00B";
    EXPECT_EQ(radio.line.rfind("radio " + std::to_string(radio.number) + on, 0), 0u) << radio.line;
  }
  EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4})) << "one count over the cables";
  EXPECT_EQ(copies.size(), 4u) << "a copy of its own for each radio";
  EXPECT_EQ(first.blocks().size() + second.blocks().size(), 64u) << "four whole loads";
  EXPECT_GE(first.blocks().size(), 16u);
  EXPECT_GE(second.blocks().size(), 16u);
  ASSERT_EQ(observer_.ended.size(), 4u);
  for (const auto& record : observer_.ended)
    EXPECT_EQ(record.bench_run, result.run_id) << "one run";

  // A stop ends every cable, each between its radios.
  radios_.clear();
  empty_stamped();
  RadioBench third({{.id = id_of('A', 'B')}, {.id = id_of('A', 'C')}});
  RadioBench fourth({{.id = id_of('B', 'B')}});
  CancelToken stop;
  BenchRequest until_stopped = request(third, std::nullopt);
  until_stopped.other_ports = {scripted_port(&fourth, nullptr, 2)};
  const BenchResult stopped = run(until_stopped, stop, [&](const RadioOnBench&) {
    if (radios_.size() == 3) stop.cancel_for_signal(2);
  });
  EXPECT_EQ(stopped.status, JobStatus::ok) << stopped.stop.message;
  EXPECT_EQ(stopped.summary, "stopped between radios: 3 loaded, 0 refused, 0 failed");
}

TEST_F(Bench, APortThatFailsWhileWaitingEndsTheRun) {
  RadioBench line({{.id = id_of('A', 'B')}});
  // Set after the constructor's 100,000, this lower limit is reached much sooner once the only
  // radio has gone and the bench keeps calling. No count and no stop is given, so the port's
  // failure has to end the run.
  line.fault_after_sent(5000, "the port has gone away (the device hung up)");
  CancelToken cancel;
  const BenchResult result = run(request(line, std::nullopt), cancel);
  EXPECT_EQ(result.status, JobStatus::radio_failed);
  EXPECT_EQ(result.summary.rfind("the port failed: ", 0), 0u) << result.summary;
  EXPECT_EQ(result.stop.message.rfind("COM1 (/dev/x): the port has gone away", 0), 0u)
      << result.stop.message;
}

}  // namespace
}  // namespace radioprog
