/*
 * Serves a page and its JSON API on the loopback interface: Personality files of one folder,
 * serial jobs on radios, and the shop log's history. start() binds an IPv4 server and, if it can,
 * an IPv6 one, gives both the same routes and runs each on its own thread; stop() undoes this. A
 * request passes checks of method, Host, token and Origin; a POST or PUT body is then read within
 * a limit before its handler parses it. Handlers on both servers share folder_, jobs_ and config_.
 * Routes match in registration order, so specific patterns precede general ones.
 */
#include "web/web_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli/fleet_record.hpp"
#include "engine/read_job.hpp"
#include "files/backup_folder.hpp"
#include "files/site_file.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "line/serial_port.hpp"
#include "shoplog/fleet.hpp"
#include "shoplog/job_store.hpp"
#include "shoplog/shop_log.hpp"
#include "system/program_platform.hpp"
#include "text/field_diff.hpp"
#include "text/report.hpp"
#include "text/text_form.hpp"
#include "web/bounded_server.hpp"
#include "web/editor_form.hpp"
#include "web/http_guard.hpp"
#include "web/serial_devices.hpp"
#include "web/web_assets.hpp"

namespace radioprog {

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr const char* json_type = "application/json";
// The pattern for port names in POST /api/jobs lets three digits through, up to COM999; this bound
// refuses the rest, so that COM256 gets a message about the range and not one about an unknown
// device.
constexpr int highest_com_port = 255;
// A bench job's cables and its count of radios at most.
constexpr std::size_t bench_most_cables = 16;
// Held as 64 bits because integer_field() takes its bounds so; a count within it still fits the
// int of the job request.
constexpr std::int64_t bench_most_radios = 9999;

void send_json(Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), json_type);
}

// `extra` is taken by value so that the message can be added to the caller's own fields in one
// object. The key "error" belongs to this function: a field of that name in `extra` would be
// overwritten.
void send_error(Response& res, int status, const std::string& message,
                json extra = json::object()) {
  extra["error"] = message;
  send_json(res, status, extra);
}

// An empty `download_name` leaves out Content-Disposition, so the browser shows the text in place;
// a name makes it save the text as a file.
void send_text(Response& res, const std::string& text, const std::string& download_name,
               const char* type = "text/plain; charset=utf-8") {
  res.set_header("Cache-Control", "no-store");
  if (!download_name.empty()) {
    // The name is a plain file name of the folder (no quotes, no separators).
    res.set_header("Content-Disposition", "attachment; filename=\"" + download_name + "\"");
  }
  res.set_content(text, type);
}

// Two of the statuses share 409; send_folder_error() adds a field that tells them apart. The
// switch has no default, so that a compiler can warn when a new status lacks a case, and the
// return after it serves a value outside the enumeration.
int folder_http_status(FolderStatus status) {
  switch (status) {
    case FolderStatus::ok:
      return 200;
    case FolderStatus::bad_name:
      return 400;
    case FolderStatus::not_found:
      return 404;
    case FolderStatus::not_personality:
      return 422;
    case FolderStatus::exists:
    case FolderStatus::changed:
      return 409;
    case FolderStatus::cannot_write:
      return 500;
  }
  return 500;
}

// "conflict" is for the client to act on, as the message is for a person to read: "changed" and
// "exists" both come with 409 but call for different questions. Other failures carry no such
// field.
void send_folder_error(Response& res, const FolderResult& result) {
  json extra = json::object();
  if (result.status == FolderStatus::changed) extra["conflict"] = "changed";
  if (result.status == FolderStatus::exists) extra["conflict"] = "exists";
  send_error(res, folder_http_status(result.status), result.message, extra);
}

// The deepest nesting of arrays and objects a body may have. The page's deepest is a form's
// squelch value: the body, its form, the entries, an entry, its value.
constexpr int deepest_body = 8;

// Counts how deep the arrays and objects of a JSON text go as it is read, building nothing, and
// stops at the first one deeper than `limit`: a text nested a hundred thousand deep is refused
// before any tree (and any recursion over one) is made of it.
class DepthCheck final : public nlohmann::json_sax<json> {
 public:
  // `limit` is the deepest level still taken: with 8, eight open brackets pass and the ninth sets
  // too_deep().
  explicit DepthCheck(int limit) : limit_(limit) {}
  bool too_deep() const { return too_deep_; }

  // A true from a callback means read on, a false ends the parse. Plain values and keys add no
  // depth, so they just let it go on.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // A syntax error ends the reading without setting too_deep_, so a malformed text is not reported
  // as a deep one; json_body() finds the error in its second parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The count goes up before the test, and the false return makes the parser stop at this very
  // bracket, however much text follows.
  bool enter() {
    if (++depth_ <= limit_) return true;
    too_deep_ = true;
    return false;
  }
  // Siblings do not add up, since each closing bracket gives its level back: [[1],[2]] reaches
  // depth 2, not 3.
  bool leave() {
    --depth_;
    return true;
  }
  int limit_;
  int depth_ = 0;
  bool too_deep_ = false;
};

// A route with a body: the body is read up to the server's limit (413 beyond it, whether it
// comes with a length, in chunks or until the connection ends), then `handler` has it as the
// request's.
httplib::Server::HandlerWithContentReader with_body(BoundedServer& server, std::size_t limit,
                                                    httplib::Server::Handler handler) {
  // The lambda is stored in the server it refers to, so the reference lives as long as it is
  // needed. The handler is moved in, as add_routes() has no more use for it.
  return [&server, limit, handler = std::move(handler)](const Request& req, Response& res,
                                                        const httplib::ContentReader& reader) {
    std::string body;
    const BodyRead read = body_within_limit(reader, limit, body);
    // A body not read to its end leaves bytes on the connection that would be taken for the start
    // of the next request, so the connection is not kept for another one.
    if (read != BodyRead::ok) server.close_after(req);
    // A 413 may already be in the response when the library itself refused an announced length;
    // the read then looks broken, but the client should hear of the length and not of a body cut
    // short.
    if (read == BodyRead::too_long || (read == BodyRead::broken && res.status == 413)) {
      return send_error(res, 413,
                        "the request's body is longer than " + std::to_string(limit) + " bytes");
    }
    if (read != BodyRead::ok) return send_error(res, 400, "the request's body was cut short");
    // The request comes as const, so the body goes into a copy. The path matches in that copy
    // still point into the original's text, which outlives the handler because it is called right
    // here.
    Request whole = req;
    whole.body = std::move(body);
    handler(whole, res);
  };
}

// The request's JSON body; nothing (after a 400) when it is not a JSON object, or nested deeper
// than any body the page sends.
std::optional<json> json_body(const Request& req, Response& res) {
  // The depth is checked in a pass of its own before json::parse() builds a tree. This pass is
  // told not to insist on the end of the input; text left over after the value is caught by the
  // second one.
  DepthCheck depth(deepest_body);
  json::sax_parse(req.body, &depth, nlohmann::detail::input_format_t::json, false);
  if (depth.too_deep()) {
    send_error(res, 400,
               "the request's JSON is nested deeper than " + std::to_string(deepest_body) +
                   " levels; no request of the page is");
    return std::nullopt;
  }
  // With exceptions turned off, a syntax error comes back as a discarded value. An array or a bare
  // number parses well but is refused too, since the handlers look up fields by name.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    send_error(res, 400, "the request's body is not a JSON object");
    return std::nullopt;
  }
  return body;
}

// A missing field and one of another type both give an empty string, so a handler can't tell
// {"name": 5} from {} and leaves it to the next step to judge the empty name.
std::string string_field(const json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The whole number `key` of the body when it is one from `low` to `high`; nothing when it is
// missing, not a whole number, or out of that range (never wrapped into it).
std::optional<std::int64_t> integer_field(const json& body, const char* key, std::int64_t low,
                                          std::int64_t high) {
  // `high` must not be negative, because the unsigned branch compares against it as an unsigned
  // number.
  const auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  // The parser keeps a whole number without a minus sign as unsigned, up to 18446744073709551615.
  // Testing that one as signed would turn it into -1; here it is first compared with `high`, and
  // only a value that passed is cast to signed for the test against `low`.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(value) < low)
      return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  // Negative numbers arrive here. A number written with a fraction or an exponent, such as 3.0, is
  // kept as floating point and so counts as no whole number.
  if (!it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "crew.pers" -> "crew": the name without its last extension.
std::string stem_of(const std::string& name) {
  // A dot in first place begins the name and not an extension, so ".pers" stays as it is rather
  // than becoming empty. "a.b.pers" gives "a.b", and a name without a dot is unchanged.
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A model code without an entry gives 0 channels rather than an error, so one odd file does not
// keep the list of the folder from being sent.
json summary_json(const PersonalitySummary& s) {
  const auto channels = model_channel_count(s.model_index);
  return {{"name", s.name},
          {"model", s.model_index},
          {"model_name", model_name(s.model_index)},
          {"band", s.band_index},
          {"band_name", band_name(s.band_index)},
          {"channels", channels.value_or(0)},
          {"channels_in_use", s.channels_in_use},
          {"last_used", s.last_used},
          {"radio_id", s.radio_id},
          {"version", s.version}};
}

// Local time as in 20300131-235959: fifteen characters and the closing zero, well within the
// buffer. It has no colon or slash, so it can be part of a file name, and names with the same stem
// sort by time.
std::string local_stamp() {
  const std::tm t = local_calendar_time(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &t);
  return text;
}

// A row of the shop log: each column by its name, NULL as null.
json radio_json(const RadioSummary& radio) {
  json row = {{"radio_id", radio.radio_id},
              {"radio", radio_label(radio.radio_id)},
              {"model", radio.model},
              {"band", radio.band},
              {"last_seen", radio.last_seen},
              {"jobs", radio.jobs},
              {"holds", nullptr}};
  // "holds" stays null unless there is a holding job that also has an end record, since the
  // image's hash and the time come from that end. The test must stand before the reads of job.end
  // below.
  if (radio.holds && radio.holds->end) {
    const LoggedJob& job = *radio.holds;
    row["holds"] = {{"sha256", job.end->image_sha256},
                    {"file", job.start.file_path},
                    {"since", job.end->finished_at},
                    {"user", job.start.user},
                    {"host", job.start.host},
                    {"checked", holding_was_checked(job)},
                    {"program", job.start.program},
                    {"job", job.id},
                    {"drift", job.end->drift.empty() ? json() : json(job.end->drift)}};
  }
  return row;
}

// The columns come from job_fields(), so a field added there shows up in the answer with no change
// here. A value that is neither a number nor a text becomes null. "result" is set last and would
// replace a column of the same name.
json logged_job_json(const LoggedJob& job) {
  json row = json::object();
  for (const JobField& field : job_fields(job)) {
    if (const auto* number = std::get_if<std::int64_t>(&field.value)) {
      row[field.name] = *number;
    } else if (const auto* text = std::get_if<std::string>(&field.value)) {
      row[field.name] = *text;
    } else {
      row[field.name] = nullptr;
    }
  }
  row["result"] = job_result(job);
  return row;
}

}  // namespace

// folder_ and jobs_ are built from config_, not from the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so config_ must be declared
// before both.
WebServer::WebServer(WebServerConfig config)
    : config_(std::move(config)),
      folder_(config_.folder),
      jobs_(config_.scratch, config_.shop_log, config_.settings) {}

// The listening threads use the servers and this object, and destroying a std::thread that is
// still joinable ends the program, so they are joined before the members go.
WebServer::~WebServer() {
  stop();
}

// The token stands after the #, in the part a browser keeps to itself, so it is not in the request
// for the page. The port is the one start() bound, so the address is of use only after a
// successful start().
std::string WebServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + config_.token;
}

// Port 0 asks the system for a free one. When the IPv4 address can't be bound, the function
// returns before a server is stored or a thread begun, so there is nothing to take down.
WebStartResult WebServer::start(int port) {
  ConnectionLimits limits = config_.connections;
  // A head of cpp-httplib's largest and a body of the largest, in chunks.
  limits.request_bytes = std::max(limits.request_bytes, 2 * config_.body_limit + (1u << 20));
  auto v4 = std::make_unique<BoundedServer>(limits);
  // The routes go in before the port is known. That works because the handlers hold `this` and
  // read port_ when a request comes, by which time it is set.
  add_routes(*v4);
  // Only the search for a free port binds here; a given port is bound in the condition below. A
  // failed search gives a value that is not positive, which the same condition catches.
  const int bound = port == 0 ? v4->bind_to_any_port("127.0.0.1") : port;
  if (bound <= 0 || (port != 0 && !v4->bind_to_port("127.0.0.1", port))) {
    return {WebStartStatus::cannot_bind, "cannot listen on 127.0.0.1 port " + std::to_string(port) +
                                             (port == 0 ? "" : " (is another program using it?)")};
  }
  // The port really bound, not the one asked for: the IPv6 server must take the same number, and
  // the Host check compares with it.
  port_ = bound;
  v4->widen_listen_queue();
  servers_.push_back(std::move(v4));
  // ::1 as well where the machine has IPv6 on its loopback; without it, 127.0.0.1 alone.
  auto v6 = std::make_unique<BoundedServer>(limits);
  add_routes(*v6);
  // A failure is no error here: the unused server is dropped at the end of the function and the
  // IPv4 one serves alone.
  if (v6->bind_to_port("::1", port_)) {
    v6->widen_listen_queue();
    servers_.push_back(std::move(v6));
  }
  // Threads start only after the list of servers is complete and port_ is set. The lambda takes
  // the plain pointer and not the list's element, so it does not depend on where the list keeps
  // its elements.
  for (auto& server : servers_) {
    httplib::Server* s = server.get();
    threads_.emplace_back([s] { s->listen_after_bind(); });
  }
  // A server stopped before its loop has begun would not see the stop: start() returns once
  // every loop runs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (auto& server : servers_) {
    while (!server->is_running() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

// The two servers count their own connections, so the figure is their sum.
std::size_t WebServer::connections_from(const std::string& ip) const {
  std::size_t open = 0;
  for (const auto& server : servers_)
    open += server->connections_from(ip);
  return open;
}

// The jobs are closed first: an event stream looks at jobs_.closed() to know when to end, and a
// stream still going could hold up the join. The servers are destroyed only after the threads have
// been joined, as those run inside them. On a second call, as from the destructor, both lists are
// empty.
void WebServer::stop() {
  jobs_.close();
  for (auto& server : servers_)
    server->stop();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
  servers_.clear();
}

// Called once for each server, before it is bound. The handlers of both work on the same folder
// and jobs, so it makes no difference to a client which of the two it reaches.
void WebServer::add_routes(BoundedServer& server) {
  // A body announced as longer than the limit is not taken in (413); any other is read up to
  // the limit by the routes (with_body).
  server.set_payload_max_length(config_.body_limit);
  // Headers and body go out in separate writes: without this each response could wait for the
  // client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // "default-src 'self'" makes the browser refuse scripts and styles written into the page itself,
  // so they have to be files served from here. Pictures may also come as data: addresses. Two
  // headers forbid framing, as older browsers know just X-Frame-Options.
  server.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
       "form-action 'self'; base-uri 'none'"},
  });

  // Runs before a route is chosen. "Handled" sends the response as filled in here; "Unhandled"
  // lets the request go on to its route. The order matters: Host is checked ahead of the exception
  // for the page's files, so these too are given only to a request for a permitted Host.
  server.set_pre_routing_handler([this](const Request& req, Response& res) {
    using Outcome = httplib::Server::HandlerResponse;
    // The methods of the page, refused before any body is read: cpp-httplib would read the
    // body of any other whole, past the limit.
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST" &&
        req.method != "PUT" && req.method != "OPTIONS") {
      res.status = 405;
      res.set_content("This server takes GET, HEAD, POST and PUT only.\n", "text/plain");
      return Outcome::Handled;
    }
    // One Host only: with two, which one a check reads and which one a proxy or the page's
    // browser meant could differ.
    if (req.get_header_value_count("Host") != 1) {
      res.status = 400;
      res.set_content("A request names exactly one Host.\n", "text/plain");
      return Outcome::Handled;
    }
    // port_ is read at each request and not captured by value, since it is not yet set when the
    // routes are added.
    if (!host_allowed(req.get_header_value("Host"), port_)) {
      res.status = 403;
      res.set_content("This server answers only to its own loopback address.\n", "text/plain");
      return Outcome::Handled;
    }
    // The page and its files hold nothing of the session: the page takes the token from its
    // address's fragment, which the browser never sends.
    if ((req.method == "GET" || req.method == "HEAD") && find_web_asset(req.path)) {
      return Outcome::Unhandled;
    }
    // From here on a request needs the token in its header, and this includes paths that no route
    // knows: without it they get 403 and not 404.
    if (!token_matches(req.get_header_value(token_header), config_.token)) {
      res.status = 403;
      res.set_content(json{{"error", "no session: open the address radioprog-web printed"}}.dump(),
                      json_type);
      return Outcome::Handled;
    }
    // A request that changes something must also pass a check of its Origin against the Host that
    // was accepted above. A plain GET is left out of it.
    if (changes_state(req.method) &&
        !origin_allowed(req.get_header_value("Origin"), req.get_header_value("Host"))) {
      res.status = 403;
      res.set_content(json{{"error", "a change must come from the page itself"}}.dump(), json_type);
      return Outcome::Handled;
    }
    return Outcome::Unhandled;
  });

  // Handlers may let exceptions out: they end here as a JSON answer. body->value("verify", true)
  // throws when the field is there but is the text "yes", for instance, and the client gets a 400.
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
    std::string what = "the request could not be handled";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const json::exception& e) {
      send_error(res, 400, std::string("the request's JSON is not as expected: ") + e.what());
      return;
    } catch (const std::exception& e) {
      what += std::string(": ") + e.what();
    } catch (...) {
    }
    send_error(res, 500, what);
  });

  // The routes with a body: read within the limit first (with_body).
  const auto post = [&](const std::string& pattern, httplib::Server::Handler handler) {
    server.Post(pattern, with_body(server, config_.body_limit, std::move(handler)));
  };
  const auto put = [&](const std::string& pattern, httplib::Server::Handler handler) {
    server.Put(pattern, with_body(server, config_.body_limit, std::move(handler)));
  };

  // ---- The page ------------------------------------------------------------------------------

  server.Get("/", [](const Request&, Response& res) {
    const WebAsset* page = find_web_asset("/");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(page->body), std::string(page->content_type).c_str());
  });
  // The page's style, its script's modules and its icon.
  server.Get(R"(/[a-z_]+\.(js|css|svg))", [](const Request& req, Response& res) {
    // The pattern matches more names than there are files, such as /other.js, so the lookup can
    // still fail.
    const WebAsset* asset = find_web_asset(req.path);
    if (!asset) return send_error(res, 404, "no such file");
    // The browser may keep a copy but has to ask again before using it, so a newer program is not
    // shown with an older script.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(asset->body), std::string(asset->content_type).c_str());
  });

  // ---- What the page needs to know -------------------------------------------------------------

  server.Get("/api/session", [this](const Request&, Response& res) {
    json models = json::array();
    for (const auto& m : model_table)
      models.push_back({{"code", m.model_index},
                        {"name", model_name(m.model_index)},
                        {"channels", m.channel_count},
                        {"modes", m.modes}});
    json bands = json::array();
    for (const auto& b : band_table)
      bands.push_back({{"code", b.band_index}, {"name", band_name(b.band_index)}});
    send_json(res, 200,
              {{"folder", path_to_utf8(folder_.root())},
               {"models", models},
               {"bands", bands},
               {"shop_log", false}});
  });

  // ---- Files
  // -------------------------------------------------------------------------------------

  server.Get("/api/files", [this](const Request&, Response& res) {
    json list = json::array();
    for (const auto& s : folder_.list())
      list.push_back(summary_json(s));
    send_json(res, 200, {{"folder", path_to_utf8(folder_.root())}, {"files", list}});
  });

  // A dry run of PUT /api/files: the same check_form() judges the form, but nothing is written.
  // Findings are a normal answer with 200, even when can_save is false; 400 is for a form that
  // can't be read as one.
  post("/api/check", [](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const FormCheck check = check_form(body->value("form", json()));
    if (check.malformed) return send_error(res, 400, check.error);
    send_json(res, 200, {{"findings", check.findings}, {"can_save", check.can_save()}});
  });

  // Both numbers are range-checked before they are narrowed to a byte; otherwise a model of 256
  // would become 0 and might name another model. Being in range is not enough for a model:
  // model_facts() must know it as well.
  post("/api/new", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const auto model = integer_field(*body, "model", 0, 255);
    const auto band = integer_field(*body, "band", 0, highest_band_index);
    if (!model || !model_facts(static_cast<std::uint8_t>(*model))) {
      return send_error(res, 400, "no such model");
    }
    if (!band) return send_error(res, 400, "no such band");
    Personality p;
    p.set_model_index(static_cast<std::uint8_t>(*model));
    p.set_band_index(static_cast<std::uint8_t>(*band));
    const std::string name = string_field(*body, "name");
    std::string version;
    const FolderResult saved = folder_.save(name, p, "", &version);
    if (!saved.ok()) return send_folder_error(res, saved);
    send_json(res, 201, {{"name", name}, {"version", version}});
  });

  // The copy is written from the Personality as opened, not byte by byte, so a source that can't
  // be opened as one is refused and nothing is saved.
  post(R"(/api/files/(.+)/duplicate)", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const OpenedPersonality opened = folder_.open(std::string(req.matches[1]));
    if (!opened.result.ok()) return send_folder_error(res, opened.result);
    const std::string to = string_field(*body, "to");
    std::string version;
    const FolderResult saved = folder_.save(to, opened.personality, "", &version);
    if (!saved.ok()) return send_folder_error(res, saved);
    send_json(res, 201, {{"name", to}, {"version", version}});
  });

  // The version in the body is handed to the folder with the name. If the folder finds the file
  // changed, the answer is a 409 with "conflict" set to "changed".
  post(R"(/api/files/(.+)/rename)", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const std::string to = string_field(*body, "to");
    const FolderResult renamed =
        folder_.rename(std::string(req.matches[1]), to, string_field(*body, "version"));
    if (!renamed.ok()) return send_folder_error(res, renamed);
    send_json(res, 200, {{"name", to}});
  });

  // A file deleted from the folder is moved into the backup folder, never erased.
  post(R"(/api/files/(.+)/delete)", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    // The backup folder is found and made ready before the file is touched, so a problem with it
    // leaves the file where it was. "kept" tells the client where the file went.
    const BackupFolder backups = backup_folder_from_settings(config_.settings);
    if (backups.path.empty()) return send_error(res, 500, backups.problem);
    if (const auto prepared = prepare_backup_folder(backups); !prepared.ok())
      return send_error(res, 500, prepared.message);
    std::string kept;
    const FolderResult moved = folder_.move_to_backup(
        std::string(req.matches[1]), string_field(*body, "version"), backups.path, &kept);
    if (!moved.ok()) return send_folder_error(res, moved);
    send_json(res, 200, {{"kept", kept}});
  });

  post("/api/import", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const std::string name = string_field(*body, "name");
    const std::string text_name = string_field(*body, "text_name");
    const TextImport imported = import_text(string_field(*body, "text"));
    // The text is taken whole or not at all: its problems are sent back together, one line each,
    // and the save is not reached. The name given for the text serves just to label those lines.
    if (!imported.ok()) {
      json lines = json::array();
      for (const auto& p : imported.problems)
        lines.push_back(problem_line(text_name.empty() ? "text" : text_name, p));
      return send_error(res, 422, "the text has problems; nothing was written",
                        {{"problems", lines}});
    }
    std::string version;
    const FolderResult saved = folder_.save(name, imported.personality, "", &version);
    if (!saved.ok()) return send_folder_error(res, saved);
    send_json(res, 201, {{"name", name}, {"version", version}});
  });

  // This and the report stand before the general GET of a file, whose (.+) also matches a slash
  // and would take "crew.pers/export" for a name.
  server.Get(R"(/api/files/(.+)/export)", [this](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    const OpenedPersonality opened = folder_.open(name);
    if (!opened.result.ok()) return send_folder_error(res, opened.result);
    send_text(res, export_text(opened.personality), stem_of(name) + ".toml");
  });

  server.Get(R"(/api/files/(.+)/report)", [this](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    const OpenedPersonality opened = folder_.open(name);
    if (!opened.result.ok()) return send_folder_error(res, opened.result);
    // The mere presence of "download" decides, whatever its value: with it the report is saved as,
    // say, crew.txt, without it the empty name has the browser show it.
    send_text(res, render_report(opened.personality, name),
              req.has_param("download") ? stem_of(name) + ".txt" : "");
  });

  post("/api/compare", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const OpenedPersonality a = folder_.open(string_field(*body, "a"));
    if (!a.result.ok()) return send_folder_error(res, a.result);
    Personality b;
    std::string b_name;
    // "b_job" goes before "b" when both are sent, and it counts as given even when null, which is
    // then refused with 400. Its lower bound of 1 keeps the cast to unsigned below from changing
    // the value.
    if (body->contains("b_job")) {
      const auto id = integer_field(*body, "b_job", 1, std::numeric_limits<std::int64_t>::max());
      if (!id) return send_error(res, 400, "b_job is the number of a read of the radio");
      const auto read = jobs_.read_result(static_cast<std::uint64_t>(*id));
      if (!read) return send_error(res, 404, "no read of the radio with that number to compare");
      b = *read;
      b_name = "the radio";
    } else {
      b_name = string_field(*body, "b");
      const OpenedPersonality opened = folder_.open(b_name);
      if (!opened.result.ok()) return send_folder_error(res, opened.result);
      b = opened.personality;
    }
    // With "loaded" both sides go through as_loaded(), so they are compared on the same terms.
    // Doing it to one side alone would show differences that come from the conversion itself.
    const bool loaded = body->value("loaded", false);
    const Personality first = loaded ? as_loaded(a.personality) : a.personality;
    const Personality second = loaded ? as_loaded(b) : b;
    const auto lines = field_differences(first, second);
    // The two as the editor's forms, for the page's side-by-side view.
    send_json(res, 200,
              {{"a", string_field(*body, "a")},
               {"b", b_name},
               {"loaded", loaded},
               {"lines", lines},
               {"same", lines.empty()},
               {"a_form", editor_form(first)},
               {"b_form", editor_form(second)}});
  });

  // The version sent here is what save, rename and delete take back in their bodies.
  server.Get(R"(/api/files/(.+))", [this](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    const OpenedPersonality opened = folder_.open(name);
    if (!opened.result.ok()) return send_folder_error(res, opened.result);
    json form = editor_form(opened.personality);
    // The findings are worked out from the form's entries, so this line must stay ahead of the
    // answer below, which moves the form away.
    json findings = personality_findings(opened.personality, form["entries"]);
    send_json(res, 200,
              {{"name", name},
               {"version", opened.version},
               {"form", std::move(form)},
               {"findings", std::move(findings)}});
  });

  // Two refusals come before the save: 400 for a form that can't be read, 422 with the findings
  // for one that can but holds an impossible value. After can_save() the personality is used
  // without a further test, so the two must agree.
  put(R"(/api/files/(.+))", [this](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    const auto body = json_body(req, res);
    if (!body) return;
    const FormCheck check = check_form(body->value("form", json()));
    if (check.malformed) return send_error(res, 400, check.error);
    if (!check.can_save()) {
      return send_error(res, 422, "not saved: a value is one no radio can take",
                        {{"findings", check.findings}});
    }
    std::string version;
    const FolderResult saved =
        folder_.save(name, *check.personality, string_field(*body, "version"), &version);
    if (!saved.ok()) return send_folder_error(res, saved);
    send_json(res, 200, {{"name", name}, {"version", version}});
  });

  // ---- The radio -------------------------------------------------------------------------------

  server.Get("/api/ports", [this](const Request&, Response& res) {
    std::string warning;
    const std::uint16_t number =
        read_site_port(drive_root_from_environment(config_.settings), &warning);
    json devices = json::array();
    for (const auto& device : serial_devices())
      devices.push_back(device);
    send_json(res, 200,
              {{"site", port_label(number, serial_device_for_port(number, config_.settings))},
               {"site_warning", warning},
               {"devices", devices}});
  });

  post("/api/jobs", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const std::string kind = string_field(*body, "kind");
    if (kind != "load" && kind != "read" && kind != "bench") {
      return send_error(res, 400, "a job is a load, a read or a bench");
    }
    WebJobRequest job;
    // A bench is a load with a flag beside it, not a kind of its own, so the tests for a load
    // below cover it as well.
    job.kind = kind == "read" ? JobKind::read : JobKind::load;
    job.bench = kind == "bench";
    job.verify = body->value("verify", true);
    job.read_first = body->value("read_first", true);
    job.allow_out_of_band = body->value("allow_out_of_band", false);
    job.file_name = string_field(*body, "file");
    // A read may go without a file, and its path then stays empty, which later skips the check for
    // a file to be replaced. A load has to have one, so an empty name is still passed to the
    // folder to be judged.
    if (!job.file_name.empty() || job.kind == JobKind::load) {
      std::filesystem::path path;
      if (auto named = folder_.path_of(job.file_name, path); !named.ok()) {
        return send_folder_error(res, named);
      }
      job.file_path = path_to_utf8(path);
    }
    const bool backup = body->value("backup", false);
    // The copy is made from what the first read brings, so asking for one while turning that read
    // off is a contradiction; it is refused rather than loading without the copy.
    if (job.kind == JobKind::load && !job.read_first && backup) {
      return send_error(res, 400,
                        "a load without reading first keeps no copy of what the radio holds");
    }
    std::string backup_name;
    // A single load gets a free name in the folder with a stamp in it, such as one built from
    // "crew" and "before-20300131-235959". A bench leaves this out, and its answer carries an
    // empty "backup".
    if (job.kind == JobKind::load && backup && !job.bench) {
      backup_name = folder_.free_name(stem_of(job.file_name), "before-" + local_stamp());
      std::filesystem::path path;
      if (auto named = folder_.path_of(backup_name, path); !named.ok()) {
        return send_folder_error(res, named);
      }
      job.backup_path = path_to_utf8(path);
    }
    // The port: the Site file's (by default), COM<n>, or one of the devices found; the error
    // when it is none of them.
    const auto port_of = [this](const std::string& asked, JobPort& port) -> std::string {
      // Case does not matter, and a leading zero is not taken: COM0 and COM07 do not match and are
      // looked up as device names. At most three digits keep std::stoi from overflowing.
      static const std::regex com_port(R"(COM([1-9][0-9]{0,2}))", std::regex::icase);
      std::smatch com;
      // An empty name skips the match and leaves `com` unfilled, so the number must then come from
      // the Site file and not from the first group.
      if (asked.empty() || std::regex_match(asked, com, com_port)) {
        const int number = asked.empty()
                               ? read_site_port(drive_root_from_environment(config_.settings))
                               : std::stoi(com[1].str());
        if (number > highest_com_port) return "COM ports go up to COM255";
        port.settings = serial_port_settings(static_cast<std::uint16_t>(number), config_.settings);
        port.label = port_label(static_cast<std::uint16_t>(number), port.settings.device_path);
        return "";
      }
      const auto devices = serial_devices();
      // The name must equal an entry of the list just made, so a request can't have a path of its
      // own choosing opened as a port.
      if (std::find(devices.begin(), devices.end(), asked) == devices.end()) {
        return "\"" + asked + "\" is neither COM1 to COM255 nor a serial device found";
      }
      // The settings are made with number 0 as a base and the device is then put in their place;
      // the order can't be turned round.
      port.settings = serial_port_settings(0, config_.settings);
      port.settings.device_path = asked;
      port.label = asked;
      return "";
    };
    if (job.bench) {
      // A bench: one or more ports, a cable each; a count of radios or until Cancel; each
      // radio's stamped copy in "<stem>-batch" next to the master.
      const auto asked = body->find("ports");
      if (asked == body->end() || !asked->is_array() || asked->empty() ||
          asked->size() > bench_most_cables) {
        return send_error(
            res, 400, "a bench needs from 1 to " + std::to_string(bench_most_cables) + " ports");
      }
      std::vector<JobPort> ports;
      for (const auto& name : *asked) {
        if (!name.is_string()) return send_error(res, 400, "a port is named by a string");
        JobPort port;
        if (const std::string error = port_of(name.get<std::string>(), port); !error.empty()) {
          return send_error(res, 400, error);
        }
        // Compared by device and not by the name asked for, since one device can be named in
        // several ways: "COM1" and "com1", or an empty name and the number in the Site file. With
        // 16 ports this takes at most 120 comparisons.
        for (const auto& other : ports) {
          if (other.settings.device_path == port.settings.device_path) {
            return send_error(res, 400, port.label + " is named twice");
          }
        }
        ports.push_back(std::move(port));
      }
      // Missing and null mean the same: job.radios keeps its initial value and the bench goes on
      // until Cancel. A number outside the range is refused and not cut to fit.
      if (body->contains("radios") && !(*body)["radios"].is_null()) {
        const auto radios = integer_field(*body, "radios", 1, bench_most_radios);
        if (!radios) {
          return send_error(res, 400,
                            "radios is a whole number from 1 to " +
                                std::to_string(bench_most_radios) + ", or null until Cancel");
        }
        job.radios = static_cast<int>(*radios);
      }
      // For a master "crew.pers" in the folder "plans" this gives "plans/crew-batch".
      job.stamped_dir = path_to_utf8(path_from_utf8(job.file_path).parent_path() /
                                     path_from_utf8(stem_of(job.file_name) + "-batch"));
      const WebJobStarted started = jobs_.start(job, ports);
      // jobs_.start() says by the status whether it took the job: 202 is success, and another one
      // goes on to the client with its message.
      if (started.http_status != 202) return send_error(res, started.http_status, started.message);
      json labels = json::array();
      for (const auto& port : ports)
        labels.push_back(port.label);
      send_json(res, 202, {{"id", started.id}, {"ports", labels}, {"backup", ""}});
      return;
    }
    JobPort port;
    if (const std::string error = port_of(string_field(*body, "port"), port); !error.empty()) {
      return send_error(res, 400, error);
    }
    if (job.kind == JobKind::read && !job.file_path.empty()) {
      // A read into a name that is taken, as readradio: a Personality file is replaced once the
      // page has asked (and kept in the backup folder first); anything else only when forced.
      job.force = body->value("force", false);
      // Checked before the job starts, so the question reaches the user before the radio is read.
      // The two conflicts have different answers: "exists" is settled by sending "replace" or
      // "force", "not_personality" by "force" alone.
      const ReplacedCheck replacing = check_replaced_file(job.file_path, job.force);
      if (!replacing.result.ok()) {
        return send_error(res, 409,
                          "\"" + job.file_name +
                              "\" is not a Personality file; a read replaces it only when "
                              "forced, and what it holds is then lost",
                          {{"conflict", "not_personality"}});
      }
      if (replacing.replaced == Replaced::personality_file && !body->value("replace", false) &&
          !job.force) {
        return send_error(res, 409,
                          "\"" + job.file_name +
                              "\" exists; the read replaces it once you confirm, and keeps a "
                              "copy of it in the backup folder first",
                          {{"conflict", "exists"}});
      }
    }
    const WebJobStarted started = jobs_.start(job, port);
    if (started.http_status != 202) return send_error(res, started.http_status, started.message);
    send_json(res, 202, {{"id", started.id}, {"port", port.label}, {"backup", backup_name}});
  });

  server.Get("/api/jobs", [this](const Request&, Response& res) {
    send_json(res, 200, {{"jobs", jobs_.all()}});
  });

  // Twelve digits at most keep std::stoull in range: 999999999999 fits easily in 64 bits. A longer
  // number does not match the route.
  server.Get(R"(/api/jobs/([0-9]{1,12}))", [this](const Request& req, Response& res) {
    const auto snapshot = jobs_.snapshot(std::stoull(req.matches[1].str()));
    if (!snapshot) return send_error(res, 404, "no job with that number");
    send_json(res, 200, *snapshot);
  });

  post(R"(/api/jobs/([0-9]{1,12})/cancel)", [this](const Request& req, Response& res) {
    if (!jobs_.cancel(std::stoull(req.matches[1].str())))
      return send_error(res, 404, "no job with that number");
    send_json(res, 200, {{"cancelled", true}});
  });

  // Sends a job's state as server-sent events, one for each snapshot. An unknown job is refused
  // first, while a status can still be chosen; once the stream has begun, its end is the one thing
  // left to say.
  server.Get(R"(/api/jobs/([0-9]{1,12})/events)", [this](const Request& req, Response& res) {
    const std::uint64_t id = std::stoull(req.matches[1].str());
    if (!jobs_.snapshot(id)) return send_error(res, 404, "no job with that number");
    res.set_header("Cache-Control", "no-store");
    // The provider runs again and again after this handler has returned, so the last revision sent
    // lives in shared memory. It is empty until the first event, which goes out at once without a
    // wait.
    auto revision = std::make_shared<std::optional<std::uint64_t>>();
    res.set_chunked_content_provider(
        "text/event-stream", [this, id, revision](std::size_t, httplib::DataSink& sink) {
          // After revision 7 was sent, the next call waits for a change from 7, for ten seconds at
          // most. The number comes from the snapshot itself, so a change made between two calls is
          // noticed and not lost.
          const auto snapshot =
              revision->has_value()
                  ? jobs_.wait_for_change(id, **revision, std::chrono::seconds(10))
                  : jobs_.snapshot(id);
          if (!snapshot) {
            sink.done();
            return true;
          }
          // The blank line ends an event. dump() writes no line breaks of its own and escapes
          // those in texts, so the JSON stays on a single data line as the format needs.
          const std::string event = "event: job\ndata: " + snapshot->dump() + "\n\n";
          // A failed write means the client has gone; false ends the stream without marking it as
          // complete.
          if (!sink.write(event.data(), event.size())) return false;
          *revision = (*snapshot)["revision"].get<std::uint64_t>();
          // Tested after the write, so the client also gets the final state before the stream
          // closes.
          if ((*snapshot)["state"] == "ended" || jobs_.closed()) {
            sink.done();
            return true;
          }
          // At most ten events a second, however fast the line goes.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return true;
        });
  });

  // Any other path: the body read within the limit all the same (cpp-httplib would read it
  // whole), then 404.
  const auto no_such_address = [](const Request&, Response& res) {
    send_error(res, 404, "no such address");
  };
  // These match whatever path is left and must stay below the other POST and PUT routes; one added
  // after them would never be reached.
  post(".*", no_such_address);
  put(".*", no_such_address);

  // ---- History ---------------------------------------------------------------------------------

  server.Get("/api/history", [this](const Request&, Response& res) {
    std::vector<LoggedJob> logged;
    std::string problem;
    // Without a readable log the answer is still 200, with this session's jobs instead. "source"
    // tells the client which form it has: "session" comes with "jobs" and a note, "shop_log" with
    // "rows".
    if (!read_shop_log(logged, problem)) {
      return send_json(res, 200, {{"source", "session"}, {"note", problem}, {"jobs", jobs_.all()}});
    }
    json rows = json::array();
    for (const LoggedJob& job : logged)
      rows.push_back(logged_job_json(job));
    send_json(res, 200, {{"source", "shop_log"}, {"path", shop_log_name()}, {"rows", rows}});
  });

  // ---- Radios: the fleet as the shop log knows it -------------------------------------------

  // Every radio seen, what it holds; ?radio=ID, ?holds=NAME or ?not_holding=NAME (a file of the
  // folder) as radiolog radios takes them.
  server.Get("/api/radios", [this](const Request& req, Response& res) {
    RadioFilter filter;
    if (req.has_param("radio")) {
      const auto id = radio_id_from_text(req.get_param_value("radio"));
      if (!id) return send_error(res, 400, "that is no radio identification (SR01, or 53523031)");
      filter.radio_id = *id;
    }
    // The file's image hash, model and band all go into the filter. If both parameters are given,
    // the second pass overwrites the first, so not_holding decides.
    for (const char* key : {"holds", "not_holding"}) {
      if (!req.has_param(key)) continue;
      const OpenedPersonality plan_file = folder_.open(req.get_param_value(key));
      if (!plan_file.result.ok()) return send_error(res, 404, plan_file.result.message);
      const FilePlan plan = plan_of_personality(plan_file.personality);
      filter.holds_sha256 = plan.image_sha256;
      filter.not_holding = std::string(key) == "not_holding";
      filter.model = plan.model;
      filter.band = plan.band;
    }
    std::unique_ptr<JobStore> store;
    std::string problem;
    // No log is not an error to the page: it gets an empty list, with the reason as a note.
    if (!open_shop_log(store, problem)) {
      return send_json(res, 200,
                       {{"source", "none"}, {"note", problem}, {"radios", json::array()}});
    }
    std::vector<RadioSummary> radios;
    if (const auto listed = store->list_radios(radios); !listed.ok()) {
      return send_json(res, 200,
                       {{"source", "none"}, {"note", listed.message}, {"radios", json::array()}});
    }
    json list = json::array();
    for (const RadioSummary& radio : filter_radios(std::move(radios), filter))
      list.push_back(radio_json(radio));
    send_json(res, 200, {{"source", "shop_log"}, {"path", shop_log_name()}, {"radios", list}});
  });

  // One radio: its jobs, the oldest first, and what its last read holds against its last checked
  // load, field by field, when both files are in the folder.
  server.Get(R"(/api/radios/([^/]{1,64}))", [this](const Request& req, Response& res) {
    const auto id = radio_id_from_text(std::string(req.matches[1]));
    if (!id) return send_error(res, 400, "that is no radio identification (SR01, or 53523031)");
    std::unique_ptr<JobStore> store;
    std::string problem;
    if (!open_shop_log(store, problem)) return send_error(res, 404, problem);
    std::vector<LoggedJob> jobs;
    if (const auto listed = store->list_jobs({.radio_id = *id}, jobs); !listed.ok()) {
      return send_error(res, 500, listed.message);
    }
    if (jobs.empty()) return send_error(res, 404, "the shop log has no job of that radio");
    // The store lists the latest first. Turning the list round gives the order of the answer and
    // lets the loop below find the last job of a kind by simply overwriting.
    std::reverse(jobs.begin(), jobs.end());
    json rows = json::array();
    // Both point into `jobs`, so that list must not be changed or reordered from here on.
    const LoggedJob* last_load = nullptr;
    const LoggedJob* last_read = nullptr;
    for (const LoggedJob& job : jobs) {
      rows.push_back(logged_job_json(job));
      // Only a finished job with status "ok" and an image hash can say what a radio holds; the
      // others are listed but not compared.
      if (!job.end || job.end->status != "ok" || job.end->image_sha256.empty()) continue;
      // A checked load has its read-back; a read has none.
      if (job.end->read_back == "same") last_load = &job;
      if (job.end->read_back.empty()) last_read = &job;
    }
    json answer = {{"radio_id", *id},  {"radio", radio_label(*id)}, {"jobs", rows},
                   {"drift", nullptr}, {"differences", nullptr},    {"note", ""}};
    if (last_read != nullptr && !last_read->end->drift.empty()) {
      answer["drift"] = last_read->end->drift;
    }
    // A read older than the load says nothing about what was loaded. With loads 3 and 7 and a read
    // 5, last_load is 7 and last_read is 5, so "differences" stays null. An empty list, in
    // contrast, means the two were compared and agree.
    if (last_load != nullptr && last_read != nullptr && last_read->id > last_load->id) {
      const auto loaded = folder_.open(folder_name_of(last_load->start.file_path));
      const auto read = folder_.open(folder_name_of(last_read->start.file_path));
      // Files outside the folder give an empty name from folder_name_of(). When either can't be
      // opened, the note says why there is no comparison, and the jobs are sent all the same.
      if (loaded.result.ok() && read.result.ok()) {
        answer["differences"] =
            field_differences(as_loaded(loaded.personality), as_loaded(read.personality));
      } else {
        answer["note"] = "the files of its last load and last read are not both in this folder";
      }
    }
    send_json(res, 200, answer);
  });
}

// The name of `path` in the page's folder; empty when it is not a file of the folder itself.
std::string WebServer::folder_name_of(const std::string& path) const {
  const std::filesystem::path file = path_from_utf8(path);
  if (file.parent_path() != folder_.root()) return {};
  return path_to_utf8(file.filename());
}

// A log kept on a server is given a general name, so its location does not go out to the page; a
// log in a file is named by its path.
std::string WebServer::shop_log_name() const {
  return config_.shop_log.kind == LogLocation::Kind::server ? std::string("the shared shop log")
                                                            : path_to_utf8(config_.shop_log.path);
}

// The shop log to read, whatever keeps it; false (with why) when there is none to read.
bool WebServer::open_shop_log(std::unique_ptr<JobStore>& store, std::string& problem) const {
  if (config_.shop_log.kind == LogLocation::Kind::none) {
    problem = "no shop log is kept";
    return false;
  }
  if (config_.shop_log.kind == LogLocation::Kind::unknown) {
    problem = config_.shop_log.problem;
    return false;
  }
  auto opened = open_store_to_read(config_.shop_log);
  if (!opened.result.ok()) {
    problem = opened.result.message;
    return false;
  }
  store = std::move(opened.store);
  return true;
}

// The shop log's latest jobs, as radiolog lists them; false (with why) when there is no log to
// read.
bool WebServer::read_shop_log(std::vector<LoggedJob>& jobs, std::string& problem) const {
  std::unique_ptr<JobStore> store;
  if (!open_shop_log(store, problem)) return false;
  JobFilter filter;
  // Bounds the answer to a thousand jobs, however long the log has grown.
  filter.limit = 1000;
  const LogResult listed = store->list_jobs(filter, jobs);
  // The message is handed over whether or not the listing worked; the return value alone says if
  // `jobs` can be used.
  problem = listed.message;
  return listed.ok();
}

}  // namespace radioprog
