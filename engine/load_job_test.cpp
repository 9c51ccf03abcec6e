#include "engine/load_job.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/image_builder.hpp"
#include "format/hex_text.hpp"
#include "line/testing/scripted_line.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

TEST(RadioModelCheck, LoadsOnlyAFileOfTheRadiosModel) {
  const struct {
    const char* name;
    int radio_channels;  // byte 4 of what the radio holds
    std::uint8_t file_model;
    const char* refusal;  // empty: the load goes on
  } cases[] = {
      {"2-channel file, 2-channel radio", 2, 0, ""},
      {"16-channel file, 16-channel radio", 16, 1, ""},
      {"128-channel file, 128-channel radio", 128, 2, ""},
      {"4-channel file, 4-channel radio", 4, 3, ""},
      {"4-channel file, 128-channel radio", 128, 3,
       "the radio on COM1 (/dev/x) is a 128-channel radio and f.pers is for a 4-channel radio; "
       "f.pers was not changed and nothing was loaded (the radio's programming is saved in "
       "b.pers)"},
      {"128-channel file, 16-channel radio", 16, 2,
       "the radio on COM1 (/dev/x) is a 16-channel radio and f.pers is for a 128-channel radio; "
       "f.pers was not changed and nothing was loaded (the radio's programming is saved in "
       "b.pers)"},
      {"the model code's channel count, not the code itself", 2, 2,
       "the radio on COM1 (/dev/x) is a 2-channel radio and f.pers is for a 128-channel radio; "
       "f.pers was not changed and nothing was loaded (the radio's programming is saved in "
       "b.pers)"},
      {"a radio with a count no model has", 0, 0,
       "the radio on COM1 (/dev/x) is a 0-channel radio and f.pers is for a 2-channel radio; "
       "f.pers was not changed and nothing was loaded (the radio's programming is saved in "
       "b.pers)"},
  };
  for (const auto& c : cases) {
    RadioImage held;
    held.set_byte(4, static_cast<std::uint8_t>(c.radio_channels));
    const JobResult r = check_radio_model(held, c.file_model, "COM1 (/dev/x)", "f.pers", "b.pers");
    if (*c.refusal == '\0') {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.message;
    } else {
      EXPECT_EQ(r.status, JobStatus::not_loadable) << c.name;
      EXPECT_EQ(r.message, c.refusal) << c.name;
    }
  }
}

// Every test works in a fresh directory, removed after it.
class LoadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("writeradio_load_test_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  void write(const std::string& name, const Personality& record) const {
    write(name, std::vector<std::uint8_t>(record.bytes().begin(), record.bytes().end()));
  }

  fs::path dir_;
};

TEST_F(LoadFile, OpensOnlyAFileTheRadioCanTake) {
  Personality loadable;
  loadable.set_model_index(1);
  loadable.set_band_index(1);
  loadable.set_carrier_control_timer(7);
  write("good.pers", loadable);
  Personality bad = loadable;
  bad.set_band_index(6);
  bad.set_carrier_control_timer(16);
  write("bad.pers", bad);
  write("short.pers", std::vector<std::uint8_t>(100, 0));

  Load good(path("good.pers"));
  const JobResult opened = good.open_file();
  EXPECT_TRUE(opened.ok()) << opened.message;
  EXPECT_EQ(good.personality().bytes(), loadable.bytes());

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
  EXPECT_EQ(Load(path("missing.pers")).open_file().status, JobStatus::file_problem);
}

TEST_F(LoadFile, RefusesABackupThatIsTheFileOrCannotBeWritten) {
  write("f.pers", Personality());
  fs::create_directory(dir_ / "sub");
  const Load load(path("f.pers"));
  const struct {
    const char* name;
    std::string backup;
    const char* starts;  // empty: accepted
  } cases[] = {
      {"a new file beside it", path("backup.pers"), ""},
      {"the file itself", path("f.pers"), "the backup "},
      {"the file itself, named another way", path("sub/../f.pers"), "the backup "},
      {"a folder that does not exist", path("none/backup.pers"), "cannot write the backup "},
      {"a folder", path("sub"), "cannot write the backup "},
  };
  for (const auto& c : cases) {
    const JobResult r = load.check_backup_name(c.backup);
    if (*c.starts == '\0') {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.message;
      continue;
    }
    EXPECT_EQ(r.status, JobStatus::file_problem) << c.name;
    EXPECT_EQ(r.message.rfind(c.starts, 0), 0u) << c.name << ": " << r.message;
    EXPECT_NE(r.message.find("; nothing was loaded"), std::string::npos) << c.name;
  }
}

// The steps against a scripted radio that stores one byte wrongly: the file is stamped and
// written back before the upload, and the read-back names the byte and the port.
TEST_F(LoadFile, TheStepsInOrderOnAScriptedRadio) {
  Personality record;
  record.set_model_index(1);
  record.set_band_index(1);
  write("f.pers", record);
  Load load(path("f.pers"));
  ASSERT_TRUE(load.open_file().ok());
  load.stamp_date(std::tm{});

  ScriptedLine line;
  line.reply_to_g2("12AB");
  LinkState link;
  const CancelToken cancel;
  RadioConnection radio{line, link, "COM9 (test)", cancel};
  const JobResult stamped = load.stamp(radio);
  ASSERT_TRUE(stamped.ok()) << stamped.message;
  EXPECT_EQ(load.personality().software_id(), "AB");
  std::ifstream in(path("f.pers"), std::ios::binary);
  const std::vector<char> on_disk(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(std::equal(on_disk.begin(), on_disk.end(), load.personality().bytes().begin(),
                         load.personality().bytes().end(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
      << "the stamped record is on the disk before anything is sent";

  RadioImage held = build_radio_image(load.personality());
  held.set_byte(300, static_cast<std::uint8_t>(held.byte(300) ^ 0x01));
  store_image_checksum(held, 1);
  HexText text;
  hex_encode_image(held, 1, text);
  line.reply_to_g7(std::string(text.chars.begin(), text.chars.begin() + 1024));
  const JobResult uploaded = load.upload(radio);
  ASSERT_TRUE(uploaded.ok()) << uploaded.message;
  const JobResult checked = load.check(radio);
  EXPECT_EQ(checked.status, JobStatus::load_differs);
  EXPECT_EQ(
      checked.message.rfind("COM9 (test): the radio does not hold what was loaded: byte 300 ", 0),
      0u)
      << checked.message;
  EXPECT_NE(checked.message.find("; load " + path("f.pers") + " again"), std::string::npos);
}

// Before the port is opened, each value the radio would not use as written is a warning; a
// strict load ends there, with the file as it was.
TEST_F(LoadFile, WhatTheRadioWouldNotUseAsWrittenIsWarnedOfFirst) {
  Personality record;
  record.set_model_index(1);
  record.set_band_index(3);
  record.channel(1).set_tx_freq(465.0125);  // on the 5 kHz step: the radio takes 465.0100
  write("f.pers", record);
  std::vector<std::string> warnings;
  int ports_opened = 0;
  const CancelToken cancel;
  const JobContext context{
      .cancel = cancel,
      .on_warning = [&](const std::string& line) { warnings.push_back(line); },
  };
  const PortOpener no_port = [&](const CancelToken&) {
    ++ports_opened;
    SitePort port;
    port.message = "no port in this test";
    return port;
  };
  const std::string warning =
      path("f.pers") +
      ": channel 1 tx 465.0125 MHz is not on the 5 kHz raster; the radio would use 465.0100 MHz "
      "(set the 6.25 kHz step, or a frequency on the 5 kHz raster)";

  const JobResult strict =
      run_load({.path = path("f.pers"), .strict = true, .open_port = no_port}, context);
  EXPECT_EQ(strict.status, JobStatus::not_loadable);
  EXPECT_EQ(strict.message, path("f.pers") +
                                " would not be loaded as it is written (1 warning above); a strict "
                                "load refuses it: nothing was loaded and the file was not changed");
  EXPECT_EQ(warnings, std::vector<std::string>{warning});
  EXPECT_EQ(ports_opened, 0);

  warnings.clear();
  const JobResult loose = run_load({.path = path("f.pers"), .open_port = no_port}, context);
  EXPECT_EQ(loose.status, JobStatus::radio_failed) << "it went on to the port";
  EXPECT_EQ(warnings, std::vector<std::string>{warning});
  EXPECT_EQ(ports_opened, 1);
}

}  // namespace
}  // namespace radioprog
