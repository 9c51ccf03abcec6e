#include "web/bounded_server.hpp"

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "web/connection_socket.hpp"

namespace radioprog {

namespace {

using Clock = std::chrono::steady_clock;

// The pool of the connections' threads: a new thread only when every thread is busy, up to
// `most`; beyond that, a connection waits for a thread to be free.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t most) : most_(most) {}
  ~ConnectionThreads() override { shutdown(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void enqueue(std::function<void()> fn) override {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(fn));
    if (waiting_.size() > idle_ && threads_.size() < most_) {
      threads_.emplace_back([this] { work(); });
    } else {
      ready_.notify_one();
    }
  }

  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      shutting_down_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !waiting_.empty() || shutting_down_; });
      --idle_;
      if (waiting_.empty()) return;  // shutting down, nothing left to serve
      std::function<void()> fn = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> waiting_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool shutting_down_ = false;
};

// A connection as cpp-httplib reads and writes it, with a deadline for reading the request and a
// limit on each write.
class Connection final : public httplib::Stream {
 public:
  // `stop`: whether the server is stopping (a wait for the client then ends).
  Connection(socket_t sock, std::chrono::milliseconds write_time, std::size_t request_bytes,
             std::function<bool()> stop)
      : socket_(sock),
        write_time_(write_time),
        request_bytes_(request_bytes),
        stop_(std::move(stop)) {}

  // From now on a request is read: its head and body by `deadline`, and no more bytes than the
  // limit.
  void read_by(Clock::time_point deadline) {
    deadline_ = deadline;
    request_read_ = 0;
  }
  // Whether a request brought more than the limit (the connection is then closed).
  bool spent() const { return spent_; }

  // Before a connection whose request was not read to its end is closed: the answer is sent
  // to its end, and what the client still sends is read and dropped for a short while, so that
  // the close does not reset the connection under the answer before the client has read it.
  void linger(std::chrono::milliseconds limit, std::size_t most) {
    stop_sending(socket_);
    const auto until = Clock::now() + limit;
    std::size_t dropped = 0;
    while (dropped < most) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0 || wait_for_socket(socket_, false, left) != SocketWait::ready) return;
      const long long n = receive_from_socket(socket_, buffer_.data(), buffer_.size());
      if (n <= 0) return;
      dropped += static_cast<std::size_t>(n);
    }
  }

  // Waits up to `limit` for the next request's first byte.
  bool wait_for_request(std::chrono::milliseconds limit) {
    return buffered() || readable_by(Clock::now() + limit);
  }

  bool is_readable() const override { return buffered() || readable_by(deadline_); }

  bool is_writable() const override {
    return wait_for_socket(socket_, true, write_time_) == SocketWait::ready;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (!readable_by(deadline_)) return -1;
      const long long n = receive_from_socket(socket_, buffer_.data(), buffer_.size());
      if (n <= 0) return static_cast<ssize_t>(n);
      request_read_ += static_cast<std::size_t>(n);
      if (request_read_ > request_bytes_) {
        spent_ = true;
        return -1;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t taken = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, taken);
    begin_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      if (!is_writable()) return -1;
      const long long n = send_to_socket(socket_, ptr + sent, size - sent);
      if (n < 0) return -1;
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (!socket_address(socket_, true, ip, port)) port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (!socket_address(socket_, false, ip, port)) port = 0;
  }
  socket_t socket() const override { return socket_; }

 private:
  bool buffered() const { return begin_ < end_; }

  // Waits until the client has sent something, by `until` and while the server runs, looking
  // at the server a few times a second.
  bool readable_by(Clock::time_point until) const {
    while (!stop_()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      const SocketWait wait =
          wait_for_socket(socket_, false, std::min(left, std::chrono::milliseconds(100)));
      if (wait == SocketWait::ready) return true;
      if (wait == SocketWait::failed) return false;
    }
    return false;
  }

  socket_t socket_;
  std::chrono::milliseconds write_time_;
  std::size_t request_bytes_;
  std::function<bool()> stop_;
  std::size_t request_read_ = 0;
  bool spent_ = false;
  Clock::time_point deadline_ = Clock::now();
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [threads = limits.threads] { return new ConnectionThreads(threads); };
}

std::size_t BoundedServer::connections_from(const std::string& ip) const {
  const std::lock_guard lock(clients_mutex_);
  const auto it = clients_.find(ip);
  return it == clients_.end() ? 0 : it->second;
}

void BoundedServer::widen_listen_queue() {
  if (!stopping()) radioprog::widen_listen_queue(svr_sock_);
}

void BoundedServer::close_after(const httplib::Request& req) {
  const std::lock_guard lock(clients_mutex_);
  to_close_.emplace(req.remote_addr, req.remote_port);
}

bool BoundedServer::take_close_mark(const std::string& ip, int port) {
  const std::lock_guard lock(clients_mutex_);
  return to_close_.erase({ip, port}) > 0;
}

bool BoundedServer::stopping() const {
  return svr_sock_ == INVALID_SOCKET;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  std::string ip;
  int port = 0;
  if (!socket_address(sock, true, ip, port)) {
    close_connection_socket(sock);
    return false;
  }
  {
    const std::lock_guard lock(clients_mutex_);
    if (clients_[ip] >= limits_.per_client) {
      close_connection_socket(sock);
      return false;
    }
    ++clients_[ip];
  }
  Connection connection(sock, limits_.write_time, limits_.request_bytes,
                        [this] { return stopping(); });
  bool served = false;
  for (std::size_t count = 0; count < limits_.requests_per_connection; ++count) {
    if (!connection.wait_for_request(limits_.idle_time)) break;
    connection.read_by(Clock::now() + limits_.request_time);
    const bool last = count + 1 == limits_.requests_per_connection || stopping();
    bool closed = false;
    served = process_request(connection, last, closed, {});
    const bool cut = take_close_mark(ip, port);
    if (cut || connection.spent()) {
      connection.linger(std::chrono::seconds(1), limits_.request_bytes);
      break;
    }
    if (!served || closed || last) break;
  }
  take_close_mark(ip, port);
  close_connection_socket(sock);
  {
    const std::lock_guard lock(clients_mutex_);
    if (--clients_[ip] == 0) clients_.erase(ip);
  }
  return served;
}

BodyRead body_within_limit(const httplib::ContentReader& reader, std::size_t limit,
                           std::string& body) {
  bool too_long = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    if (size > limit - body.size()) {
      too_long = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (too_long) return BodyRead::too_long;
  return read ? BodyRead::ok : BodyRead::broken;
}

}  // namespace radioprog
