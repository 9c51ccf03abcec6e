/*
 * Finds the serial port a job should use, opens it and explains the choice in words. run_port
 * settles the settings and where they came from without opening anything; open_site_port builds on
 * it, refuses a trace file that clashes with the job's files, and only then opens the line.
 * site_port_opener packs the lookup and the option into a callable, so a job can open its port
 * later, when it knows its files.
 */
#include "engine/site_port.hpp"

#include <filesystem>
#include <utility>

#include "files/file_identity.hpp"
#include "files/site_file.hpp"
#include "line/serial_port.hpp"
#include "system/com_port_name.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// The ways to name the port, for a port that is not there.
std::string ways_to_choose(std::uint16_t port_number, const std::string& site_file) {
  // Port number 0 stands for a device named on its own, so the hint shows the general
  // RADIO_COM<n>; port 2 gives RADIO_COM2.
  const std::string variable =
      port_number == 0 ? "RADIO_COM<n>" : "RADIO_COM" + std::to_string(port_number);
  return "name the port with --port COMn or --port DEVICE (--list-ports lists the serial "
         "devices), with " +
         variable + "=DEVICE, or in the Site file " + site_file;
}

}  // namespace

std::optional<std::string> trace_clash(const std::string& trace, const JobFiles& files) {
  if (trace.empty()) return std::nullopt;
  for (const auto& file : files.files) {
    if (same_file(trace, file)) {
      return "the trace file " + trace + " (RADIO_TRACE) is " + file +
             ", a file of this run, which the trace would spoil; name another file for the trace";
    }
  }
  if (!files.backup_folder.empty()) {
    const std::string folder = path_to_utf8(path_from_utf8(trace).parent_path());
    // A bare name such as "trace.txt" has an empty parent path, which means the current folder, so
    // "." is compared instead.
    if (same_file(folder.empty() ? std::string(".") : folder, files.backup_folder)) {
      return "the trace file " + trace + " (RADIO_TRACE) is in the backup folder " +
             files.backup_folder +
             ", which holds the copies runs keep and nothing else; name "
             "another file for the trace";
    }
  }
  return std::nullopt;
}

RunPort run_port(const SettingLookup& lookup, const std::string& port_option) {
  RunPort run;
  // Stays empty when the option names a device directly; the note on where the device came from is
  // then left out, as no RADIO_COM variable was involved.
  std::string com;
  if (port_option.empty()) {
    const SitePortSetting site = site_port_from_settings(lookup);
    if (!site.warning.empty()) run.warnings.push_back(site.warning);
    run.settings = serial_port_settings(site.port_number, lookup);
    std::error_code error;
    com = "COM" + std::to_string(site.port_number);
    // Only the wording depends on this test; the port number is already settled. A lookup that
    // fails reads as no Site file.
    run.source = std::filesystem::exists(site.site_file, error)
                     ? com + " of the Site file " + path_to_utf8(site.site_file)
                     : com + ", as there is no Site file " + path_to_utf8(site.site_file);
  } else if (const auto number = com_port_number(port_option)) {
    run.settings = serial_port_settings(*number, lookup);
    com = "COM" + std::to_string(*number);
    run.source = "--port " + port_option;
  } else {
    run.settings = serial_device_settings(port_option, lookup);
    run.source = "--port " + port_option;
  }
  if (!com.empty()) {
    const char* device = lookup(("RADIO_" + com).c_str());
    // A variable that is set but empty counts as unset, so the text then names the default device.
    run.source += device != nullptr && *device != '\0' ? "; its device from RADIO_" + com
                                                       : "; its device the default for " + com;
  }
  run.label = port_label(run.settings.port_number, run.settings.device_path);
  return run;
}

SitePort open_site_port(const SettingLookup& lookup, const CancelToken& cancel,
                        const std::string& port_option, const JobFiles& files) {
  SitePort port;
  const std::string site_file = site_file_path(drive_root_from_environment(lookup)).string();
  RunPort run = run_port(lookup, port_option);
  // Moved before the trace check, so the Site file's warnings reach the user even when the port is
  // refused. Only the warnings leave `run`; `settings` below still refers into it.
  port.warnings = std::move(run.warnings);
  const SerialPortSettings& settings = run.settings;
  // This has to come before the port is opened, so that nothing is traced into a file the job
  // reads or writes.
  if (const auto clash = trace_clash(settings.trace_path, files)) {
    port.label = port_label(settings.port_number, settings.device_path);
    if (settings.port_number != 0) port.number = settings.port_number;
    port.device = settings.device_path;
    port.message = *clash;
    port.failure = JobStatus::file_problem;
    return port;
  }
  SerialOpenResult opened = open_serial_port(settings, cancel);
  port.warnings.insert(port.warnings.end(), opened.warnings.begin(), opened.warnings.end());
  port.line = std::move(opened.line);
  port.message = opened.message;
  // A device that is missing or not serial calls for another choice of port, so the ways to name
  // one are added. Other outcomes add the opener's own advice, if there is any. `failure` keeps
  // its default, radio_failed.
  switch (opened.failure) {
    case SerialOpenFailure::no_such_device:
    case SerialOpenFailure::not_serial:
      port.message += "; " + ways_to_choose(settings.port_number, site_file);
      break;
    default:
      if (!opened.advice.empty()) port.message += "; " + opened.advice;
      break;
  }
  port.label = port_label(settings.port_number, settings.device_path);
  // A device named on its own has no COM port number.
  if (settings.port_number != 0) port.number = settings.port_number;
  port.device = settings.device_path;
  return port;
}

PortOpener site_port_opener(SettingLookup lookup, std::string port_option) {
  // The closure owns its copies, so it can outlive the caller's arguments. The settings are looked
  // up at each call, not when the opener is made.
  return [lookup = std::move(lookup), port_option = std::move(port_option)](
             const CancelToken& cancel, const JobFiles& files) {
    return open_site_port(lookup, cancel, port_option, files);
  };
}

std::string port_environment_help() {
  const std::string indent(20, ' ');
  const std::string site_file =
      std::filesystem::path(site_file_relative_path).make_preferred().string();
  std::string root_line = indent + "Site file " + site_file +
                          ", which names the COM port as the text\n" + indent +
                          "COM2 or 2, or in byte 8 of its 12 bytes; without one, COM1";
  const std::string root_default = "(default " + default_drive_root_text() + ")";
  // Within 80 columns: the default goes on a line of its own when it does not fit.
  const std::size_t last_line = root_line.size() - root_line.rfind('\n') - 1;
  // With the text above, the last line is 20 + 58 = 78 characters. A default of "/" makes
  // "(default /)", 11 more and a space, which is 90, so it goes on its own line.
  root_line +=
      last_line + 1 + root_default.size() <= 80 ? " " + root_default : "\n" + indent + root_default;
  return "  RADIO_COM<n>      the device of COM port n (default " + default_serial_device_text() +
         ")\n"
         "  RADIO_DRIVE_ROOT  the folder that stands for the root of the drive of the\n" +
         root_line +
         "\n"
         "  RADIO_TRACE       a file to which every byte on the line is appended (none of\n"
         "                    the run's own files, nor one in the backup folder)\n";
}

}  // namespace radioprog
