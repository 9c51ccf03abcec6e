// The front end's HTTP server: cpp-httplib's requests and routes, over connections that no
// client can use to hold the server up.
//   - Each connection is served by a thread of its own, from a pool that grows as connections
//     come (up to a bound) and keeps its threads for the next ones: a progress stream, which
//     lasts as long as its job, or a client that sends nothing never takes the thread that the
//     page's next request needs.
//   - A request's head and body are read within a time limit, however slowly they come, and a
//     connection waits for its next request a short while only.
//   - One client address holds a bounded number of connections at once; more are closed at
//     once, unanswered.
// Bodies, however they are sent (with a length, in chunks, or until the end of the stream), are
// read through body_within_limit() below, which stops at the server's limit.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace radioprog {

struct ConnectionLimits {
  std::chrono::milliseconds request_time{5000};  // to read a request's head and body
  std::chrono::milliseconds idle_time{2000};     // the wait for a connection's next request
  std::chrono::milliseconds write_time{5000};    // for each write of an answer to get through
  std::size_t per_client = 128;                  // connections at once from one address
  std::size_t threads = 512;                     // connections served at once
  std::size_t requests_per_connection = 100;
  // The most a request's head and body may bring, framing included: past it the connection is
  // closed (a head line without an end would otherwise be read into memory whole).
  std::size_t request_bytes = 4u << 20;
};

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(ConnectionLimits limits = {});

  // After bind_to_port() or bind_to_any_port(): the connections not yet taken may queue as
  // long as the system allows.
  void widen_listen_queue();

  // The connections open now from the address `ip`.
  std::size_t connections_from(const std::string& ip) const;

  // Closes the connection of `req` once its answer is written, for a request whose body was
  // not read to its end (what follows it is no request).
  void close_after(const httplib::Request& req);

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool stopping() const;
  bool take_close_mark(const std::string& ip, int port);

  ConnectionLimits limits_;
  mutable std::mutex clients_mutex_;
  std::map<std::string, std::size_t> clients_;      // connections open, by address
  std::set<std::pair<std::string, int>> to_close_;  // by address and port
};

// The request's body, read through `reader` (a content-reader route's) up to `limit` bytes;
// nothing when the body is longer, or when it could not be read whole.
enum class BodyRead { ok, too_long, broken };
BodyRead body_within_limit(const httplib::ContentReader& reader, std::size_t limit,
                           std::string& body);

}  // namespace radioprog
