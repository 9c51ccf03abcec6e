// A front end for tests: the server in-process on a free loopback port over a scratch folder,
// and a client that sends the session's token in its header and the page's Origin, as the page
// does.
// Header-only test support; not part of the library.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "web/http_guard.hpp"
#include "web/web_server.hpp"

namespace radioprog::testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("radioprog-web-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline constexpr const char* test_token = "0123456789abcdef0123456789abcdef";

class WebSession {
 public:
  // `settings`: what the server reads of RADIO_COM<n>, RADIO_DRIVE_ROOT and RADIO_TRACE.
  // `log`: the shop log the jobs are recorded in (none: not recorded).
  explicit WebSession(const std::filesystem::path& folder,
                      std::map<std::string, std::string> settings = {}, LogLocation log = {})
      : settings_(std::move(settings)),
        server_({folder, test_token,
                 [this](const char* name) -> const char* {
                   const auto it = settings_.find(name);
                   return it == settings_.end() ? nullptr : it->second.c_str();
                 },
                 1 << 20, folder / ".." / (folder.filename().string() + "-scratch"), log}) {
    const auto started = server_.start(0);
    EXPECT_TRUE(started.ok()) << started.message;
  }

  int port() const { return server_.port(); }
  WebServer& server() { return server_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string origin() const { return "http://" + host(); }
  // What the server once set as the session's cookie, which now gives nothing.
  std::string old_cookie() const {
    return "radioprog_web_" + std::to_string(port()) + "=" + test_token;
  }

  // The header lines a request of the page carries, for a client that writes its own bytes.
  std::string session_lines() const {
    return "Host: " + host() + "\r\n" + token_header + ": " + test_token +
           "\r\nOrigin: " + origin() + "\r\n";
  }

  // A client as the page is: the token in its header, and the page's own Origin.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_default_headers({{token_header, test_token}, {"Origin", origin()}});
    c.set_read_timeout(std::chrono::seconds(30));
    return c;
  }
  // A client with nothing of the session.
  httplib::Client stranger() const {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(std::chrono::seconds(30));
    return c;
  }

  nlohmann::json get_json(const std::string& path, int expected_status = 200) {
    auto c = client();
    const auto res = c.Get(path.c_str());
    EXPECT_TRUE(res) << path;
    if (!res) return {};
    EXPECT_EQ(res->status, expected_status) << path << ": " << res->body;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  // A request with a JSON body; the status and the answer's JSON.
  std::pair<int, nlohmann::json> send(const std::string& method, const std::string& path,
                                      const nlohmann::json& body) {
    auto c = client();
    const std::string text = body.dump();
    const auto res = method == "PUT" ? c.Put(path.c_str(), text, "application/json")
                                     : c.Post(path.c_str(), text, "application/json");
    if (!res) return {-1, {}};
    return {res->status, nlohmann::json::parse(res->body, nullptr, false)};
  }

  // Waits for job `id` to end, reading its server-sent events; every event's job, in order.
  std::vector<nlohmann::json> follow_job(std::uint64_t id) {
    std::vector<nlohmann::json> events;
    std::string pending;
    auto c = client();
    c.set_read_timeout(std::chrono::seconds(60));
    const auto res =
        c.Get(("/api/jobs/" + std::to_string(id) + "/events").c_str(),
              [&](const char* data, std::size_t size) {
                pending.append(data, size);
                for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                  const std::string event = pending.substr(0, end);
                  pending.erase(0, end + 2);
                  const auto at = event.find("data: ");
                  if (at != std::string::npos)
                    events.push_back(nlohmann::json::parse(event.substr(at + 6)));
                }
                return true;
              });
    EXPECT_TRUE(res);
    return events;
  }

 private:
  std::map<std::string, std::string> settings_;
  WebServer server_;
};

}  // namespace radioprog::testing_support
