#include "web/web_server.hpp"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "files/backup_folder.hpp"
#include "files/site_file.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "line/serial_port.hpp"
#include "shoplog/shop_log.hpp"
#include "system/program_platform.hpp"
#include "text/field_diff.hpp"
#include "text/report.hpp"
#include "text/text_form.hpp"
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
constexpr int highest_com_port = 255;

void send_json(Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), json_type);
}

void send_error(Response& res, int status, const std::string& message,
                json extra = json::object()) {
  extra["error"] = message;
  send_json(res, status, extra);
}

void send_text(Response& res, const std::string& text, const std::string& download_name,
               const char* type = "text/plain; charset=utf-8") {
  res.set_header("Cache-Control", "no-store");
  if (!download_name.empty()) {
    // The name is a plain file name of the folder (no quotes, no separators).
    res.set_header("Content-Disposition", "attachment; filename=\"" + download_name + "\"");
  }
  res.set_content(text, type);
}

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

void send_folder_error(Response& res, const FolderResult& result) {
  json extra = json::object();
  if (result.status == FolderStatus::changed) extra["conflict"] = "changed";
  if (result.status == FolderStatus::exists) extra["conflict"] = "exists";
  send_error(res, folder_http_status(result.status), result.message, extra);
}

// The request's JSON body; nothing (after a 400) when it is not a JSON object.
std::optional<json> json_body(const Request& req, Response& res) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    send_error(res, 400, "the request's body is not a JSON object");
    return std::nullopt;
  }
  return body;
}

std::string string_field(const json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "crew.pers" -> "crew": the name without its last extension.
std::string stem_of(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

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

std::string local_stamp() {
  const std::tm t = local_calendar_time(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &t);
  return text;
}

// A row of the shop log: each column by its name, NULL as null.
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

const char* refusal_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>radioprog-web</title></head>"
    "<body><h1>Not without the session's address</h1><p>Open the address that radioprog-web "
    "printed when it started (it ends in ?token=...). This page cannot be reached without "
    "it.</p></body></html>";

}  // namespace

WebServer::WebServer(WebServerConfig config)
    : config_(std::move(config)),
      folder_(config_.folder),
      jobs_(config_.scratch, config_.shop_log, config_.settings) {}

WebServer::~WebServer() {
  stop();
}

std::string WebServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + config_.token;
}

WebStartResult WebServer::start(int port) {
  auto v4 = std::make_unique<httplib::Server>();
  add_routes(*v4);
  const int bound = port == 0 ? v4->bind_to_any_port("127.0.0.1") : port;
  if (bound <= 0 || (port != 0 && !v4->bind_to_port("127.0.0.1", port))) {
    return {WebStartStatus::cannot_bind, "cannot listen on 127.0.0.1 port " + std::to_string(port) +
                                             (port == 0 ? "" : " (is another program using it?)")};
  }
  port_ = bound;
  servers_.push_back(std::move(v4));
  // ::1 as well where the machine has IPv6 on its loopback; without it, 127.0.0.1 alone.
  auto v6 = std::make_unique<httplib::Server>();
  add_routes(*v6);
  if (v6->bind_to_port("::1", port_)) servers_.push_back(std::move(v6));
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

void WebServer::stop() {
  jobs_.close();
  for (auto& server : servers_)
    server->stop();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
  servers_.clear();
}

void WebServer::add_routes(httplib::Server& server) {
  server.set_payload_max_length(config_.body_limit);
  // Server-sent events hold a thread each while a job runs: room for several pages.
  server.new_task_queue = [] { return new httplib::ThreadPool(24); };
  server.set_keep_alive_timeout(2);
  // Headers and body go out in separate writes: without this each response could wait for the
  // client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
       "form-action 'self'; base-uri 'none'"},
  });

  server.set_pre_routing_handler([this](const Request& req, Response& res) {
    using Outcome = httplib::Server::HandlerResponse;
    if (!host_allowed(req.get_header_value("Host"), port_)) {
      res.status = 403;
      res.set_content("This server answers only to its own loopback address.\n", "text/plain");
      return Outcome::Handled;
    }
    const bool first_visit = req.method == "GET" && req.path == "/" && req.has_param("token");
    if (first_visit) {
      if (token_matches(req.get_param_value("token"), config_.token)) return Outcome::Unhandled;
      res.status = 403;
      res.set_content(refusal_page, "text/html; charset=utf-8");
      return Outcome::Handled;
    }
    const auto cookie = cookie_value(req.get_header_value("Cookie"), token_cookie_name(port_));
    if (!cookie || !token_matches(*cookie, config_.token)) {
      res.status = 403;
      if (req.path.rfind("/api/", 0) == 0) {
        res.set_content(
            json{{"error", "no session: open the address radioprog-web printed"}}.dump(),
            json_type);
      } else {
        res.set_content(refusal_page, "text/html; charset=utf-8");
      }
      return Outcome::Handled;
    }
    if (changes_state(req.method) &&
        !origin_allowed(req.get_header_value("Origin"), req.get_header_value("Host"))) {
      res.status = 403;
      res.set_content(json{{"error", "a change must come from the page itself"}}.dump(), json_type);
      return Outcome::Handled;
    }
    return Outcome::Unhandled;
  });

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

  // ---- The page ------------------------------------------------------------------------------

  server.Get("/", [this](const Request& req, Response& res) {
    if (req.has_param("token")) {
      // The first visit: the token goes into the cookie, and out of the address bar.
      res.set_header("Set-Cookie", token_cookie(port_, config_.token));
      res.set_redirect("/", 303);
      return;
    }
    const WebAsset* page = find_web_asset("/");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(page->body), std::string(page->content_type).c_str());
  });
  // The page's style, its script's modules and its icon.
  server.Get(R"(/[a-z_]+\.(js|css|svg))", [](const Request& req, Response& res) {
    const WebAsset* asset = find_web_asset(req.path);
    if (!asset) return send_error(res, 404, "no such file");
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

  server.Post("/api/check", [](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const FormCheck check = check_form(body->value("form", json()));
    if (check.malformed) return send_error(res, 400, check.error);
    send_json(res, 200, {{"findings", check.findings}, {"can_save", check.can_save()}});
  });

  server.Post("/api/new", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const int model = body->value("model", -1);
    const int band = body->value("band", -1);
    if (model < 0 || model > 255 || !model_facts(static_cast<std::uint8_t>(model))) {
      return send_error(res, 400, "no such model");
    }
    if (band < 0 || band > highest_band_index) return send_error(res, 400, "no such band");
    Personality p;
    p.set_model_index(static_cast<std::uint8_t>(model));
    p.set_band_index(static_cast<std::uint8_t>(band));
    const std::string name = string_field(*body, "name");
    std::string version;
    const FolderResult saved = folder_.save(name, p, "", &version);
    if (!saved.ok()) return send_folder_error(res, saved);
    send_json(res, 201, {{"name", name}, {"version", version}});
  });

  server.Post(R"(/api/files/(.+)/duplicate)", [this](const Request& req, Response& res) {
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

  server.Post(R"(/api/files/(.+)/rename)", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const std::string to = string_field(*body, "to");
    const FolderResult renamed =
        folder_.rename(std::string(req.matches[1]), to, string_field(*body, "version"));
    if (!renamed.ok()) return send_folder_error(res, renamed);
    send_json(res, 200, {{"name", to}});
  });

  // A file deleted from the folder is moved into the backup folder, never erased.
  server.Post(R"(/api/files/(.+)/delete)", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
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

  server.Post("/api/import", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const std::string name = string_field(*body, "name");
    const std::string text_name = string_field(*body, "text_name");
    const TextImport imported = import_text(string_field(*body, "text"));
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
    send_text(res, render_report(opened.personality, name),
              req.has_param("download") ? stem_of(name) + ".txt" : "");
  });

  server.Post("/api/compare", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const OpenedPersonality a = folder_.open(string_field(*body, "a"));
    if (!a.result.ok()) return send_folder_error(res, a.result);
    Personality b;
    std::string b_name;
    if (body->contains("b_job")) {
      const auto id = body->value("b_job", std::uint64_t{0});
      const auto read = jobs_.read_result(id);
      if (!read) return send_error(res, 404, "no read of the radio with that number to compare");
      b = *read;
      b_name = "the radio";
    } else {
      b_name = string_field(*body, "b");
      const OpenedPersonality opened = folder_.open(b_name);
      if (!opened.result.ok()) return send_folder_error(res, opened.result);
      b = opened.personality;
    }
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

  server.Get(R"(/api/files/(.+))", [this](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    const OpenedPersonality opened = folder_.open(name);
    if (!opened.result.ok()) return send_folder_error(res, opened.result);
    json form = editor_form(opened.personality);
    json findings = personality_findings(opened.personality, form["entries"]);
    send_json(res, 200,
              {{"name", name},
               {"version", opened.version},
               {"form", std::move(form)},
               {"findings", std::move(findings)}});
  });

  server.Put(R"(/api/files/(.+))", [this](const Request& req, Response& res) {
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

  server.Post("/api/jobs", [this](const Request& req, Response& res) {
    const auto body = json_body(req, res);
    if (!body) return;
    const std::string kind = string_field(*body, "kind");
    if (kind != "load" && kind != "read") return send_error(res, 400, "a job is a load or a read");
    WebJobRequest job;
    job.kind = kind == "load" ? JobKind::load : JobKind::read;
    job.verify = body->value("verify", true);
    job.file_name = string_field(*body, "file");
    if (!job.file_name.empty() || job.kind == JobKind::load) {
      std::filesystem::path path;
      if (auto named = folder_.path_of(job.file_name, path); !named.ok()) {
        return send_folder_error(res, named);
      }
      job.file_path = path_to_utf8(path);
    }
    std::string backup_name;
    if (job.kind == JobKind::load && body->value("backup", false)) {
      backup_name = folder_.free_name(stem_of(job.file_name), "before-" + local_stamp());
      std::filesystem::path path;
      if (auto named = folder_.path_of(backup_name, path); !named.ok()) {
        return send_folder_error(res, named);
      }
      job.backup_path = path_to_utf8(path);
    }
    // The port: the Site file's (by default), COM<n>, or one of the devices found.
    JobPort port;
    const std::string asked = string_field(*body, "port");
    static const std::regex com_port(R"(COM([1-9][0-9]{0,2}))", std::regex::icase);
    std::smatch com;
    if (asked.empty() || std::regex_match(asked, com, com_port)) {
      const int number = asked.empty()
                             ? read_site_port(drive_root_from_environment(config_.settings))
                             : std::stoi(com[1].str());
      if (number > highest_com_port) return send_error(res, 400, "COM ports go up to COM255");
      port.settings = serial_port_settings(static_cast<std::uint16_t>(number), config_.settings);
      port.label = port_label(static_cast<std::uint16_t>(number), port.settings.device_path);
    } else {
      const auto devices = serial_devices();
      if (std::find(devices.begin(), devices.end(), asked) == devices.end()) {
        return send_error(res, 400,
                          "\"" + asked + "\" is neither COM1 to COM255 nor a serial device found");
      }
      port.settings = serial_port_settings(0, config_.settings);
      port.settings.device_path = asked;
      port.label = asked;
    }
    const WebJobStarted started = jobs_.start(job, port);
    if (started.http_status != 202) return send_error(res, started.http_status, started.message);
    send_json(res, 202, {{"id", started.id}, {"port", port.label}, {"backup", backup_name}});
  });

  server.Get("/api/jobs", [this](const Request&, Response& res) {
    send_json(res, 200, {{"jobs", jobs_.all()}});
  });

  server.Get(R"(/api/jobs/([0-9]{1,12}))", [this](const Request& req, Response& res) {
    const auto snapshot = jobs_.snapshot(std::stoull(req.matches[1].str()));
    if (!snapshot) return send_error(res, 404, "no job with that number");
    send_json(res, 200, *snapshot);
  });

  server.Post(R"(/api/jobs/([0-9]{1,12})/cancel)", [this](const Request& req, Response& res) {
    if (!jobs_.cancel(std::stoull(req.matches[1].str())))
      return send_error(res, 404, "no job with that number");
    send_json(res, 200, {{"cancelled", true}});
  });

  server.Get(R"(/api/jobs/([0-9]{1,12})/events)", [this](const Request& req, Response& res) {
    const std::uint64_t id = std::stoull(req.matches[1].str());
    if (!jobs_.snapshot(id)) return send_error(res, 404, "no job with that number");
    res.set_header("Cache-Control", "no-store");
    auto revision = std::make_shared<std::optional<std::uint64_t>>();
    res.set_chunked_content_provider(
        "text/event-stream", [this, id, revision](std::size_t, httplib::DataSink& sink) {
          const auto snapshot =
              revision->has_value()
                  ? jobs_.wait_for_change(id, **revision, std::chrono::seconds(10))
                  : jobs_.snapshot(id);
          if (!snapshot) {
            sink.done();
            return true;
          }
          const std::string event = "event: job\ndata: " + snapshot->dump() + "\n\n";
          if (!sink.write(event.data(), event.size())) return false;
          *revision = (*snapshot)["revision"].get<std::uint64_t>();
          if ((*snapshot)["state"] == "ended" || jobs_.closed()) {
            sink.done();
            return true;
          }
          // At most ten events a second, however fast the line goes.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return true;
        });
  });

  // ---- History ---------------------------------------------------------------------------------

  server.Get("/api/history", [this](const Request&, Response& res) {
    std::vector<LoggedJob> logged;
    std::string problem;
    if (!read_shop_log(logged, problem)) {
      return send_json(res, 200, {{"source", "session"}, {"note", problem}, {"jobs", jobs_.all()}});
    }
    json rows = json::array();
    for (const LoggedJob& job : logged)
      rows.push_back(logged_job_json(job));
    send_json(
        res, 200,
        {{"source", "shop_log"}, {"path", path_to_utf8(config_.shop_log.path)}, {"rows", rows}});
  });
}

// The shop log's latest jobs, as radiolog lists them; false (with why) when there is no log to
// read.
bool WebServer::read_shop_log(std::vector<LoggedJob>& jobs, std::string& problem) const {
  if (config_.shop_log.kind == LogLocation::Kind::none) {
    problem = "no shop log is kept";
    return false;
  }
  if (config_.shop_log.kind == LogLocation::Kind::unknown) {
    problem = config_.shop_log.problem;
    return false;
  }
  auto opened = ShopLog::open_existing(config_.shop_log.path);
  if (!opened.result.ok()) {
    problem = opened.result.message;
    return false;
  }
  JobFilter filter;
  filter.limit = 1000;
  const LogResult listed = opened.log->list_jobs(filter, jobs);
  problem = listed.message;
  return listed.ok();
}

}  // namespace radioprog
