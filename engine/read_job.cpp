#include "engine/read_job.hpp"

#include <filesystem>

#include "codec/image_decoder.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

JobResult check_output_file(const std::string& path) {
  if (const auto check = can_write_output(path); !check.ok()) {
    return {JobStatus::file_problem,
            "cannot write " + read_terms(path, "", false).target + ": " + check.message};
  }
  return {};
}

std::string read_retry_notice(int retry, int retries, const DownloadCheck& why) {
  return "what the radio sent did not check out (" + why.message + "); reading it again (" +
         std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

JobResult save_read(const RadioRead& read, const std::string& path, const std::string& where,
                    const CancelToken& cancel) {
  const ReadTerms terms = read_terms(path, where, std::filesystem::exists(path_from_utf8(path)));
  const ReadSave save = save_radio_read(read, path);
  return read_result(read, save, where, terms, cancel.cancelled());
}

namespace {

JobResult read_steps(const ReadRequest& request, const JobContext& context, JobRecord& record) {
  if (const auto writable = check_output_file(request.path); !writable.ok()) return writable;

  SitePort port = request.open_port(context.cancel);
  record.port = port.label;
  record.port_number = port.number;
  record.device = port.device;
  for (const auto& warning : port.warnings) {
    if (context.on_warning) context.on_warning(warning);
  }
  if (!port.line) return {JobStatus::radio_failed, port.message};

  LinkState link;
  const RadioRead read = read_radio(
      *port.line, link, request.retries,
      [&](int retry, int retries, const DownloadCheck& why) {
        if (context.on_notice) context.on_notice(read_retry_notice(retry, retries, why));
      },
      context.progress);
  record.retries = read.exchanges > 0 ? read.exchanges - 1 : 0;
  if (read.downloaded) {
    const Personality held = personality_from_image(read.image, RadioId{});
    record.model_index = held.model_index();
    record.band_index = held.band_index();
  }
  if (auto saved = save_read(read, request.path, port.label, context.cancel); !saved.ok()) {
    return saved;
  }
  return {JobStatus::ok, "Read the radio on " + port.label + " into " + request.path + "."};
}

}  // namespace

JobResult run_read(const ReadRequest& request, const JobContext& context) {
  JobRecord record;
  record.kind = JobKind::read;
  record.file = request.path;
  if (context.observer) context.observer->job_started(record);
  record.result = read_steps(request, context, record);
  record.exit_code = job_exit_code(record.result.status, context.cancel.signal_number());
  if (context.observer) context.observer->job_ended(record);
  return record.result;
}

}  // namespace radioprog
