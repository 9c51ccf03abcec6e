// The real writeradio program (from RADIOPROG_BIN_DIR) against the simulated radio on a
// pseudo-terminal: what the radio holds after a load, what the Personality file holds, and the
// exit status, standard output and standard error of every way a load can end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "codec/loadable_check.hpp"
#include "engine/stamp.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "radiosim/simulated_radio.hpp"
#include "tests/program_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

constexpr std::size_t last_used_offset = 136;
constexpr std::size_t software_id_offset = 147;  // two characters, then a byte never written

// Bytes 2 and 3 go into the file. 0x0D would become a line feed, and 0xC7 lose its top bit, on
// a line that is not raw.
constexpr RadioId test_radio_id = {0x31, 0x42, 0xC7, 0x0D};

// "U", "G2", "G9", then per block "G120", 4 address and 64 data characters, then "G9".
std::size_t characters_of_a_load(int blocks) {
  return 1 + 2 + 2 + static_cast<std::size_t>(blocks) * (4 + 4 + 64) + 2;
}
// "G7", "G9": the read before the load, or the read-back after it.
constexpr std::size_t characters_of_a_read = 4;

std::string as_file(const Personality& p) {
  return std::string(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
}

Personality from_file(const std::string& bytes) {
  Personality p;
  std::copy_n(bytes.begin(), std::min(bytes.size(), personality_size), p.bytes().begin());
  return p;
}

Personality example(const char* name) {
  const std::string bytes = read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / name);
  if (bytes.size() != personality_size) ADD_FAILURE() << "example " << name << " is missing";
  return from_file(bytes);
}

// A 2-channel UHF 470 - 512 radio with every radio option, tone tables in and out of JX format
// (table 1 has a tone D that the radio gets as tone B), tones, codes, STE and every channel
// flag, and records beyond the model's two channels that hold values no radio could take.
Personality two_channel_uhf() {
  Personality p;
  p.set_band_index(4);
  p.set_model_index(0);
  p.set_carrier_control_timer(15);
  p.set_option(OptionBit::hang_after_ptt_release, true);
  p.set_option(OptionBit::on_hook_tx_rec_ch, true);
  p.set_jx_format(2, true);
  p.set_option_select(1);
  p.set_scan_hang_ms(1250);
  const double tables[3][4] = {
      {1300.5, 1520.0, 1800.0, 2100.0},
      {800.0, 900.0, 1000.0, 1100.0},
      {1200.0, 0.0, 0.0, 0.0},
  };
  for (int t = 1; t <= 3; ++t) {
    for (int k = 0; k < 4; ++k)
      p.set_tone(t, k, tables[t - 1][k]);
  }
  const SquelchWord fine = SquelchWord().with_step_6k25(true);
  auto ch1 = p.channel(1);
  ch1.set_rx_freq(490.0125);
  ch1.set_tx_freq(495.0125);
  ch1.set_tx_squelch(fine.with_kind(SquelchKind::tone).with_value(1622).with_ste(true));
  ch1.set_rx_squelch(fine.with_kind(SquelchKind::digital).with_value(19));
  ch1.set_channel_flags(ChannelFlags()
                            .with_tone_table_number(1)
                            .with_seqcall_decode(true)
                            .with_channel_cct(true)
                            .with_decode_g(true));
  auto ch2 = p.channel(2);
  ch2.set_rx_freq(475.5);
  ch2.set_tx_freq(475.5);
  ch2.set_tx_squelch(SquelchWord().with_kind(SquelchKind::inverted).with_value(62));
  ch2.set_rx_squelch(SquelchWord().with_kind(SquelchKind::tone).with_value(670).with_ste(true));
  ch2.set_channel_flags(ChannelFlags()
                            .with_tone_table_number(2)
                            .with_seqcall_decode(true)
                            .with_decode_s(true)
                            .with_decode_q(true)
                            .with_decode_i(true));
  for (int record = 3; record <= channel_record_count; ++record) {
    p.channel(record).set_tx_freq(1.0e300);
    p.channel(record).set_rx_freq(-7.0e12);
    p.channel(record).set_channel_flags(ChannelFlags(0xFFFF));
  }
  return p;
}

// The memory a radio must hold after loading `stamped`, as this run's own image builder makes it.
RadioImage expected_image(const Personality& stamped) {
  RadioImage image = build_radio_image(stamped);
  store_image_checksum(image, stamped.model_index());
  return image;
}

// Every byte differs from what a load of `p` writes, so a block that was not stored shows, but
// for those that make it a radio of the model and band of `p`: the marker, the band, the
// channel count, and the checksum that makes the read before the load check out.
RadioImage scribbled_memory(const Personality& p) {
  const RadioImage loaded = expected_image(p);
  RadioImage memory;
  memory.bytes().fill(0x5A);
  for (const std::size_t k : {image_marker_offset, band_timer_offset, channel_count_offset})
    memory.set_byte(k, loaded.byte(k));
  store_image_checksum(memory, p.model_index());
  return memory;
}

// The radio's settings for a load of the example uhf16.pers: a fresh radio of its band.
SimulatedRadioOptions uhf16_radio() {
  SimulatedRadioOptions options;
  options.band_index = 3;
  return options;
}

std::vector<std::size_t> differing_offsets(const RadioImage& got, const RadioImage& wanted,
                                           std::size_t size) {
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < size; ++k) {
    if (got.byte(k) != wanted.byte(k)) offsets.push_back(k);
  }
  return offsets;
}

std::vector<std::size_t> differing_offsets(const std::string& got, const std::string& wanted) {
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < std::max(got.size(), wanted.size()); ++k) {
    if (k >= got.size() || k >= wanted.size() || got[k] != wanted[k]) offsets.push_back(k);
  }
  return offsets;
}

std::string today_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return last_used_text(local);
}

// The file a load must leave: the date text and its NUL at `last_used`, identification bytes 2
// and 3 as `software_id`, every other byte as it was.
std::string stamped_file(std::string file, const std::string& date, const RadioId& id) {
  file.replace(last_used_offset, date.size(), date);
  file[last_used_offset + date.size()] = '\0';
  file[software_id_offset] = static_cast<char>(id[2]);
  file[software_id_offset + 1] = static_cast<char>(id[3]);
  return file;
}

class WriterLoad : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(program_path("writeradio"))); }

  SimulatedRadio& start_radio(SimulatedRadioOptions options) {
    radio_ = std::make_unique<SimulatedRadio>(std::move(options));
    EXPECT_TRUE(radio_->running()) << radio_->error();
    return *radio_;
  }

  fs::path put_file(const std::string& bytes) {
    const fs::path path = work_.path() / "radio.pers";
    write_file(path, bytes);
    return path;
  }

  // Runs writeradio with COM1 on the radio (or on nothing when no radio was started), no Site
  // file, no trace and a backup folder of its own; `env` adds to or overrides that.
  ProgramRun load(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> all{
        {"RADIO_COM1", radio_ ? radio_->device_path() : no_device().string()},
        {"RADIO_COM2", ""},
        {"RADIO_DRIVE_ROOT", root_.path().string()},
        {"RADIO_TRACE", ""},
        {"RADIO_BACKUP_DIR", backups_.path().string()},
    };
    for (const auto& [name, value] : env)
      all[name] = value;
    return run_program(program_path("writeradio"), args, work_.path(), all,
                       std::chrono::seconds(30));
  }

  fs::path no_device() const { return root_.path() / "no-such-port"; }

  void expect_clean_exchange() const {
    EXPECT_TRUE(radio_->line_setting_errors().empty())
        << ::testing::PrintToString(radio_->line_setting_errors());
    EXPECT_TRUE(radio_->protocol_errors().empty())
        << ::testing::PrintToString(radio_->protocol_errors());
  }

  // Nothing but the Personality file in the working folder: no trace, no scratch file.
  void expect_nothing_else_written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path()))
      names.push_back(entry.path().filename().string());
    EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"radio.pers"})
        << ::testing::PrintToString(names);
  }

  // The copies kept in the backup folder.
  std::vector<fs::path> backups() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(backups_.path()))
      names.push_back(entry.path());
    return names;
  }

  TempDir work_;
  TempDir root_;  // the drive root: no Site file unless a test makes one
  TempDir backups_;
  std::unique_ptr<SimulatedRadio> radio_;
};

// --- The image the radio stores, for each model ---

struct ModelCase {
  const char* name;
  Personality (*personality)();
  int channels;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterLoadsEachModel : public WriterLoad, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(WriterLoadsEachModel, RadioHoldsTheImageOfTheStampedPersonality) {
  const ModelCase& c = GetParam();
  const Personality original = c.personality();
  ASSERT_TRUE(check_loadable(original).empty())
      << ::testing::PrintToString(check_loadable(original));
  SimulatedRadioOptions options;
  options.channels = c.channels;
  options.memory = scribbled_memory(original);
  options.id = test_radio_id;
  SimulatedRadio& radio = start_radio(options);
  const fs::path path = put_file(as_file(original));

  const ProgramRun run = load({path.string()});
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "") << "no progress when standard error is not a terminal";
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& k) { return k.uploads_completed == 1; }));

  const std::string stamped = read_file(path);
  ASSERT_EQ(stamped.size(), personality_size);
  const ImageGeometry geometry = image_geometry_for_model(original.model_index());
  ASSERT_EQ(radio.memory_size(), geometry.size);
  const RadioImage memory = radio.memory();
  EXPECT_TRUE(image_checksum_matches(memory, geometry));
  EXPECT_EQ(differing_offsets(memory, expected_image(from_file(stamped)), geometry.size),
            std::vector<std::size_t>{});

  const RadioCounters counters = radio.counters();
  EXPECT_EQ(counters.wake_calls, 1);
  EXPECT_EQ(counters.id_reads, 1);
  EXPECT_EQ(counters.blocks_stored, geometry.blocks);
  EXPECT_EQ(counters.exchanges_ended, 4)
      << "the read before the load, identification read, upload and the read-back check, each "
         "closed";
  EXPECT_EQ(counters.characters_received,
            characters_of_a_read + characters_of_a_load(geometry.blocks) + characters_of_a_read)
      << "and the reads' G7 and G9";
  EXPECT_EQ(counters.downloads, 2);
  expect_clean_exchange();
  expect_nothing_else_written();
  // What the radio held before, as readradio would have saved it.
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read_file(backups()[0]), as_file(personality_from_image(*options.memory, RadioId{})));
}

INSTANTIATE_TEST_SUITE_P(
    Models, WriterLoadsEachModel,
    ::testing::Values(ModelCase{"TwoChannelUhf", two_channel_uhf, 2},
                      ModelCase{"SixteenChannelUhf", [] { return example("uhf16.pers"); }, 16},
                      ModelCase{"HundredTwentyEightChannelVhf",
                                [] { return example("vhf128.pers"); }, 128},
                      ModelCase{"FourChannelVhf", [] { return example("vhf4.pers"); }, 4}),
    [](const ::testing::TestParamInfo<ModelCase>& param_info) { return param_info.param.name; });

// --- Exit codes ---

enum class FileKind { no_argument, missing, personality };

struct ExitCase {
  const char* name;
  FileKind file = FileKind::personality;
  int length_change = 0;      // bytes cut off (negative) or added to the personality
  bool bad_band = false;      // band_index 9
  bool port_missing = false;  // COM1 names no device
  RadioFaults faults = {};
  int exit_code = 0;
  int wake_calls = 0;         // "U" the radio hears
  int uploads = 0;            // uploads the radio completes
  bool file_stamped = false;  // otherwise the file is left as it was
  const char* err_mentions = "";
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterExit : public WriterLoad, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(WriterExit, ExitCodeMessageFileAndRadio) {
  const ExitCase& c = GetParam();
  Personality personality = example("uhf16.pers");
  if (c.bad_band) personality.set_band_index(9);
  std::string before = as_file(personality);
  if (c.length_change < 0)
    before.resize(before.size() - static_cast<std::size_t>(-c.length_change));
  if (c.length_change > 0) before.append(static_cast<std::size_t>(c.length_change), '\x7E');

  SimulatedRadioOptions options = uhf16_radio();
  options.faults = c.faults;
  if (!c.port_missing) start_radio(options);
  std::vector<std::string> args;
  fs::path path = work_.path() / "radio.pers";
  if (c.file == FileKind::personality) put_file(before);
  if (c.file != FileKind::no_argument) args.push_back(path.string());

  const ProgramRun run = load(args);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, c.exit_code) << run.err;
  EXPECT_EQ(run.out, "");
  if (c.exit_code == 0) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.err.rfind("writeradio: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.back(), '\n') << run.err;
    EXPECT_NE(run.err.find(c.err_mentions), std::string::npos) << run.err;
  }

  if (c.file == FileKind::personality) {
    const std::string after = read_file(path);
    if (c.file_stamped) {
      EXPECT_EQ(after.size(), personality_size);
      EXPECT_NE(after, before);
    } else {
      EXPECT_EQ(differing_offsets(after, before), std::vector<std::size_t>{}) << "file changed";
    }
  } else {
    EXPECT_FALSE(fs::exists(path)) << "no file is made";
  }

  if (radio_) {
    if (c.wake_calls > 0) {
      EXPECT_TRUE(radio_->wait_until([&](const RadioCounters& k) {
        return k.wake_calls >= c.wake_calls && k.uploads_completed >= c.uploads;
      }));
    }
    const RadioCounters counters = radio_->counters();
    EXPECT_EQ(counters.wake_calls, c.wake_calls);
    EXPECT_EQ(counters.uploads_completed, c.uploads);
    if (c.wake_calls == 0) {
      EXPECT_EQ(counters.characters_received, 0u) << "the radio heard nothing";
    }
    if (c.faults.silent) {
      EXPECT_EQ(counters.characters_received, 3u) << "three calls and nothing more, not even G9";
    }
    if (c.uploads > 0) {
      // The read before, the load, then the read-back's "G7" and, when it came in whole, its
      // "G9".
      EXPECT_EQ(counters.characters_received,
                characters_of_a_read + characters_of_a_load(16) + (c.exit_code == 0 ? 4 : 2));
    }
    expect_clean_exchange();
  }
  expect_nothing_else_written();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterExit,
    ::testing::Values(
        ExitCase{.name = "NoArgument", .file = FileKind::no_argument, .exit_code = 1},
        ExitCase{.name = "MissingFile",
                 .file = FileKind::missing,
                 .exit_code = 1,
                 .err_mentions = "radio.pers"},
        ExitCase{
            .name = "OneByteShort", .length_change = -1, .exit_code = 3, .err_mentions = "3217"},
        ExitCase{.name = "OneByteLong", .length_change = 1, .exit_code = 3, .err_mentions = "3219"},
        ExitCase{.name = "BandTheRadioDoesNotHave",
                 .bad_band = true,
                 .exit_code = 3,
                 .err_mentions = "band_index 9"},
        ExitCase{.name = "PortCannotBeOpened",
                 .port_missing = true,
                 .exit_code = 2,
                 .err_mentions = "COM1"},
        ExitCase{.name = "SilentRadio",
                 .faults = RadioFaults{.silent = true},
                 .exit_code = 2,
                 .wake_calls = 3,
                 .err_mentions = "wake-up"},
        // "H", the 1024 characters of the read before the load and two of the four
        // identification bytes, then nothing.
        ExitCase{.name = "RadioStopsDuringIdentification",
                 .faults = RadioFaults{.stop_after = 1 + 1024 + 2},
                 .exit_code = 2,
                 .wake_calls = 1,
                 .err_mentions = "identification"},
        // The upload asks the radio for nothing, so a radio that is silent after the
        // identification read still takes it; the read-back then finds it silent.
        ExitCase{
            .name = "RadioSilentAfterIdentification",
            .faults = RadioFaults{.stop_after = 1 + 1024 + 4},
            .exit_code = 2,
            .wake_calls = 1,
            .uploads = 1,
            .file_stamped = true,
            .err_mentions = "the radio stopped answering once the 16 blocks were sent, so the load "
                            "was cut off or could not be checked"},
        ExitCase{
            .name = "Loaded", .exit_code = 0, .wake_calls = 1, .uploads = 1, .file_stamped = true}),
    [](const ::testing::TestParamInfo<ExitCase>& param_info) { return param_info.param.name; });

// --- The stamp ---

TEST_F(WriterLoad, StampsTheDateAndTwoIdentificationBytesAndNothingElse) {
  SimulatedRadioOptions options = uhf16_radio();
  options.id = test_radio_id;
  SimulatedRadio& radio = start_radio(options);
  // A longer old date whose tail must survive, and a byte after the identification characters
  // that is never written.
  std::string original = as_file(example("uhf16.pers"));
  const std::string old_date = "11:30:1234";
  original.replace(last_used_offset, old_date.size() + 1, old_date + '\0');
  original[software_id_offset + 2] = 'Z';
  const fs::path path = put_file(original);

  const std::string date_before = today_text();
  const ProgramRun run = load({path.string()});
  const std::string date_after = today_text();
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_LT(date_before.size(), old_date.size());

  const std::string file = read_file(path);
  ASSERT_EQ(file.size(), personality_size);
  const std::string wanted = stamped_file(original, date_before, test_radio_id);
  if (date_before == date_after || file == wanted) {
    EXPECT_EQ(differing_offsets(file, wanted), std::vector<std::size_t>{});
  } else {  // the run went past midnight
    EXPECT_EQ(differing_offsets(file, stamped_file(original, date_after, test_radio_id)),
              std::vector<std::size_t>{});
  }
  EXPECT_EQ(from_file(file).software_id().substr(0, 2), std::string("\xC7\x0D"));
  EXPECT_EQ(file[software_id_offset + 2], 'Z');
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& k) { return k.uploads_completed == 1; }));
}

// What the radio would not use as written: a warning on standard error before anything is sent,
// and the file loaded as it is; with --strict, refused with exit 3 before the port is opened. A
// frequency outside the radio's band is refused so without --strict too, unless
// --allow-out-of-band loads it knowingly.
TEST_F(WriterLoad, ValuesTheRadioWouldNotUseAsWrittenAreWarningsOrWithStrictRefused) {
  SimulatedRadioOptions options = uhf16_radio();
  options.id = test_radio_id;
  SimulatedRadio& radio = start_radio(options);
  Personality p = example("uhf16.pers");
  p.channel(1).set_tx_squelch(p.channel(1).tx_squelch().with_step_6k25(false));
  p.channel(2).set_rx_freq(999.0);
  const std::string original = as_file(p);
  const fs::path path = put_file(original);
  const std::string raster_warning =
      "writeradio: warning: " + path.string() +
      ": channel 1 tx 465.0125 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
      "step; the radio would use 465.0100 (nearest: 465.010 or 465.020, or set the 6.25 kHz "
      "step)\n";
  const std::string warnings = raster_warning + "writeradio: warning: " + path.string() +
                               ": channel 2 rx 999.0000 MHz is outside the band UHF 440 - 470; "
                               "the load would set the radio to 999.0000 MHz, outside the band "
                               "it is built for\n";
  const std::string outside = warnings + "writeradio: " + path.string() +
                              " would set the radio outside the band it is built for (1 warning "
                              "above); nothing was loaded and the file was not changed "
                              "(--allow-out-of-band loads it knowingly)\n";
  const struct {
    std::vector<std::string> options;
    std::string err;
  } refusals[] = {
      {{}, outside},
      {{"--strict"}, outside},
      {{"--strict", "--allow-out-of-band"},
       warnings + "writeradio: " + path.string() +
           " would not be loaded as it is written (1 warning above); a strict load refuses it: "
           "nothing was loaded and the file was not changed\n"},
  };
  for (const auto& r : refusals) {
    std::vector<std::string> args = r.options;
    args.push_back(path.string());
    const ProgramRun refused = load(args);
    EXPECT_EQ(refused.status, 3) << ::testing::PrintToString(r.options);
    EXPECT_EQ(refused.err, r.err);
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(radio.counters().wake_calls, 0) << "the radio is not touched";
    EXPECT_EQ(radio.counters().hang_ups, 0) << "the port is not opened";
  }

  const ProgramRun run = load({"--allow-out-of-band", path.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, warnings);
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& k) { return k.uploads_completed == 1; }));
  // Loaded as the file says, which puts 465.0100 MHz into the radio.
  const RadioImage memory = radio.memory();
  EXPECT_EQ(differing_offsets(memory, expected_image(from_file(read_file(path))),
                              small_image_geometry.size),
            std::vector<std::size_t>{});
  EXPECT_EQ(memory.channel_block(1).transmit().divisor(), 46501u);
}

// --- The wake-up ---

TEST_F(WriterLoad, RadioAnsweringOnlyTheThirdCallGetsThreeCallsASecondApartAndNoneInTheUpload) {
  struct Heard {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> calls;
  };
  auto heard = std::make_shared<Heard>();
  SimulatedRadioOptions options = uhf16_radio();
  options.faults.answer_wake_call = 3;
  options.on_event = [heard](const RadioEvent& e) {
    if (e.text.rfind("wake-up call", 0) != 0) return;
    std::lock_guard lock(heard->mutex);
    heard->calls.push_back(std::chrono::steady_clock::now());
  };
  SimulatedRadio& radio = start_radio(options);
  const fs::path path = put_file(as_file(example("uhf16.pers")));

  const ProgramRun run = load({path.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& k) { return k.uploads_completed == 1; }));
  radio.stop();

  const RadioCounters counters = radio.counters();
  EXPECT_EQ(counters.wake_calls, 3);
  EXPECT_EQ(counters.blocks_stored, 16);
  EXPECT_EQ(counters.characters_received,
            characters_of_a_read + characters_of_a_load(16) + 2 + characters_of_a_read)
      << "two calls more, and the reads' G7 and G9";
  // Every call comes before the first command, the read before the load: none belongs to the
  // identification read, the upload or the read-back.
  const std::vector<std::string> log = radio.log();
  const auto first_command = std::find_if(
      log.begin(), log.end(), [](const std::string& line) { return line.rfind("G7", 0) == 0; });
  ASSERT_NE(first_command, log.end());
  EXPECT_EQ(
      std::count_if(log.begin(), first_command,
                    [](const std::string& line) { return line.rfind("wake-up call", 0) == 0; }),
      3);
  EXPECT_TRUE(std::none_of(first_command, log.end(), [](const std::string& line) {
    return line.rfind("wake-up call", 0) == 0;
  })) << ::testing::PrintToString(log);
  // One second between calls; a lower bound only, so that a busy machine cannot fail it.
  std::lock_guard lock(heard->mutex);
  ASSERT_EQ(heard->calls.size(), 3u);
  for (std::size_t k = 1; k < heard->calls.size(); ++k) {
    EXPECT_GE(heard->calls[k] - heard->calls[k - 1], std::chrono::milliseconds(800))
        << "between call " << k << " and call " << k + 1;
  }
  expect_clean_exchange();
}

// --- The path ---

TEST_F(WriterLoad, LoadsAFileWhosePathIsFarLongerThanFortyNineCharacters) {
  SimulatedRadio& radio = start_radio(uhf16_radio());
  const fs::path folder = work_.path() / std::string(100, 'd') / "with spaces and more";
  fs::create_directories(folder);
  const fs::path path = folder / "a personality file with a long name.pers";
  ASSERT_GT(path.string().size(), 160u);
  const std::string original = as_file(example("uhf16.pers"));
  write_file(path, original);

  const ProgramRun run = load({path.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& k) { return k.uploads_completed == 1; }));
  const std::string file = read_file(path);
  EXPECT_EQ(file.size(), personality_size);
  EXPECT_NE(file, original) << "stamped";
}

// --- The Site file ---

TEST_F(WriterLoad, SiteFileNamingPortTwoSendsTheLoadToComTwo) {
  SimulatedRadio& radio = start_radio(uhf16_radio());
  fs::create_directories(root_.path() / "zel");
  std::string site(12, '\0');
  site[8] = 2;
  write_file(root_.path() / "zel" / "zel.ovr", site);
  const fs::path path = put_file(as_file(example("uhf16.pers")));

  const ProgramRun run = load(
      {path.string()}, {{"RADIO_COM1", no_device().string()}, {"RADIO_COM2", radio.device_path()}});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& k) { return k.uploads_completed == 1; }));
  EXPECT_EQ(radio.counters().blocks_stored, 16);
  expect_clean_exchange();
}

// --- Choosing the port ---

// In the words of a row: {radio} is the radio's device, {none} a device that does not exist,
// {site} the Site file's path.
struct PortCase {
  const char* name;
  std::vector<std::string> args;  // before the file's name
  std::optional<std::string> site_file;
  std::map<std::string, std::string> env;
  int exit_code;
  std::vector<std::string> err;         // the lines of standard error, each after "writeradio: "
  std::vector<std::string> after = {};  // arguments after the file's name
};

void PrintTo(const PortCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string no_port_hint =
    "name the port with --port COMn or --port DEVICE (--list-ports lists the serial devices), "
    "with ";

const PortCase port_cases[] = {
    {"PortNamesTheDevice", {"--port", "{radio}"}, std::nullopt, {{"RADIO_COM1", "{none}"}}, 0, {}},
    {"PortNamesAComPortByName",
     {"--port", "COM2"},
     "COM1\n",
     {{"RADIO_COM1", "{none}"}, {"RADIO_COM2", "{radio}"}},
     0,
     {}},
    {"PortNamesAComPortByNumber",
     {"--port=3"},
     std::nullopt,
     {{"RADIO_COM1", "{none}"}, {"RADIO_COM3", "{radio}"}},
     0,
     {}},
    {"PortOverridesASiteFileThatNamesNoPort",
     {"--port", "{radio}"},
     "ttyUSB0\n",
     {{"RADIO_COM1", "{none}"}},
     0,
     {}},
    {"ATextSiteFile", {}, "com2\r\n", {{"RADIO_COM1", "{none}"}, {"RADIO_COM2", "{radio}"}}, 0, {}},
    {"ASiteFileThatNamesNoPortIsAWarning",
     {},
     "ttyUSB0\n",
     {},
     0,
     {"warning: the Site file {site} holds \"ttyUSB0\", which is no port (it takes COM1 to "
      "COM255, or 1 to 255); COM1 is used"}},
    {"ADriveRootThatDoesNotExistIsAWarning",
     {},
     std::nullopt,
     {{"RADIO_DRIVE_ROOT", "{none}"}},
     0,
     {"warning: RADIO_DRIVE_ROOT names {none}, which does not exist; no Site file is read and "
      "COM1 is used"}},
    {"AComPortAfterTheFileIsIgnoredWithAHintToPort",
     {},
     std::nullopt,
     {{"RADIO_COM2", "{none}"}},
     0,
     {"ignoring the extra argument \"COM2\" (to use COM2, name it with --port COM2)"},
     {"COM2"}},
    {"NoSuchDeviceNamesTheWaysToChoose",
     {},
     std::nullopt,
     {{"RADIO_COM1", "{none}"}},
     2,
     {"COM1 ({none}) cannot be opened: no such device; " + no_port_hint +
      "RADIO_COM1=DEVICE, or in the Site file {site}"}},
    {"NoSuchDeviceOfPort",
     {"--port", "{none}"},
     std::nullopt,
     {},
     2,
     {"{none} cannot be opened: no such device; " + no_port_hint +
      "RADIO_COM<n>=DEVICE, or in the Site file {site}"}},
    {"NotASerialDevice",
     {"--port", "/dev/null"},
     std::nullopt,
     {},
     2,
     {"/dev/null cannot be used: not a serial device; " + no_port_hint +
      "RADIO_COM<n>=DEVICE, or in the Site file {site}"}},
    {"ComZeroIsAWrongCommandLine",
     {"--port", "COM0"},
     std::nullopt,
     {},
     64,
     {"--port: \"COM0\" is no COM port (COM1 to COM255)",
      "Try 'writeradio --help' for more information."}},
};

class WriterPort : public WriterLoad, public ::testing::WithParamInterface<PortCase> {};

TEST_P(WriterPort, LoadsTheRadioOnThePortNamedOrSaysWhy) {
  const PortCase& c = GetParam();
  SimulatedRadio& radio = start_radio(uhf16_radio());
  const fs::path site = root_.path() / "zel" / "zel.ovr";
  const auto fill = [&](std::string text) {
    for (const auto& [word, value] :
         {std::pair<std::string, std::string>{"{radio}", radio.device_path()},
          {"{none}", no_device().string()},
          {"{site}", site.string()}}) {
      for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at))
        text.replace(at, word.size(), value);
    }
    return text;
  };
  if (c.site_file) {
    fs::create_directories(site.parent_path());
    write_file(site, *c.site_file);
  }
  const std::string original = as_file(example("uhf16.pers"));
  const fs::path path = put_file(original);
  std::vector<std::string> args;
  for (const auto& a : c.args)
    args.push_back(fill(a));
  args.push_back(path.string());
  args.insert(args.end(), c.after.begin(), c.after.end());
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : c.env)
    env[name] = fill(value);

  const ProgramRun run = load(args, env);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, c.exit_code) << run.err;
  std::string expected;
  for (const auto& line : c.err)
    expected += (line.rfind("Try ", 0) == 0 ? "" : "writeradio: ") + fill(line) + "\n";
  EXPECT_EQ(run.err, expected);
  if (c.exit_code == 0) {
    ASSERT_TRUE(radio.wait_until([](const RadioCounters& k) { return k.uploads_completed == 1; }));
    expect_clean_exchange();
  } else {
    EXPECT_EQ(read_file(path), original) << "not stamped";
    EXPECT_EQ(radio.counters().characters_received, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterPort, ::testing::ValuesIn(port_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// --- What writeradio says instead of a load ---

TEST_F(WriterLoad, ATextFormIsRefusedWithThePerstoolLineThatMakesItsFile) {
  SimulatedRadio& radio = start_radio({});
  const std::string text = read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / "vhf4.toml");
  // One named as text forms are, and one of exactly 3218 bytes with another name, which the
  // length alone would take for a Personality file.
  std::string padded = text + "#";
  padded += std::string(personality_size - padded.size() - 1, '-') + "\n";
  ASSERT_EQ(padded.size(), personality_size);
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{"crew.toml", text}, {"crew.pers", padded}}) {
    const fs::path path = work_.path() / name;
    write_file(path, bytes);
    const ProgramRun run = load({path.string()});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string stem = (work_.path() / fs::path(name).stem()).string();
    const std::string made = name == "crew.toml" ? stem + ".pers" : path.string() + ".pers";
    EXPECT_EQ(run.err, "writeradio: " + path.string() +
                           " is a personality in text form, not a Personality file; make the "
                           "Personality file with: perstool import " +
                           path.string() + " " + made + "; nothing was loaded\n");
    EXPECT_EQ(read_file(path), bytes);
    fs::remove(path);
  }
  EXPECT_EQ(radio.counters().characters_received, 0u);
}

TEST_F(WriterLoad, NoFileNamedGivesTheUsageLine) {
  const ProgramRun run = load({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "writeradio: no Personality file named\n"
            "Usage: writeradio [options] [--] FILE\n"
            "Try 'writeradio --help' for more information.\n");
}

// Lists what it finds, opens nothing, and loads nothing.
TEST_F(WriterLoad, ListPortsListsTheSerialDevicesAndEnds) {
  SimulatedRadio& radio = start_radio({});
  const fs::path trace = root_.path() / "trace.txt";
  for (const char* program : {"writeradio", "readradio"}) {
    const ProgramRun run =
        run_program(program_path(program), {"--list-ports", "radio.pers"}, work_.path(),
                    {{"RADIO_TRACE", trace.string()}, {"RADIO_COM1", radio.device_path()}});
    EXPECT_EQ(run.status, 0) << program << ": " << run.err;
    // The port a run would use, RADIO_COM1's pseudo-terminal, is no serial device found.
    const std::string not_found =
        std::string(program) + ": the port a run uses, COM1 (" + radio.device_path() + ") (COM1";
    if (run.out.empty()) {
      EXPECT_EQ(run.err.rfind(std::string(program) +
                                  ": no serial device found (a USB serial adapter shows once it "
                                  "is plugged in)\n" +
                                  not_found,
                              0),
                0u)
          << run.err;
    } else {
      EXPECT_EQ(run.err.rfind(not_found, 0), 0u) << run.err;
      EXPECT_EQ(run.out.back(), '\n');
      std::size_t start = 0;
      for (std::size_t end = run.out.find('\n'); end != std::string::npos;
           start = end + 1, end = run.out.find('\n', start)) {
        const std::string line = run.out.substr(start, end - start);
        const std::string name = line.substr(0, line.find(' '));
        EXPECT_TRUE(fs::exists(name)) << program << ": " << line;
      }
    }
  }
  EXPECT_FALSE(fs::exists(trace)) << "no port was opened";
  EXPECT_EQ(radio.counters().characters_received, 0u);
  expect_nothing_else_written();
}

}  // namespace
}  // namespace radioprog
