// The port options of writeradio and readradio: --port names the port for this run (over the
// Site file), --list-ports lists the serial devices found and ends the run.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "line/port_list.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

struct PortOptions {
  std::string port;  // "COM2", "2" or a device; empty: the Site file's
  // With `several`: every --port given, in order (the program sets `port` from them).
  std::vector<std::string> ports;
  bool list_ports = false;
};

// Adds --port COMn|DEVICE (a COM port number out of 1-255 is a wrong command line) and
// --list-ports. With `several`, --port may be given more than once, into `ports` (a bench run
// of several cables).
void add_port_options(CLI::App& app, PortOptions& options, bool several = false);

// What --list-ports prints: one line for each port found on `out`, or when there is none one
// line on `err` saying so. The port a run would use (`port_option`'s, else the Site file's, with
// its device from RADIO_COM<n>) is marked at the end of its line ("  <- the port a run uses
// (COM2 of the Site file ...)"), or, when it is not among them, named on `err`; the Site file's
// warnings go to `err` too. The exit code: 0.
int list_ports(std::string_view program, const std::vector<FoundPort>& ports,
               const SettingLookup& lookup, std::ostream& out, std::ostream& err,
               const std::string& port_option = {});

// The ignored-arguments warning, with a hint to --port when one of them names a COM port
// ("writeradio crew.pers COM2" was once a way to ask for COM2).
std::string ignored_arguments_notice(std::string_view program,
                                     const std::vector<std::string>& ignored);

}  // namespace radioprog
