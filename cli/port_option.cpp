/*
 * Registers the port options on a command line, prints the port list, and adds a --port hint to
 * the ignored-arguments warning. A port's text is judged in two steps: whether it has the form of
 * a COM port, and whether com_port_number accepts it. Text of any other form passes as a device.
 * The listing asks run_port which port a run would take and looks for that device among the ports
 * found.
 */
#include "cli/port_option.hpp"

#include <algorithm>
#include <cctype>

#include "cli/command_line.hpp"
#include "engine/site_port.hpp"
#include "system/com_port_name.hpp"

namespace radioprog {

namespace {

// "COM0", "COM300", "0": a COM port by its name or number, but none that exists.
bool looks_like_com_port(const std::string& text) {
  std::string_view digits = text;
  // More than three characters are needed, so "COM" alone keeps its letters, fails the digit test
  // and passes as a device name.
  if (digits.size() > 3 && std::toupper(static_cast<unsigned char>(digits[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(digits[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(digits[2])) == 'M') {
    digits.remove_prefix(3);
  }
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

void add_port_options(CLI::App& app, PortOptions& options, bool several) {
  // CLI11 takes an empty string from a check as acceptance and other text as the error. "COM256"
  // has the form but no number, so it is refused; "/dev/ttyUSB0" is not looked up here.
  const auto check = [](const std::string& text) -> std::string {
    if (text.empty()) return "--port names no port";
    if (looks_like_com_port(text) && !com_port_number(text)) {
      return "\"" + text + "\" is no COM port (COM1 to COM" + std::to_string(highest_com_port) +
             ")";
    }
    return "";
  };
  const char* description =
      "the serial port to use instead of the Site file's:\n"
      "a COM port (COM2, or 2; its device is RADIO_COM2's)\n"
      "or a device";
  if (several) {
    // CLI11 keeps a reference to the bound field, so `options` must outlive the parse.
    app.add_option("--port", options.ports,
                   std::string(description) +
                       "\n(given again with --repeat: a bench on each cable\nat once)")
        ->type_name("COMn|DEVICE")
        ->expected(1)
        ->allow_extra_args(false)  // one value each: a word after it is FILE
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(check);
  } else {
    app.add_option("--port", options.port, description)->type_name("COMn|DEVICE")->check(check);
  }
  app.add_flag("--list-ports", options.list_ports,
               "list the serial devices found, with the COM port\n"
               "each one is, and exit");
}

int list_ports(std::string_view program, const std::vector<FoundPort>& ports,
               const SettingLookup& lookup, std::ostream& out, std::ostream& err,
               const std::string& port_option) {
  const RunPort run = run_port(lookup, port_option);
  for (const auto& warning : run.warnings)
    err << program << ": warning: " << warning << '\n';
  if (ports.empty()) {
    err << program
        << ": no serial device found (a USB serial adapter shows once it is plugged in)\n";
  }
  bool marked = false;
  for (const auto& port : ports) {
    // The name first, as always, so that a script can take the first word.
    std::string line = found_port_line(port, lookup);
    // The device may be set under any of a port's names, so all aliases are compared; several
    // lines can be marked.
    if (std::find(port.aliases.begin(), port.aliases.end(), run.settings.device_path) !=
        port.aliases.end()) {
      line += "  <- the port a run uses (" + run.source + ")";
      marked = true;
    }
    out << line << '\n';
  }
  // Flushed before the notice below, so that the list comes first where both streams share a
  // terminal.
  out << std::flush;
  if (!marked) {
    err << program << ": the port a run uses, " << run.label << " (" << run.source
        << "), was not found\n";
  }
  err << std::flush;
  return 0;
}

std::string ignored_arguments_notice(std::string_view program,
                                     const std::vector<std::string>& ignored) {
  std::string notice = ignored_arguments_warning(program, ignored);
  for (const auto& argument : ignored) {
    // Only the first argument that names a port gets the hint: "com3" gives COM3, while "COM0" has
    // no number and is passed over.
    if (const auto number = com_port_number(argument)) {
      notice += " (to use COM" + std::to_string(*number) + ", name it with --port COM" +
                std::to_string(*number) + ")";
      break;
    }
  }
  return notice;
}

}  // namespace radioprog
