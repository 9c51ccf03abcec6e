// The load and the read as whole jobs, in-process on scripted radios: what the job returns, what
// its observer is told, and a job cancelled while another goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/image_builder.hpp"
#include "engine/load_job.hpp"
#include "engine/read_job.hpp"
#include "format/hex_text.hpp"
#include "line/testing/scripted_line.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// A radio that holds what is loaded into it: each "G7" is answered with the blocks received so
// far, so that a read-back after a whole load finds what was sent.
class HoldingRadio : public ScriptedLine {
 public:
  void serial_send(std::uint8_t c) override {
    ScriptedLine::serial_send(c);
    if (blocks().size() != held_blocks_) {
      held_blocks_ = blocks().size();
      std::string text;
      for (const auto& block : blocks())
        text += block.data;
      reply_to_g7(text);
    }
  }

 private:
  std::size_t held_blocks_ = 0;
};

// A radio that answers each "G7" with the next of `replies` (the last one again after).
class RepliesInTurn : public ScriptedLine {
 public:
  explicit RepliesInTurn(std::vector<std::string> replies) : replies_(std::move(replies)) {
    reply_to_g7(replies_.at(0));
  }
  void serial_send(std::uint8_t c) override {
    ScriptedLine::serial_send(c);
    if (c == '9' && sent().size() >= 2 && sent()[sent().size() - 2].byte == 'G') {
      next_ = std::min(next_ + 1, replies_.size() - 1);  // an exchange ended
      reply_to_g7(replies_[next_]);
    }
  }

 private:
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
};

// The job's port on a scripted line that the test keeps, so that it can look at the line after
// the job has closed its port.
class BorrowedLine : public SerialLine {
 public:
  explicit BorrowedLine(ScriptedLine& line) : line_(line) {}
  void serial_init(std::uint8_t parameters) override { line_.serial_init(parameters); }
  void serial_send(std::uint8_t c) override { line_.serial_send(c); }
  std::uint8_t serial_receive() override { return line_.serial_receive(); }
  std::uint16_t serial_status() override { return line_.serial_status(); }
  std::uint16_t wait_status(std::uint16_t mask, std::int64_t timeout_ms) override {
    return line_.wait_status(mask, timeout_ms);
  }
  void delay_centiseconds(std::int32_t count) override { line_.delay_centiseconds(count); }
  std::int64_t monotonic_ms() override { return line_.monotonic_ms(); }
  bool faulted() const override { return line_.faulted(); }
  std::string fault_message() const override { return line_.fault_message(); }
  bool interrupted() const override { return line_.interrupted(); }

 private:
  ScriptedLine& line_;
};

// Opens `line` (which outlives the job) for the job, watching the job's token as a port opened
// with it does; without a line, the port cannot be opened.
PortOpener scripted_port(ScriptedLine* line, std::string label) {
  return [line, label](const CancelToken& cancel) {
    SitePort port;
    port.label = label;
    if (line != nullptr) {
      line->watch(cancel);
      port.line = std::make_unique<BorrowedLine>(*line);
    } else {
      port.message = label + " cannot be opened: no such device";
    }
    return port;
  };
}

struct RecordingObserver : JobObserver {
  void job_started(const JobRecord& record) override { started.push_back(record); }
  void job_ended(const JobRecord& record) override { ended.push_back(record); }
  std::vector<JobRecord> started;
  std::vector<JobRecord> ended;
};

std::string good_text(std::uint8_t band) {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(band);
  const RadioImage image = [&] {
    RadioImage i = build_radio_image(p);
    store_image_checksum(i, 1);
    return i;
  }();
  HexText text;
  hex_encode_image(image, 1, text);
  return std::string(text.chars.begin(), text.chars.begin() + 1024);
}

std::vector<char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("engine_job_test_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A 16-channel personality the radio can take, on the disk.
  std::string loadable(const std::string& name) const {
    Personality record;
    record.set_model_index(1);
    record.set_band_index(2);
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(record.bytes().data()),
               static_cast<std::streamsize>(record.bytes().size()));
    return path(name);
  }

  fs::path dir_;
};

TEST_F(Jobs, ALoadTellsItsObserverWhatALogRowNeeds) {
  const std::string file = loadable("f.pers");
  HoldingRadio radio;
  radio.reply_to_g2("12AB");
  const CancelToken cancel;
  RecordingObserver observer;
  std::vector<std::string> warnings;
  const JobContext context{.cancel = cancel,
                           .on_warning = [&](const std::string& w) { warnings.push_back(w); },
                           .observer = &observer};
  LoadRequest request{.path = file, .date = std::tm{}};
  request.open_port = [&](const CancelToken& token) {
    SitePort port = scripted_port(&radio, "COM1 (a)")(token);
    port.warnings.push_back("the Site file is odd");
    port.number = 1;
    port.device = "a";
    return port;
  };
  const JobResult result = run_load(request, context);
  EXPECT_EQ(result.status, JobStatus::ok) << result.message;
  EXPECT_EQ(result.message, "Loaded " + file + " into the radio on COM1 (a) and checked it.");
  EXPECT_EQ(warnings, std::vector<std::string>{"the Site file is odd"});

  ASSERT_EQ(observer.started.size(), 1u);
  EXPECT_EQ(observer.started[0].file, file);
  EXPECT_TRUE(observer.started[0].port.empty()) << "not open yet when the job starts";
  ASSERT_EQ(observer.ended.size(), 1u);
  const JobRecord& row = observer.ended[0];
  EXPECT_EQ(row.kind, JobKind::load);
  EXPECT_EQ(row.port, "COM1 (a)");
  EXPECT_EQ(row.model_index, std::uint8_t{1});
  EXPECT_EQ(row.band_index, std::uint8_t{2});
  EXPECT_EQ(row.radio_id, (RadioId{'1', '2', 'A', 'B'}));
  EXPECT_EQ(row.port_number, std::uint16_t{1});
  EXPECT_EQ(row.device, "a");
  EXPECT_TRUE(row.upload_started);
  EXPECT_EQ(row.read_back, ReadBackStatus::same);
  EXPECT_TRUE(row.difference.same());
  EXPECT_EQ(row.retries, 0);
  EXPECT_EQ(row.result.status, JobStatus::ok);
  EXPECT_EQ(row.exit_code, 0);
  EXPECT_EQ(file_bytes(file)[147], 'A') << "the file is stamped";
}

TEST_F(Jobs, EachJobEndsWithOneResultAndItsExitCode) {
  const std::string file = loadable("f.pers");
  std::string noisy = good_text(2);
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
            ? run_load({.path = file, .open_port = port}, context)
            : run_read({.path = path("r.pers"), .retries = c.retries, .open_port = port}, context);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.message;
    EXPECT_EQ(result.message.rfind(c.message_start, 0), 0u) << c.name << ": " << result.message;
    ASSERT_EQ(observer.ended.size(), 1u) << c.name;
    EXPECT_EQ(observer.ended[0].exit_code, c.exit_code) << c.name;
    EXPECT_EQ(observer.ended[0].result.message, result.message) << c.name;
    EXPECT_EQ(observer.ended[0].retries, c.retries_made) << c.name;
    EXPECT_EQ(notices.size(), static_cast<std::size_t>(c.retries_made)) << c.name;
    if (c.status == JobStatus::ok) {
      EXPECT_EQ(observer.ended[0].model_index, std::uint8_t{1}) << c.name;
      EXPECT_EQ(observer.ended[0].band_index, std::uint8_t{2}) << c.name;
    }
    fs::remove(path("r.pers"));
    fs::remove(path("r.pers.suspect"));
  }
}

// Two loads on two lines in one process, as a front end runs them: the one cancelled stops
// sending and says so, the other loads its radio whole.
TEST_F(Jobs, OneOfTwoJobsIsCancelledAndTheOtherGoesOn) {
  const std::string files[2] = {loadable("a.pers"), loadable("b.pers")};
  HoldingRadio radios[2];
  const PortOpener ports[2] = {scripted_port(&radios[0], "COM1 (a)"),
                               scripted_port(&radios[1], "COM2 (b)")};
  CancelToken tokens[2];
  JobResult results[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      const JobContext context{
          .cancel = tokens[i],
          .progress =
              [&, i](std::size_t done, std::size_t total, LinkPhase phase) {
                // The first job is stopped half-way through its upload.
                if (i == 0 && phase == LinkPhase::loading && 2 * done >= total) {
                  tokens[0].cancel();
                }
              },
      };
      results[i] = run_load({.path = files[i], .open_port = ports[i]}, context);
    });
  }
  for (auto& t : threads)
    t.join();

  EXPECT_EQ(results[0].status, JobStatus::interrupted);
  EXPECT_EQ(results[0].message, "while loading the radio on COM1 (a); " + files[0] +
                                    " is stamped; the radio may hold an incomplete load: load "
                                    "it again");
  EXPECT_EQ(job_exit_code(results[0].status, tokens[0].signal_number()), 128);
  EXPECT_LT(radios[0].blocks().size(), 16u);
  EXPECT_EQ(radios[0].closings(), 1)
      << "the identification's \"G9\" only: the cancelled upload sends no closing command";

  EXPECT_EQ(results[1].status, JobStatus::ok) << results[1].message;
  EXPECT_EQ(radios[1].blocks().size(), 16u);
  EXPECT_EQ(radios[1].closings(), 3) << "identification, upload, read-back";
  EXPECT_FALSE(tokens[1].cancelled());
}

TEST_F(Jobs, AJobCancelledBeforeItStartsSendsNothing) {
  ScriptedLine line;
  CancelToken cancel;
  cancel.cancel_for_signal(15);
  const std::string file = path("r.pers");
  const JobResult result =
      run_read({.path = file, .open_port = scripted_port(&line, "COM3 (c)")}, {.cancel = cancel});
  EXPECT_EQ(result.status, JobStatus::interrupted);
  EXPECT_EQ(result.message, "while reading the radio on COM3 (c); " + file +
                                " was not written (the radio is as it was)");
  EXPECT_EQ(job_exit_code(result.status, cancel.signal_number()), 143);
  EXPECT_TRUE(line.sent().empty());
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace radioprog
