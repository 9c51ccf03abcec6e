/*
 * Compares a request's header values as exact text, with no case folding or normalising, so a
 * value spelled another way is refused. The cookie name built here serves both for setting the
 * token and for finding it again, and the value found then goes to the token comparison.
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

std::string token_cookie_name(int port) {
  return "radioprog_web_" + std::to_string(port);
}

std::string token_cookie(int port, std::string_view token) {
  return token_cookie_name(port) + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
  std::size_t at = 0;
  while (at < cookie_header.size()) {
    std::size_t end = cookie_header.find(';', at);
    // The last pair has no semicolon and runs to the end of the header.
    if (end == std::string_view::npos) end = cookie_header.size();
    std::string_view pair = cookie_header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ')
      pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    // The whole name up to the first equals sign must match; later equals signs belong to the
    // value.
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
    at = end + 1;
  }
  return std::nullopt;
}

bool token_matches(std::string_view given, std::string_view token) {
  // An empty session token matches nothing, not even an empty cookie, and equal sizes keep
  // given[i] in range.
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  return differ == 0;
}

}  // namespace radioprog
