// The rules every request to the front end passes before it reaches a route, as pure functions
// of the request's header values, so that each rule is tested on its own:
//   - the Host header names the loopback address and the server's port (a page of another site
//     whose name was made to point at 127.0.0.1 sends its own name, and is refused);
//   - a request other than for the page's own files carries the session's token in a header of
//     its own, which only the page's script sets (a cookie would be sent by the browser to any
//     program listening on 127.0.0.1, whatever its port);
//   - a request that changes anything comes from the page itself (its Origin is the server's).
#pragma once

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

// The header every request of the page carries the session's token in.
inline constexpr const char* token_header = "X-Radioprog-Token";

// Compares a token the request brought with the session's in time that does not depend on
// where they differ.
bool token_matches(std::string_view given, std::string_view token);

}  // namespace radioprog
