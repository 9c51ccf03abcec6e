// A PostgreSQL server of a test's own: initdb and pg_ctl into a temporary folder, listening on
// a free port of the loopback interface and on a socket in that folder, stopped and removed when
// the object goes. Run as root, the server runs as the system's `postgres` account (the server
// refuses to run as root). Tests skip with `skip_reason` when the server's programs are missing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace radioprog::testing {

class PostgresServer {
 public:
  // The role the tests connect as, and its password (scram-sha-256 over TCP).
  static constexpr const char* role = "radioprog";
  static constexpr const char* password = "bench-secret-7";

  // Starts a server; nothing, and the reason in `skip_reason`, when it cannot be started.
  static std::unique_ptr<PostgresServer> start(std::string& skip_reason);

  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer();

  int port() const { return port_; }
  // A libpq connection string (key=value form) to `database` over TCP on loopback.
  std::string connection(const std::string& database) const;
  // Makes a new, empty database and returns its name ("shoplog_1", "shoplog_2", ...).
  std::string create_database();

  // Stops the server (fast shutdown) and starts it again on the same port.
  bool stop();
  bool start_again();

 private:
  PostgresServer() = default;
  bool run_tool(const std::string& tool, const std::vector<std::string>& arguments) const;
  bool pg_ctl_start() const;

  std::filesystem::path bin_;
  std::filesystem::path folder_;
  int port_ = 0;
  int databases_ = 0;
  bool as_postgres_account_ = false;
  bool running_ = false;
};

}  // namespace radioprog::testing
