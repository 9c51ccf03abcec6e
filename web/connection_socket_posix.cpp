/*
 * Waits on, reads, writes and closes a connected socket through the POSIX calls. A caller waits
 * with a limit first, then makes one receive or send, and repeats both for what a partial transfer
 * left over. A poll, receive or send cut short by a signal is made again, so EINTR is not reported
 * as a failure.
 */
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "web/connection_socket.hpp"

namespace radioprog {

SocketWait wait_for_socket(socket_t sock, bool for_writing, std::chrono::milliseconds limit) {
  pollfd entry{};
  entry.fd = sock;
  entry.events = for_writing ? POLLOUT : POLLIN;
  // poll takes a negative timeout as "wait forever", so a limit already passed becomes a check
  // that returns at once: -5 ms gives 0, 250 ms gives 250.
  const int timeout = limit.count() < 0 ? 0 : static_cast<int>(limit.count());
  int rc = 0;
  do {
    rc = ::poll(&entry, 1, timeout);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return SocketWait::timed_out;
  // POLLNVAL says the descriptor is not open; poll still returns a positive count then, so rc
  // alone would not show it.
  if (rc < 0 || (entry.revents & POLLNVAL)) return SocketWait::failed;
  // A hang-up with data still to read is readable: the receive then tells the end.
  if (for_writing && (entry.revents & (POLLERR | POLLHUP))) return SocketWait::failed;
  return SocketWait::ready;
}

long long receive_from_socket(socket_t sock, char* data, std::size_t size) {
  ssize_t n = 0;
  do {
    n = ::recv(sock, data, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

long long send_to_socket(socket_t sock, const char* data, std::size_t size) {
  ssize_t n = 0;
  do {
    // A client gone away is an error of this send, never a signal to the program.
    n = ::send(sock, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool socket_address(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* at = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(sock, at, &length) : ::getsockname(sock, at, &length)) != 0)
    return false;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // The numeric flags keep getnameinfo from looking names up, which could block. ip and port are
  // written only on success.
  if (::getnameinfo(at, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  ip = host;
  port = std::atoi(service);
  return true;
}

void widen_listen_queue(socket_t sock) {
  ::listen(sock, SOMAXCONN);
}

void stop_sending(socket_t sock) {
  ::shutdown(sock, SHUT_WR);
}

void close_connection_socket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace radioprog
