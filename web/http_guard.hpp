// The rules every request to the front end passes before it reaches a route, as pure functions
// of the request's header values, so that each rule is tested on its own:
//   - the Host header names the loopback address and the server's port (a page of another site
//     whose name was made to point at 127.0.0.1 sends its own name, and is refused);
//   - the request carries the session's token, in the cookie that the first visit set;
//   - a request that changes anything comes from the page itself (its Origin is the server's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace radioprog {

// "127.0.0.1:PORT", "[::1]:PORT" and "localhost:PORT": the names the page can be reached by.
bool host_allowed(std::string_view host, int port);

// The page's own origin for the Host header it came with: "http://" + host. A state-changing
// request whose Origin is missing or different is refused.
bool origin_allowed(std::string_view origin, std::string_view host);

// GET and HEAD change nothing; every other method may.
bool changes_state(std::string_view method);

// The cookie that holds the session's token. Cookies do not tell ports apart, so the name
// carries the port: two servers on one machine do not overwrite each other's.
std::string token_cookie_name(int port);

// The Set-Cookie value of the first visit: HttpOnly (no script reads it), SameSite=Strict
// (no other site's page sends it along), for every path.
std::string token_cookie(int port, std::string_view token);

// The value of cookie `name` in a Cookie header ("a=1; b=2"), if it is there.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// Compares a token the request brought with the session's in time that does not depend on
// where they differ.
bool token_matches(std::string_view given, std::string_view token);

}  // namespace radioprog
