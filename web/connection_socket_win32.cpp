/*
 * Gives the socket operations their Winsock form, with the same results as callers get on POSIX.
 * Sizes are cut to what Winsock's int lengths can hold, so a caller must go by the count returned
 * and send or receive the rest in further calls. The wait and the transfer are separate steps, the
 * wait coming first.
 */
#include <winsock2.h>
// (winsock2.h first: ws2tcpip.h needs its types.)
#include <ws2tcpip.h>

#include <climits>
#include <cstdlib>

#include "web/connection_socket.hpp"

namespace radioprog {

namespace {

// A plain cast of a large size could turn negative; 3,000,000,000 becomes 2,147,483,647 instead.
int chunk(std::size_t size) {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

SocketWait wait_for_socket(socket_t sock, bool for_writing, std::chrono::milliseconds limit) {
  WSAPOLLFD entry{};
  entry.fd = sock;
  entry.events = for_writing ? POLLOUT : POLLRDNORM;
  // WSAPoll waits without end on a negative timeout, so a limit already passed becomes 0, a check
  // that returns at once.
  const int timeout = limit.count() < 0 ? 0 : static_cast<int>(limit.count());
  const int rc = WSAPoll(&entry, 1, timeout);
  if (rc == 0) return SocketWait::timed_out;
  if (rc < 0 || (entry.revents & POLLNVAL)) return SocketWait::failed;
  if (for_writing && (entry.revents & (POLLERR | POLLHUP))) return SocketWait::failed;
  return SocketWait::ready;
}

// Winsock's SOCKET_ERROR is -1, so the result needs no translation.
long long receive_from_socket(socket_t sock, char* data, std::size_t size) {
  return ::recv(sock, data, chunk(size), 0);
}

long long send_to_socket(socket_t sock, const char* data, std::size_t size) {
  return ::send(sock, data, chunk(size), 0);
}

bool socket_address(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  int length = sizeof address;
  auto* at = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(sock, at, &length) : ::getsockname(sock, at, &length)) != 0)
    return false;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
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
  ::shutdown(sock, SD_SEND);
}

void close_connection_socket(socket_t sock) {
  ::shutdown(sock, SD_BOTH);
  ::closesocket(sock);
}

}  // namespace radioprog
