// The front end's radio jobs against the simulated radio on a pseudo-terminal: a load with its
// backup and read-back check, progress by phase, a read into a file and into memory for the
// comparison, a radio that does not answer, Cancel, and one job per port. And the connections
// a client may hold (POSIX sockets written byte by byte): half-open ones and progress streams
// beside the page, a head that comes too slowly, bodies in chunks, connections per address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>

#include "files/personality_file.hpp"
#include "radiosim/simulated_radio.hpp"
#include "text/text_form.hpp"
#include "web/testing/web_session.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ScratchFolder;
using testing_support::WebSession;

const fs::path examples = RADIOPROG_EXAMPLES_DIR;

// A radio of `channels`, of the band of the example of that model (a load into a radio of
// another band is refused): uhf16.pers, vhf4.pers, vhf128.pers.
SimulatedRadioOptions radio(int channels, bool pace = false, RadioFaults faults = {}) {
  SimulatedRadioOptions options;
  options.channels = channels;
  options.band_index = channels == 16 ? 3 : channels == 4 ? 0 : 1;
  options.pace = pace;
  options.faults = faults;
  return options;
}

using Clock = std::chrono::steady_clock;

// A client that writes bytes rather than requests: a head sent in part, a body in chunks, or
// nothing at all. From `from`, a loopback address of the client's own.
class RawConnection {
 public:
  explicit RawConnection(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      close();
    }
  }
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void end_sending() { ::shutdown(fd_, SHUT_WR); }

  // Whether the server has sent something, without waiting.
  bool answered() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }

  // What comes until `until` holds for it, the server ends the connection (`closed`), or
  // `limit` passes.
  std::string receive(std::chrono::milliseconds limit,
                      const std::function<bool(const std::string&)>& until = {}) {
    std::string got;
    const auto end = Clock::now() + limit;
    while (!until || !until(got)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool closed() const { return closed_; }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool closed_ = false;
};

bool has_head(const std::string& got) {
  return got.find("\r\n\r\n") != std::string::npos;
}

// "HTTP/1.1 413 ..." -> 413; 0 when nothing like an answer came.
int answer_status(const std::string& got) {
  if (got.rfind("HTTP/1.1 ", 0) != 0 || got.size() < 12) return 0;
  return std::atoi(got.substr(9, 3).c_str());
}

class WebJobs : public ::testing::Test {
 protected:
  void start(SimulatedRadioOptions options, LogLocation log = {}) {
    radio_ = std::make_unique<SimulatedRadio>(std::move(options));
    ASSERT_TRUE(radio_->running()) << radio_->error();
    web_ = std::make_unique<WebSession>(
        folder_.path(),
        std::map<std::string, std::string>{{"RADIO_COM1", radio_->device_path()},
                                           {"RADIO_DRIVE_ROOT", root_.path().string()},
                                           {"RADIO_BACKUP_DIR", backups_.path().string()}},
        log);
  }
  void copy_example(const char* name) { fs::copy_file(examples / name, folder_.path() / name); }

  std::uint64_t start_job(const json& body) {
    const auto [status, answer] = web_->send("POST", "/api/jobs", body);
    EXPECT_EQ(status, 202) << answer.dump();
    return answer.value("id", std::uint64_t{0});
  }

  // Waits, reading the job's snapshots, until `done` holds for one; false when the job ends first
  // or `limit` passes.
  bool wait_for(std::uint64_t id, const std::function<bool(const json&)>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    for (int i = 0; i < limit.count() * 20; ++i) {
      const json job = web_->get_json("/api/jobs/" + std::to_string(id));
      if (done(job)) return true;
      if (job["state"] == "ended") return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  ScratchFolder folder_;
  ScratchFolder root_;     // the drive root, without a Site file: COM1
  ScratchFolder backups_;  // the backup folder
  std::unique_ptr<SimulatedRadio> radio_;
  std::unique_ptr<WebSession> web_;
};

TEST_F(WebJobs, ALoadBacksUpLoadsAndChecksWithItsProgressByPhase) {
  start(radio(16));
  copy_example("uhf16.pers");
  const std::uint64_t id = start_job({{"kind", "load"}, {"file", "uhf16.pers"}, {"backup", true}});
  const std::vector<json> events = web_->follow_job(id);
  ASSERT_FALSE(events.empty());
  const json end = events.back();
  ASSERT_EQ(end["state"], "ended");
  EXPECT_TRUE(end["result"]["ok"]) << end.dump();
  EXPECT_EQ(end["result"]["status"], 0);
  const std::string line = end["result"]["line"];
  const std::string loaded_line =
      "Loaded " + (fs::canonical(folder_.path()) / "uhf16.pers").string() +
      " into the radio on COM1 (" + radio_->device_path() +
      ") and checked it. What the radio held before is kept in " + backups_.path().string();
  EXPECT_EQ(line.substr(0, loaded_line.size()), loaded_line) << line;
  // What the radio held, in the backup folder too, besides the backup the page asked for.
  EXPECT_EQ(std::distance(fs::directory_iterator(backups_.path()), fs::directory_iterator()), 1);
  // The phases in the order the load meets them, each seen moving.
  std::vector<std::string> phases;
  for (const json& e : events) {
    if (!e.contains("progress")) continue;
    const std::string phase = e["progress"]["phase"];
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"Waking the radio", "Reading the radio",
                                              "Reading the identification", "Loading",
                                              "Checking the load"}))
      << ::testing::PrintToString(phases);
  // The radio took the load; the file is stamped; the backup is in the folder.
  const auto loaded = read_personality_file((folder_.path() / "uhf16.pers").string());
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.record.last_used().empty());
  EXPECT_EQ(radio_->counters().uploads_completed, 1);
  const json files = web_->get_json("/api/files")["files"];
  ASSERT_EQ(files.size(), 2u) << files.dump();
  EXPECT_EQ(files[0]["name"].get<std::string>().rfind("uhf16-before-", 0), 0u);
  EXPECT_TRUE(radio_->protocol_errors().empty());
  EXPECT_TRUE(radio_->line_setting_errors().empty());

  // Read back into memory, and compared as perstool diff --loaded compares.
  const std::uint64_t read = start_job({{"kind", "read"}});
  ASSERT_EQ(web_->follow_job(read).back()["result"]["status"], 0);
  const auto [status, diff] =
      web_->send("POST", "/api/compare", {{"a", "uhf16.pers"}, {"b_job", read}, {"loaded", true}});
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(diff["same"]) << diff.dump();
  // The history has both jobs, newest first.
  const json history = web_->get_json("/api/history")["jobs"];
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["kind"], "read");
  EXPECT_EQ(history[1]["kind"], "load");
}

TEST_F(WebJobs, AReadIntoAFileSavesWhatTheRadioHolds) {
  start(radio(4));
  const std::uint64_t id = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  const json end = web_->follow_job(id).back();
  EXPECT_EQ(end["result"]["status"], 0) << end.dump();
  const json files = web_->get_json("/api/files")["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], "radio.pers");
  EXPECT_EQ(files[0]["channels"], 4);
}

TEST_F(WebJobs, EachJobIsRecordedInTheShopLogThatTheHistoryShows) {
  const fs::path log = root_.path() / "shop.sqlite";
  LogLocation location;
  location.kind = LogLocation::Kind::named;
  location.path = log;
  start(radio(4), location);
  copy_example("vhf4.pers");
  const std::uint64_t load = start_job({{"kind", "load"}, {"file", "vhf4.pers"}});
  ASSERT_EQ(web_->follow_job(load).back()["result"]["status"], 0);
  const std::uint64_t read = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  ASSERT_EQ(web_->follow_job(read).back()["result"]["status"], 0);
  const json history = web_->get_json("/api/history");
  ASSERT_EQ(history["source"], "shop_log") << history.dump();
  const json rows = history["rows"];
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  for (const json& row : rows) {
    EXPECT_EQ(row["program"], "radioprog-web");
    EXPECT_EQ(row["result"], "ok");
    EXPECT_EQ(row["exit_code"], 0);
  }
  EXPECT_EQ(rows[0]["file_path"], (fs::canonical(folder_.path()) / "radio.pers").string());
  EXPECT_EQ(rows[1]["file_path"], (fs::canonical(folder_.path()) / "vhf4.pers").string());
  EXPECT_EQ(rows[1]["read_back"], "same");
  EXPECT_EQ(rows[1]["radio_id"], "53523031");
  EXPECT_EQ(rows[0]["radio_id"], "53523031") << "the page's read asks for the identification";

  // The Radios view: the radio holds what its load put into it, and its page has both jobs.
  const json radios = web_->get_json("/api/radios");
  ASSERT_EQ(radios["radios"].size(), 1u) << radios.dump();
  const json& radio = radios["radios"][0];
  EXPECT_EQ(radio["radio"], "SR01 (53 52 30 31)");
  EXPECT_EQ(radio["holds"]["job"], rows[0]["id"]) << "its last read";
  EXPECT_EQ(radio["holds"]["sha256"], rows[1]["image_sha256"]) << "what its load put into it";
  EXPECT_EQ(web_->get_json("/api/radios?holds=vhf4.pers")["radios"].size(), 1u);
  EXPECT_EQ(web_->get_json("/api/radios?not_holding=vhf4.pers")["radios"].size(), 0u);
  const json page = web_->get_json("/api/radios/SR01");
  ASSERT_EQ(page["jobs"].size(), 2u) << page.dump();
  EXPECT_EQ(page["jobs"][0]["file_path"], rows[1]["file_path"]) << "the oldest first";
  EXPECT_EQ(page["differences"], json::array()) << "its last read holds its last load";
  EXPECT_TRUE(page["drift"].is_null());
}

TEST_F(WebJobs, ARadioThatDoesNotAnswerEndsAsReadradioEnds) {
  RadioFaults silent;
  silent.silent = true;
  start(radio(16, false, silent));
  const std::uint64_t id = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  const json end = web_->follow_job(id).back();
  EXPECT_EQ(end["result"]["status"], 2);
  EXPECT_NE(end["result"]["line"].get<std::string>().find("did not answer"), std::string::npos)
      << end.dump();
  EXPECT_FALSE(fs::exists(folder_.path() / "radio.pers"));
}

TEST_F(WebJobs, CancelEndsALoadCleanlyAndOneJobAtATimeRunsOnAPort) {
  start(radio(128, true));
  copy_example("vhf128.pers");
  const std::uint64_t id = start_job({{"kind", "load"}, {"file", "vhf128.pers"}});
  ASSERT_TRUE(wait_for(
      id,
      [](const json& job) {
        // The radio's answers come at the line's pace: the read before the load and the
        // read-back take half a minute each.
        return job.contains("progress") && job["progress"]["phase"] == "Checking the load" &&
               job["progress"]["done"].get<int>() > 0;
      },
      std::chrono::seconds(90)));
  // A second job on the same port is refused while the first runs.
  const auto [busy, refusal] = web_->send("POST", "/api/jobs", {{"kind", "read"}});
  EXPECT_EQ(busy, 409);
  EXPECT_NE(refusal["error"].get<std::string>().find("is busy with another job"), std::string::npos)
      << refusal.dump();

  const auto [cancelled, answer] =
      web_->send("POST", "/api/jobs/" + std::to_string(id) + "/cancel", json::object());
  EXPECT_EQ(cancelled, 200);
  const json end = web_->follow_job(id).back();
  // 128 + 0: cancelled without a signal.
  EXPECT_EQ(end["result"]["status"], 128) << end.dump();
  EXPECT_EQ(end["result"]["line"].get<std::string>().rfind(
                "interrupted by Cancel while checking the load on COM1 (", 0),
            0u)
      << end.dump();
  EXPECT_NE(end["result"]["line"].get<std::string>().find("the load was sent but not checked"),
            std::string::npos);
  // The port is free again.
  const std::uint64_t next = start_job({{"kind", "read"}});
  EXPECT_NE(next, 0u);
  web_->send("POST", "/api/jobs/" + std::to_string(next) + "/cancel", json::object());
  EXPECT_EQ(web_->follow_job(next).back()["result"]["status"], 128);
}

// What the program does at Ctrl-C: every job cancelled for the signal, then the server stopped.
TEST_F(WebJobs, AStopSignalEndsEveryJobAsItEndsTheProgramsAndTheServerStops) {
  start(radio(128, true));
  const std::uint64_t id = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  ASSERT_TRUE(wait_for(id, [](const json& job) { return job.contains("progress"); }));
  const auto begun = std::chrono::steady_clock::now();
  web_->server().jobs().cancel_all(SIGINT);
  web_->server().stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  const auto job = web_->server().jobs().snapshot(id);
  ASSERT_TRUE(job);
  EXPECT_EQ((*job)["result"]["status"], 130);
  EXPECT_EQ((*job)["result"]["line"].get<std::string>().rfind(
                "interrupted by SIGINT while reading the radio on COM1 (", 0),
            0u)
      << job->dump();
  EXPECT_FALSE(fs::exists(folder_.path() / "radio.pers"));
}

// A frequency outside the radio's band refuses the load before the port is opened, as writeradio
// refuses it; "allow_out_of_band" loads it knowingly.
TEST_F(WebJobs, AnOutOfBandFrequencyIsRefusedUnlessTheLoadAllowsIt) {
  start(radio(16));
  std::string text = export_text(read_personality_file((examples / "uhf16.pers").string()).record);
  const auto at = text.find("tx = 465.0125,");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 14, "tx = 480.0125,");  // a UHF frequency, outside this radio's 440 - 470
  const TextImport imported = import_text(text);
  ASSERT_TRUE(imported.ok());
  ASSERT_TRUE(
      save_personality_file((folder_.path() / "wide.pers").string(), imported.personality).ok());
  const json refused =
      web_->follow_job(start_job({{"kind", "load"}, {"file", "wide.pers"}})).back();
  EXPECT_EQ(refused["result"]["status"], 3) << refused.dump();
  EXPECT_NE(refused["result"]["line"].get<std::string>().find("outside the band"),
            std::string::npos)
      << refused.dump();
  EXPECT_EQ(radio_->counters().uploads_completed, 0);
  const json loaded =
      web_->follow_job(
              start_job({{"kind", "load"}, {"file", "wide.pers"}, {"allow_out_of_band", true}}))
          .back();
  EXPECT_EQ(loaded["result"]["status"], 0) << loaded.dump();
  EXPECT_EQ(radio_->counters().uploads_completed, 1);
}

// A radio whose load was cut off holds what does not check out: the read before the next load
// fails, and the page's way on is the load without reading first.
TEST_F(WebJobs, ALoadWhoseReadFirstDoesNotCheckOutOffersALoadWithoutReadingFirst) {
  RadioFaults noisy;
  noisy.noise_every = 7;
  noisy.noisy_downloads = 3;  // the read before the load and both of its retries
  start(radio(16, false, noisy));
  copy_example("uhf16.pers");
  const json failed =
      web_->follow_job(start_job({{"kind", "load"}, {"file", "uhf16.pers"}})).back();
  EXPECT_EQ(failed["result"]["status"], 4) << failed.dump();
  EXPECT_TRUE(failed["result"]["load_unread"]);
  const std::string line = failed["result"]["line"];
  // writeradio's words, with the page's button where writeradio names its option.
  EXPECT_NE(line.find(": the radio's programming does not check out (a load cut off leaves it so); "
                      "what was read is kept in "),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("; \"Load without reading first\" loads "), std::string::npos) << line;
  EXPECT_NE(line.find("uhf16.pers without reading it first (its model and band are then not "
                      "checked); "),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("--no-backup"), std::string::npos) << line;
  EXPECT_EQ(radio_->counters().uploads_completed, 0);

  const json loaded =
      web_->follow_job(start_job({{"kind", "load"}, {"file", "uhf16.pers"}, {"read_first", false}}))
          .back();
  EXPECT_EQ(loaded["result"]["status"], 0) << loaded.dump();
  EXPECT_FALSE(loaded["result"]["load_unread"]);
  ASSERT_FALSE(loaded["notices"].empty());
  EXPECT_EQ(loaded["notices"][0],
            "warning: the radio is not read first, so its model and band are not checked against "
            "uhf16.pers and what it holds is not kept");
  EXPECT_EQ(radio_->counters().uploads_completed, 1);
  // Neither load left a copy in the page's folder.
  const json files = web_->get_json("/api/files")["files"];
  EXPECT_EQ(files.size(), 1u) << files.dump();
}

// Every load keeps what the radio held in the backup folder, and nothing in the page's folder
// unless the page asks for a copy there too.
TEST_F(WebJobs, ALoadKeepsTheRadiosProgrammingInTheBackupFolderOnly) {
  start(radio(4));
  copy_example("vhf4.pers");
  const json end = web_->follow_job(start_job({{"kind", "load"}, {"file", "vhf4.pers"}})).back();
  ASSERT_EQ(end["result"]["status"], 0) << end.dump();
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(backups_.path()), fs::directory_iterator()), 1);
}

// A read into a name that is taken, as readradio reads into one: a Personality file once the
// page confirms (kept in the backup folder first), anything else only when forced.
TEST_F(WebJobs, AReadIntoATakenNameAsksFirstAndKeepsACopyOfAPersonality) {
  start(radio(4));
  const std::string personality = testing_support::file_bytes(examples / "uhf16.pers");
  const std::string text = "not a personality\n";
  struct Case {
    const char* name;
    const std::string* there;  // what the name holds before; nullptr: nothing
    json flags;
    int status;            // of the request
    const char* conflict;  // when refused
    int copies_kept;       // in the backup folder afterwards, by this read
  };
  const std::vector<Case> cases{
      {"a Personality file, unconfirmed", &personality, json::object(), 409, "exists", 0},
      {"a Personality file, confirmed", &personality, {{"replace", true}}, 202, "", 1},
      {"another file, confirmed", &text, {{"replace", true}}, 409, "not_personality", 0},
      {"another file, forced", &text, {{"force", true}}, 202, "", 0},
      {"nothing there", nullptr, json::object(), 202, "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "radio-" + std::to_string(++n) + ".pers";
    if (c.there) testing_support::put_file(folder_.path() / name, *c.there);
    const auto kept_before =
        std::distance(fs::directory_iterator(backups_.path()), fs::directory_iterator());
    json body = c.flags;
    body["kind"] = "read";
    body["file"] = name;
    const auto [status, answer] = web_->send("POST", "/api/jobs", body);
    ASSERT_EQ(status, c.status) << c.name << ": " << answer.dump();
    if (status == 409) {
      EXPECT_EQ(answer["conflict"], c.conflict) << c.name;
      EXPECT_EQ(testing_support::file_bytes(folder_.path() / name), *c.there) << c.name;
      continue;
    }
    const json end = web_->follow_job(answer["id"]).back();
    EXPECT_EQ(end["result"]["status"], 0) << c.name << ": " << end.dump();
    EXPECT_EQ(testing_support::file_bytes(folder_.path() / name).size(), 3218u) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(backups_.path()), fs::directory_iterator()) -
                  kept_before,
              c.copies_kept)
        << c.name;
  }
}

// ---- The connections a client may hold ----------------------------------------------------------

// The page answers while others hold connections open: 64 that never finish their request
// (which need no token) and 32 progress streams of a running load.
// A series of `radios` radios of uhf16.pers's model and band, one after another, on its own
// pseudo-terminal; the first's id "S<letter>01".
std::unique_ptr<SimulatedRadio> bench_series(std::uint8_t letter, int radios) {
  SimulatedRadioOptions options;
  BenchSeries series;
  series.radios = radios;
  series.plug_in_after = std::chrono::milliseconds(2000);
  options.bench = series;
  options.band_index = 3;
  options.id = {'S', letter, '0', '1'};
  return std::make_unique<SimulatedRadio>(options);
}

// A bench on two cables at once: one count of radios over both, a panel per cable with the
// radio on it, its progress and its last radios, each radio's line naming its cable; the copies
// in "uhf16-batch" next to the master, the master never changed.
TEST_F(WebJobs, ABenchOnTwoCablesLoadsEachCablesRadiosWithAPanelPerCable) {
  std::vector<std::unique_ptr<SimulatedRadio>> cables;
  for (const std::uint8_t letter : {'R', 'S'}) {
    cables.push_back(bench_series(letter, 2));
    ASSERT_TRUE(cables.back()->running()) << cables.back()->error();
  }
  copy_example("uhf16.pers");
  const fs::path master = folder_.path() / "uhf16.pers";
  const auto before = read_personality_file(master.string());
  ASSERT_TRUE(before.ok());
  web_ = std::make_unique<WebSession>(
      folder_.path(),
      std::map<std::string, std::string>{{"RADIO_COM1", cables[0]->device_path()},
                                         {"RADIO_COM2", cables[1]->device_path()},
                                         {"RADIO_DRIVE_ROOT", root_.path().string()},
                                         {"RADIO_BACKUP_DIR", backups_.path().string()}});
  const std::uint64_t id = start_job(
      {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM1", "COM2"}}, {"radios", 4}});
  ASSERT_NE(id, 0u);
  const std::vector<json> events = web_->follow_job(id);
  ASSERT_FALSE(events.empty());
  const json end = events.back();
  ASSERT_EQ(end["state"], "ended");
  EXPECT_EQ(end["kind"], "bench");
  EXPECT_EQ(end["result"]["status"], 0) << end.dump();
  EXPECT_EQ(end["result"]["line"], "4 radios: 4 loaded, 0 refused, 0 failed") << end.dump();
  EXPECT_EQ(end["summary"], "4 radios: 4 loaded, 0 refused, 0 failed");
  EXPECT_EQ(end["radios_done"], 4);

  const std::string labels[] = {"COM1 (" + cables[0]->device_path() + ")",
                                "COM2 (" + cables[1]->device_path() + ")"};
  ASSERT_EQ(end["radios"].size(), 4u) << end.dump();
  ASSERT_EQ(end["cables"].size(), 2u) << end.dump();
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(labels[k]);
    const json& cable = end["cables"][k];
    EXPECT_EQ(cable["port"], labels[k]);
    EXPECT_EQ(cable["radio"], 0) << "waiting again once its radios are done";
    ASSERT_EQ(cable["last"].size(), 2u) << cable.dump();
    for (const auto& line : cable["last"])
      EXPECT_NE(line.get<std::string>().find(" on " + labels[k] + " done: id S"), std::string::npos)
          << line;
    std::size_t named = 0;
    for (const auto& line : end["radios"])
      if (line.get<std::string>().find(" on " + labels[k] + " done: ") != std::string::npos)
        ++named;
    EXPECT_EQ(named, 2u) << "each radio's line names its cable";
    for (const BenchRadio& r : cables[k]->radios())
      EXPECT_EQ(r.counters.uploads_completed, 1) << "radio " << r.number << ": loaded once";
  }
  // The events carry each cable's own progress and the radio on it.
  std::set<std::string> moving;
  std::set<int> on_line;
  for (const json& e : events) {
    for (const json& cable : e.value("cables", json::array())) {
      if (cable.contains("progress") && cable["progress"]["done"].get<int>() > 0)
        moving.insert(cable["port"].get<std::string>());
      if (cable["radio"].get<int>() != 0) on_line.insert(cable["radio"].get<int>());
    }
  }
  EXPECT_EQ(moving, (std::set<std::string>{labels[0], labels[1]}));
  EXPECT_FALSE(on_line.empty());
  // The stamped copies next to the master; the master as it was.
  const fs::path batch = folder_.path() / "uhf16-batch";
  EXPECT_EQ(std::distance(fs::directory_iterator(batch), fs::directory_iterator()), 4);
  const auto after = read_personality_file(master.string());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.record.last_used(), before.record.last_used()) << "the master never changes";
}

// Cancel ends the bench between radios; while it runs its port is busy for any other job; a
// bench asked for wrongly is refused before anything starts.
TEST_F(WebJobs, ABenchEndsAtCancelKeepsItsPortsBusyAndRefusesWhatIsAskedWrongly) {
  auto series = bench_series('R', 1);
  ASSERT_TRUE(series->running()) << series->error();
  copy_example("uhf16.pers");
  web_ = std::make_unique<WebSession>(
      folder_.path(),
      std::map<std::string, std::string>{{"RADIO_COM1", series->device_path()},
                                         {"RADIO_DRIVE_ROOT", root_.path().string()},
                                         {"RADIO_BACKUP_DIR", backups_.path().string()}});
  const struct {
    const char* name;
    json body;
  } wrong[] = {
      {"no ports", {{"kind", "bench"}, {"file", "uhf16.pers"}}},
      {"ports empty", {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", json::array()}}},
      {"a port not a string", {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {1}}}},
      {"a port twice", {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM1", "com1"}}}},
      {"a port past COM255", {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM256"}}}},
      {"no radios",
       {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM1"}}, {"radios", 0}}},
      {"too many radios",
       {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM1"}}, {"radios", 10000}}},
      {"radios not a number",
       {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM1"}}, {"radios", "4"}}},
  };
  for (const auto& c : wrong) {
    const auto [status, answer] = web_->send("POST", "/api/jobs", c.body);
    EXPECT_EQ(status, 400) << c.name << ": " << answer.dump();
  }

  // Until Cancel: the one radio loaded, then the cable waits for the next.
  const std::uint64_t id = start_job(
      {{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM1"}}, {"radios", nullptr}});
  ASSERT_TRUE(wait_for(
      id,
      [](const json& job) { return job["radios"].size() == 1 && job["cables"][0]["radio"] == 0; },
      std::chrono::seconds(60)));
  for (const json& other : {json{{"kind", "read"}},
                            json{{"kind", "bench"}, {"file", "uhf16.pers"}, {"ports", {"COM1"}}}}) {
    const auto [busy, refusal] = web_->send("POST", "/api/jobs", other);
    EXPECT_EQ(busy, 409) << other.dump();
    EXPECT_NE(refusal["error"].get<std::string>().find("is busy with another job (bench of "
                                                       "uhf16.pers)"),
              std::string::npos)
        << refusal.dump();
  }
  EXPECT_EQ(web_->send("POST", "/api/jobs/" + std::to_string(id) + "/cancel", json::object()).first,
            200);
  const json end = web_->follow_job(id).back();
  EXPECT_EQ(end["result"]["status"], 0) << end.dump();
  EXPECT_EQ(end["result"]["line"], "stopped between radios: 1 loaded, 0 refused, 0 failed")
      << end.dump();
  EXPECT_EQ(series->radios().at(0).counters.uploads_completed, 1);
  // The port is free again.
  const std::uint64_t next = start_job({{"kind", "read"}});
  EXPECT_NE(next, 0u);
  web_->send("POST", "/api/jobs/" + std::to_string(next) + "/cancel", json::object());
  web_->follow_job(next);
}

TEST_F(WebJobs, HalfOpenConnectionsAndProgressStreamsLeaveThePageAnswering) {
  start(radio(128, true));
  copy_example("vhf128.pers");
  copy_example("uhf16.pers");
  const std::uint64_t id = start_job({{"kind", "load"}, {"file", "vhf128.pers"}});
  const int port = web_->port();
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 32; ++i) {
    auto c = std::make_unique<RawConnection>(port);
    ASSERT_TRUE(c->send("GET /api/jobs/" + std::to_string(id) + "/events HTTP/1.1\r\n" +
                        web_->session_lines() + "\r\n"));
    const std::string first = c->receive(std::chrono::seconds(10), [](const std::string& got) {
      return got.find("event: job") != std::string::npos;
    });
    ASSERT_NE(first.find("event: job"), std::string::npos) << "stream " << i << ": " << first;
    streams.push_back(std::move(c));
  }
  std::vector<std::unique_ptr<RawConnection>> half_open;
  for (int i = 0; i < 64; ++i) {
    half_open.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(half_open.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                       "\r\n"));
  }
  const json opened = web_->get_json("/api/files/uhf16.pers");
  for (int round = 0; round < 3; ++round) {
    const auto asked = Clock::now();
    const auto page = web_->client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const auto version = web_->get_json("/api/files/uhf16.pers")["version"];
    const auto [saved, answer] = web_->send("PUT", "/api/files/uhf16.pers",
                                            {{"version", version}, {"form", opened["form"]}});
    EXPECT_EQ(saved, 200) << answer.dump();
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << "round " << round;
  }
  // The half-open connections are ended by the server, unanswered or with a 400.
  for (auto& c : half_open) {
    const std::string got = c->receive(std::chrono::seconds(30));
    EXPECT_TRUE(c->closed());
    EXPECT_TRUE(got.empty() || answer_status(got) == 400) << got;
  }
  web_->send("POST", "/api/jobs/" + std::to_string(id) + "/cancel", json::object());
  EXPECT_EQ(web_->follow_job(id).back()["result"]["status"], 128);
}

TEST_F(WebJobs, AHeadThatComesTooSlowlyIsCutOff) {
  start(radio(4));
  RawConnection slow(web_->port());
  const std::string head = "GET /api/files HTTP/1.1\r\n" + web_->session_lines() +
                           "X-Padding: " + std::string(200, 'x') + "\r\n\r\n";
  const auto begun = Clock::now();
  std::size_t sent = 0;
  // A byte every 100 ms would take half a minute; the server ends it within its few seconds.
  while (sent < head.size() && !slow.answered() && slow.send(head.substr(sent, 1))) {
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(sent, head.size()) << "the whole head was taken";
  const std::string got = slow.receive(std::chrono::seconds(10));
  EXPECT_TRUE(got.empty() || answer_status(got) == 400) << got;
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(25));
}

struct BodyCase {
  friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* framing;  // the header lines that say how the body comes
  std::size_t bytes;    // of the body
  std::size_t chunk;    // 0: not in chunks
  bool end_stream;      // the client ends its sending after the body
  int status;
};

class WebBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(WebBodies, TheBodyLimitHoldsHoweverTheBodyIsSent) {
  const BodyCase& c = GetParam();
  ScratchFolder folder;
  WebSession web(folder.path());
  RawConnection client(web.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("POST /api/check HTTP/1.1\r\n" + web.session_lines() +
                          "Content-Type: application/json\r\n" + c.framing + "\r\n"));
  // A form check of an empty form: a whole JSON object however long the body, spaces after it.
  std::string body = R"({"form":{"entries":[]}})";
  body.resize(std::max(body.size(), c.bytes), ' ');
  std::size_t at = 0;
  while (at < body.size() && !client.answered()) {
    const std::size_t n = std::min(c.chunk ? c.chunk : std::size_t{65536}, body.size() - at);
    std::string piece = body.substr(at, n);
    if (c.chunk) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      piece = size + piece + "\r\n";
    }
    if (!client.send(piece)) break;
    at += n;
  }
  if (c.chunk && at == body.size()) client.send("0\r\n\r\n");
  if (c.end_stream) client.end_sending();
  const std::string got = client.receive(std::chrono::seconds(20), has_head);
  EXPECT_EQ(answer_status(got), c.status) << got.substr(0, 300);
  if (c.status == 413) {
    if (c.bytes > 0) {
      EXPECT_LT(at, body.size()) << "the server read the whole body";
    }
    client.receive(std::chrono::seconds(10));
    EXPECT_TRUE(client.closed()) << "the rest of the body is no next request";
  }
  // The server goes on answering.
  EXPECT_EQ(web.get_json("/api/files")["files"].size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebBodies,
    ::testing::Values(BodyCase{"ChunkedWithinTheLimit", "Transfer-Encoding: chunked\r\n",
                               300 * 1024, 4096, false, 200},
                      BodyCase{"ChunkedPastTheLimit", "Transfer-Encoding: chunked\r\n", 64u << 20,
                               65536, false, 413},
                      BodyCase{"ChunkedPastTheLimitInSmallChunks", "Transfer-Encoding: chunked\r\n",
                               8u << 20, 512, false, 413},
                      BodyCase{"UntilTheEndOfTheStreamPastTheLimit", "", 64u << 20, 0, true, 413},
                      BodyCase{"ALengthPastTheLimitNeverSent", "Content-Length: 200000000\r\n", 0,
                               0, false, 413}),
    [](const ::testing::TestParamInfo<BodyCase>& case_info) {
      return std::string(case_info.param.name);
    });

TEST_F(WebJobs, OneAddressHoldsABoundedNumberOfConnections) {
  start(radio(4));
  const int port = web_->port();
  // As many half-open connections as one address may hold (the server's default bound).
  const std::size_t bound = ConnectionLimits{}.per_client;
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < bound; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(held.back()->send("GET / HTTP/1.1\r\n"));
  }
  for (int i = 0; i < 200 && web_->server().connections_from("127.0.0.1") < bound; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(web_->server().connections_from("127.0.0.1"), bound);
  const std::string request = "GET /api/files HTTP/1.1\r\n" + web_->session_lines() + "\r\n";
  // One more from the same address is closed unanswered; another address is answered.
  RawConnection more(port);
  more.send(request);
  EXPECT_EQ(more.receive(std::chrono::seconds(10)), "");
  EXPECT_TRUE(more.closed());
  RawConnection other(port, "127.0.0.2");
  if (!other.connected()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  other.send(request);
  EXPECT_EQ(answer_status(other.receive(std::chrono::seconds(10), has_head)), 200);
}

}  // namespace
}  // namespace radioprog
