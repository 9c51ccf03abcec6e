// radioprog-web's server: the page and its API on the loopback interface only (127.0.0.1, and
// ::1 where the machine has it), for the one person who holds the session's token.
//
// Every request passes the rules of http_guard.hpp first (403 otherwise). The routes read,
// check, save, compare and print personalities and run radio jobs through the same libraries
// as the command-line programs, in-process: no program is ever started.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shoplog/job_store.hpp"
#include "shoplog/log_location.hpp"
#include "shoplog/shop_log.hpp"
#include "system/result.hpp"
#include "system/setting_lookup.hpp"
#include "web/bounded_server.hpp"
#include "web/job_manager.hpp"
#include "web/personality_folder.hpp"

namespace radioprog {

struct WebServerConfig {
  std::filesystem::path folder;      // the files the page may open, by name
  std::string token;                 // the session's token (32 hex digits)
  SettingLookup settings;            // RADIO_COM<n>, RADIO_DRIVE_ROOT, RADIO_TRACE
  std::size_t body_limit = 1 << 20;  // the largest request body taken, in bytes
  // A folder of the server's own (made when needed, removed at the end) for the reads it keeps
  // for a comparison.
  std::filesystem::path scratch;
  // The shop log the jobs are recorded in and the History page shows (none: neither; the
  // History page then shows this session's jobs).
  LogLocation shop_log;
  // How long a request may take to come, and how many connections a client may hold.
  ConnectionLimits connections = {};
};

enum class WebStartStatus { ok, cannot_bind };
using WebStartResult = Result<WebStartStatus>;

class WebServer {
 public:
  explicit WebServer(WebServerConfig config);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds 127.0.0.1 at `port` (0: a free port the system picks), and ::1 at the same port
  // where it can, and serves in background threads.
  WebStartResult start(int port);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/#token=TOKEN": the address to open. The token is in its fragment,
  // which a browser keeps to the page and never sends.
  std::string url() const;

  // Cancels every job and waits for it to end, then stops serving.
  void stop();

  JobManager& jobs() { return jobs_; }

  // The connections open now from the client address `ip`, on every address served.
  std::size_t connections_from(const std::string& ip) const;

 private:
  void add_routes(BoundedServer& server);
  bool read_shop_log(std::vector<LoggedJob>& jobs, std::string& problem) const;
  bool open_shop_log(std::unique_ptr<JobStore>& store, std::string& problem) const;
  std::string shop_log_name() const;
  std::string folder_name_of(const std::string& path) const;

  WebServerConfig config_;
  PersonalityFolder folder_;
  JobManager jobs_;
  int port_ = 0;
  std::vector<std::unique_ptr<BoundedServer>> servers_;
  std::vector<std::thread> threads_;
};

}  // namespace radioprog
