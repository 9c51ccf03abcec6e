/*
 * Decides from header values alone whether a request may go on; the functions keep no state and
 * compare exactly, byte for byte.
 */
#include "web/http_guard.hpp"

namespace radioprog {

bool host_allowed(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "[::1]", "localhost"}) {
    if (host == std::string(name) + suffix) return true;
  }
  return false;
}

bool origin_allowed(std::string_view origin, std::string_view host) {
  return !host.empty() && origin == "http://" + std::string(host);
}

bool changes_state(std::string_view method) {
  return method != "GET" && method != "HEAD";
}

bool token_matches(std::string_view given, std::string_view token) {
  // An empty session token matches nothing, not even an empty header. The loop below relies on
  // equal lengths when it indexes given.
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  return differ == 0;
}

}  // namespace radioprog
