// The few operations on a connected socket that the front end's server makes itself, so that
// each read and write has a limit of its own: POSIX sockets (connection_socket_posix.cpp) and
// Winsock (connection_socket_win32.cpp).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace radioprog {

enum class SocketWait { ready, timed_out, failed };

// Waits until `socket` can be read (or written, `for_writing`) or `limit` passes.
SocketWait wait_for_socket(socket_t sock, bool for_writing, std::chrono::milliseconds limit);

// What one receive or send moved: bytes, 0 for a receive at the end of the stream, -1 for an
// error. Neither waits once wait_for_socket() said the socket is ready.
long long receive_from_socket(socket_t sock, char* data, std::size_t size);
long long send_to_socket(socket_t sock, const char* data, std::size_t size);

// The numeric address and the port of the socket's other end (`peer`) or of its own.
bool socket_address(socket_t sock, bool peer, std::string& ip, int& port);

// Lets the listening socket `sock` keep as many connections waiting to be taken as the system
// allows (cpp-httplib asks for 5: a flood of connections would keep the page's next one waiting
// for the client's retries).
void widen_listen_queue(socket_t sock);

// Ends what is sent: the other end reads the answer, then the end of the stream.
void stop_sending(socket_t sock);

// Shuts the connection down both ways and closes the socket.
void close_connection_socket(socket_t sock);

}  // namespace radioprog
