/*
 * Runs a throwaway PostgreSQL server for tests by starting initdb and pg_ctl as child processes.
 * start finds the programs, makes a folder, picks a port, creates the data directory and starts
 * the server; a step that fails ends it with a reason and no object. Everything the server writes
 * is kept under folder_, and port_ stays the same for the object's life, so connection strings
 * hold across stop and start_again. running_ tells these two and the destructor whether there is a
 * server to stop.
 */
#include "shoplog/testing/postgres_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace radioprog::testing {

namespace {

// The newest installed server's programs (Debian keeps them under /usr/lib/postgresql/N/bin).
std::optional<std::filesystem::path> server_programs() {
  std::error_code error;
  std::vector<std::filesystem::path> found;
  // With the error code, a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    const auto bin = entry.path() / "bin";
    if (std::filesystem::exists(bin / "initdb", error) &&
        std::filesystem::exists(bin / "pg_ctl", error)) {
      found.push_back(bin);
    }
  }
  if (found.empty()) return std::nullopt;
  // Versions are compared as numbers: in .../9.6/bin and .../15/bin the parent folders give 9 and
  // 15, so 15 comes last, while as text "9.6" would sort after "15".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const auto version = [](const std::filesystem::path& p) {
      return std::atoi(p.parent_path().filename().c_str());
    };
    return version(a) < version(b);
  });
  return found.back();
}

// A port of the loopback interface that nothing listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port at bind; getsockname then tells which. A failure
  // leaves the result 0.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    // The port is in network byte order: the bytes 0x15 0x38 are 5432, which a little-endian PC
    // would read as 14357 without ntohs.
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

std::unique_ptr<PostgresServer> PostgresServer::start(std::string& skip_reason) {
  const auto bin = server_programs();
  if (!bin) {
    skip_reason =
        "no PostgreSQL server programs under /usr/lib/postgresql (Debian's postgresql package)";
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<PostgresServer> server(new PostgresServer());
  server->bin_ = *bin;
  server->as_postgres_account_ = ::geteuid() == 0;
  const passwd* account = nullptr;
  if (server->as_postgres_account_) {
    account = ::getpwnam("postgres");
    if (account == nullptr) {
      skip_reason = "running as root and there is no postgres account to run the server as";
      return nullptr;
    }
  }
  std::string folder_template =
      (std::filesystem::temp_directory_path() / "radioprog-pg-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, hence the writable string, and makes the
  // folder open to its owner alone. That is why the postgres account must be made its owner below.
  if (::mkdtemp(folder_template.data()) == nullptr) {
    skip_reason = "cannot make a temporary folder for the server";
    return nullptr;
  }
  // Set only once the folder exists: the destructor removes whatever folder_ names, on the early
  // returns below as well.
  server->folder_ = folder_template;
  if (account != nullptr &&
      ::chown(server->folder_.c_str(), account->pw_uid, account->pw_gid) != 0) {
    skip_reason = "cannot give the server's folder to the postgres account";
    return nullptr;
  }
  {
    // The inner block closes the file, so the password is on hand in full before initdb reads it.
    std::ofstream password_file(server->folder_ / "password");
    password_file << password << "\n";
  }
  if (account != nullptr) {
    const auto file = server->folder_ / "password";
    if (::chown(file.c_str(), account->pw_uid, account->pw_gid) != 0) {
      skip_reason = "cannot give the password file to the postgres account";
      return nullptr;
    }
  }
  server->port_ = free_port();
  // Local trust lets create_database use the socket without a password; TCP clients must give the
  // one from the password file.
  if (!server->run_tool(
          "initdb", {"-D", (server->folder_ / "data").string(), "-U", role,
                     "--pwfile=" + (server->folder_ / "password").string(), "--auth-local=trust",
                     "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"})) {
    skip_reason = "initdb failed (see " + (server->folder_ / "tool.log").string() + ")";
    return nullptr;
  }
  if (!server->pg_ctl_start()) {
    skip_reason = "the PostgreSQL server did not start (see " +
                  (server->folder_ / "server.log").string() + ")";
    return nullptr;
  }
  server->running_ = true;
  return server;
}

PostgresServer::~PostgresServer() {
  // The server must be down before its folder is removed. An immediate stop skips the orderly
  // shutdown, which does not matter for data about to be deleted.
  if (running_) run_tool("pg_ctl", {"-D", (folder_ / "data").string(), "-m", "immediate", "stop"});
  std::error_code error;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
}

std::string PostgresServer::connection(const std::string& database) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + role +
         " password=" + password + " dbname=" + database + " connect_timeout=5";
}

std::string PostgresServer::create_database() {
  const std::string name = "shoplog_" + std::to_string(++databases_);
  // libpq takes a host that begins with a slash as a socket folder. The "postgres" database is
  // there from initdb on, so there is something to connect to before the first test database.
  const std::string admin = "host=" + folder_.string() + " port=" + std::to_string(port_) +
                            " user=" + role + " dbname=postgres";
  PGconn* connection = PQconnectdb(admin.c_str());
  if (PQstatus(connection) == CONNECTION_OK) {
    PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
    PQclear(result);
  }
  // PQfinish is due after a failed connection too, since PQconnectdb still allocates the object.
  PQfinish(connection);
  return name;
}

bool PostgresServer::stop() {
  if (!running_) return true;
  // running_ turns false only when pg_ctl reports success, so after a failed stop the destructor
  // tries once more.
  running_ = !run_tool("pg_ctl", {"-D", (folder_ / "data").string(), "-m", "fast", "-w", "stop"});
  return !running_;
}

bool PostgresServer::start_again() {
  if (running_) return true;
  running_ = pg_ctl_start();
  return running_;
}

// Used for the first start and for start_again. -w makes pg_ctl wait, up to 60 seconds, until the
// server is ready. `options` goes as a single argument, which pg_ctl passes on to the server.
bool PostgresServer::pg_ctl_start() const {
  const std::string options = "-p " + std::to_string(port_) + " -k " + folder_.string() +
                              " -c listen_addresses=127.0.0.1 -c fsync=off"
                              " -c max_connections=100";
  return run_tool("pg_ctl",
                  {"-D", (folder_ / "data").string(), "-l", (folder_ / "server.log").string(), "-w",
                   "-t", "60", "-o", options, "start"});
}

bool PostgresServer::run_tool(const std::string& tool,
                              const std::vector<std::string>& arguments) const {
  const std::string program = (bin_ / tool).string();
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into `words`, so they are taken only after its last insertion; growing it
  // later could move the text.
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  // Looked up before the fork, as are the strings, so that the child makes only plain system calls
  // before execv.
  const passwd* account = as_postgres_account_ ? ::getpwnam("postgres") : nullptr;
  const uid_t uid = account != nullptr ? account->pw_uid : 0;
  const gid_t gid = account != nullptr ? account->pw_gid : 0;
  const std::string log = (folder_ / "tool.log").string();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // Opened before the change of account, and for appending, so the output of successive tools is
    // kept together.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    // The order matters: after setuid the child no longer has the right to change its groups. A
    // failure exits with 126 rather than running the tool as root.
    if (account != nullptr &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(126);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait; only EINTR is tried again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A tool killed by a signal has no exit code and counts as failed, as do 126 and 127 from the
  // child above.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace radioprog::testing
