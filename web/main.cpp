// radioprog-web: the shop's front end in the browser, served on the loopback interface.
//
//   radioprog-web [--folder DIR] [--port N] [--no-browser]
//
// Exit codes: 0 stopped by Ctrl-C, SIGTERM or SIGHUP (any job cancelled cleanly first), 1 the
// folder cannot be used or no token can be made, 2 the port cannot be listened on, 64 a wrong
// command line.
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "cli/command_line.hpp"
#include "engine/site_port.hpp"
#include "files/backup_folder.hpp"
#include "shoplog/log_location.hpp"
#include "system/cancel_token.hpp"
#include "system/program_environment.hpp"
#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"
#include "web/browser_open.hpp"
#include "web/personality_folder.hpp"
#include "web/secure_random.hpp"
#include "web/web_server.hpp"

namespace {

using namespace radioprog;

const ProgramHelp help{
    "radioprog-web [options]",
    "Serves the shop's front end to a browser on this machine only (127.0.0.1 and ::1): the\n"
    "personalities of the folder, their editor, report and comparison, and loads and reads of\n"
    "a radio. It prints the address to open, with a token that only this session knows, and\n"
    "opens it in the browser. Ctrl-C stops it; a running load or read ends first as Ctrl-C\n"
    "ends writeradio or readradio. Each job is recorded in the shop log, as theirs are.",
    "  0   stopped by Ctrl-C, SIGTERM or SIGHUP\n"
    "  1   the folder cannot be used, or no token can be made\n"
    "  2   the port cannot be listened on (another program uses it)\n",
    backup_folder_environment_help() + port_environment_help() +
        "  RADIO_LOG         the shop log the jobs are recorded in and the History page shows\n"
        "                    (default $XDG_DATA_HOME/radioprog/shop.sqlite, or\n"
        "                    ~/.local/share/radioprog/shop.sqlite; on Windows\n"
        "                    %LOCALAPPDATA%\\radioprog\\shop.sqlite)\n",
};

struct Options {
  std::string folder;
  int port = 0;
  bool no_browser = false;
};

std::optional<int> parse(int argc, char** argv, Options& options) {
  CLI::App app("", "radioprog-web");
  set_up_command_line(app, help);
  app.add_option("--folder", options.folder,
                 "the folder of the Personality files (default: the current\nfolder)")
      ->type_name("DIR");
  app.add_option("--port", options.port, "the port to listen on, 1 to 65535 (default: a free port)")
      ->type_name("N")
      ->check(CLI::Range(0, 65535).description(""));
  app.add_flag("--no-browser", options.no_browser, "print the address only; open no browser");
  return parse_command_line(app, program_arguments(argc, argv), std::cout, std::cerr);
}

int fail(int code, const std::string& message) {
  std::cerr << "radioprog-web: " << message << '\n';
  return code;
}

// Opens the browser on a page in the user's runtime folder (XDG_RUNTIME_DIR, else the
// temporary folder) that sends it on to `url`: the token is in no program's arguments. The
// page's path, to be removed at the end; nothing when the browser could not be opened.
std::optional<std::filesystem::path> open_browser(const std::string& url, const std::string& tag) {
  std::error_code ec;
  const char* runtime = environment_setting("XDG_RUNTIME_DIR");
  const std::filesystem::path folder =
      runtime && *runtime ? path_from_utf8(runtime) : std::filesystem::temp_directory_path(ec);
  std::string error;
  const auto page = write_redirect_file(folder, "radioprog-web-" + tag + ".html", url, error);
  if (page && open_in_browser(path_to_utf8(*page), error)) return page;
  if (page) std::filesystem::remove(*page, ec);
  std::cerr << "radioprog-web: warning: " << error << "; open the address by hand\n";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramSetup setup;  // first: the standard streams, the console
  Options options;
  if (const auto code = parse(argc, argv, options)) return *code;
  // The server's own token: a stop signal cancels it, and the server then cancels every job
  // for that signal, as the signal would end writeradio or readradio.
  CancelToken stop;
  const StopSignals stop_signals(stop);

  std::error_code ec;
  const std::filesystem::path folder =
      options.folder.empty() ? std::filesystem::current_path(ec) : path_from_utf8(options.folder);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    return fail(1, "\"" + (options.folder.empty() ? std::string(".") : options.folder) +
                       "\" is not a folder");
  }
  const auto token = random_hex(16);
  const auto scratch_name = random_hex(8);
  if (!token || !scratch_name)
    return fail(1, "the system's random generator cannot be read; no token");

  WebServer server(
      {.folder = folder,
       .token = *token,
       .settings = environment_setting,
       .scratch = std::filesystem::temp_directory_path(ec) / ("radioprog-web-" + *scratch_name),
       .shop_log = shop_log_location("", false, environment_setting)});
  if (const auto started = server.start(options.port); !started.ok()) {
    return fail(2, started.message);
  }
  std::cout << "radioprog-web: the personalities of " << path_to_utf8(folder) << "\n"
            << "Open this address in a browser on this machine (Ctrl-C stops the server):\n"
            << "  " << server.url() << std::endl;
  std::optional<std::filesystem::path> redirect;
  if (!options.no_browser) redirect = open_browser(server.url(), *scratch_name);

  while (!stop.cancelled())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // Every job ends as its program would at the signal, then the server stops.
  const nlohmann::json before = server.jobs().all();
  server.jobs().cancel_all(stop.signal_number());
  server.stop();
  for (const auto& job : before) {
    if (job["state"] != "running") continue;
    if (const auto after = server.jobs().snapshot(job["id"].get<std::uint64_t>())) {
      if (after->contains("result"))
        std::cerr << "radioprog-web: " << (*after)["result"]["line"].get<std::string>() << '\n';
    }
  }
  if (redirect) std::filesystem::remove(*redirect, ec);
  std::cerr << "radioprog-web: stopped by " << stop_signal_name(stop.signal_number()) << '\n';
  return 0;
}
