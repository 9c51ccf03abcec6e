/*
 * Carries one load from the file on disk to a compared read-back. run_load opens the job's record,
 * lets load_steps do the work, and then copies into the record what the Load object learnt,
 * whether the job went well or not. load_steps sets the order: the first step that does not return
 * ok stops those after it, except that a pending backup is still kept after a failed
 * identification read. The steps share their state through Load: stamp_date and identify change
 * the record in memory, write_stamp puts it on the disk, upload builds the image from it, and
 * check compares the radio with that image. So open_file has to come first, and upload before
 * check.
 */
#include "engine/load_job.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "codec/intent_check.hpp"
#include "codec/loadable_check.hpp"
#include "engine/stamp.hpp"
#include "files/file_identity.hpp"
#include "format/bands.hpp"
#include "format/hex_text.hpp"
#include "format/models.hpp"
#include "link/read_back.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// True only until write_stamp has written the file; the steps after that need other words, since
// the file has then changed.
std::string nothing_loaded(const std::string& path) {
  return path + " was not changed and nothing was loaded";
}

// "16-channel UHF 440 - 470", "2-channel band code 5"; "unknown" for what is not known.
std::string radio_kind_text(std::optional<int> channels, std::optional<std::uint8_t> band) {
  // A count is printed as it comes, even one no model has, so 0 gives "0-channel"; "unknown"
  // stands only for a missing count.
  std::string text = channels ? std::to_string(*channels) + "-channel" : std::string("unknown");
  if (!band) return text + " unknown-band";
  // A band can lack facts, or have facts without a name; both fall back to the bare number, as in
  // "band code 5".
  const auto facts = band_facts(*band);
  return text + " " +
         (facts && facts->name != nullptr ? std::string(facts->name)
                                          : "band code " + std::to_string(*band));
}

// The band code of the image's byte 1, less its bias; nothing below the bias.
std::optional<std::uint8_t> image_band_index(const RadioImage& image) {
  const int code = image.radio_wide().band_code();
  // Without this test, a byte below the bias would wrap round in the cast below and pass for a
  // large band code.
  if (code < band_code_bias) return std::nullopt;
  return static_cast<std::uint8_t>(code - band_code_bias);
}

// The copy of a read that did not check out, kept in the backup folder when no backup file is
// named; a read that checks out is kept later (keep_backup), once the radio's id is known.
ReadSave keep_suspect_in_folder(const RadioRead& read, const std::string& folder) {
  // A read that checks out matches none of the branches and returns this default, with nothing
  // written.
  ReadSave save;
  // Interruption is told apart first, before the branch for a failed link can claim it.
  if (read.link.status == LinkStatus::interrupted) {
    save.status = ReadSaveStatus::interrupted;
  } else if (!read.link.ok() && !read.downloaded) {
    // A link that failed after the download had arrived is not caught here; the next branch then
    // judges the image itself.
    save.status = ReadSaveStatus::no_download;
  } else if (!read.checks_out()) {
    // No identification is handed to this function, so the record gets an empty one and the file
    // name is built without any.
    const Personality personality = personality_from_image(read.image, RadioId{});
    const KeptCopy kept = keep_in_backup_folder(
        folder,
        backup_stem(std::chrono::system_clock::now(), std::nullopt, personality.model_index()),
        ".pers.suspect", personality.bytes().data(), personality.bytes().size());
    // The status is suspect even when the copy could not be written; `saved` tells that, so a
    // caller must look at both before it names the path.
    save.status = ReadSaveStatus::suspect;
    save.suspect_path = kept.path;
    save.saved = kept.result;
  }
  return save;
}

// The files of a load, which the trace may not be.
JobFiles load_files(const LoadRequest& request, bool read_first) {
  JobFiles files;
  files.files.push_back(request.path);
  if (!request.backup.empty()) {
    files.files.push_back(request.backup);
    // A backup read that does not check out is written under this name instead, so the trace must
    // keep off it too.
    files.files.push_back(suspect_file_path(request.backup));
  }
  // A load that does not read the radio first writes nothing to the folder, so the folder is left
  // out then.
  if (read_first) files.backup_folder = request.backup_folder.path;
  return files;
}

}  // namespace

// `retries` counts the repeats and not the first read: "1 of 2" announces the second of at most
// three reads.
std::string backup_retry_notice(int retry, int retries, const DownloadCheck& why) {
  return "the backup read did not check out (" + why.message + "); reading the radio again (" +
         std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

// Has the same signature as backup_retry_notice, because load_steps passes either one as a
// function pointer.
std::string read_back_retry_notice(int retry, int retries, const DownloadCheck& why) {
  return "the read-back did not check out (" + why.message + "); reading the radio again (" +
         std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

JobResult check_radio_fits(const RadioImage& held, const Personality& file,
                           const std::string& where, const std::string& path,
                           const std::string& kept) {
  // Goes by the channel count, which the image holds, and not by the file's model code; a count
  // that no model has gives no model here.
  const auto radio_model = model_with_channel_count(held.radio_wide().channel_count());
  const auto radio_band = image_band_index(held);
  const auto file_channels = model_channel_count(file.model_index());
  // All four values must be known and both pairs equal. A 16-channel radio of band 3 and a
  // 16-channel file of band 1 agree on 16 but not on the band, so the file is refused; an unknown
  // value on either side refuses it as well.
  if (radio_model && file_channels && radio_model->channel_count == *file_channels && radio_band &&
      *radio_band == file.band_index()) {
    return {};
  }
  // Taken straight from the image, not from the matched model, so that a radio with an odd count
  // can still be described.
  const std::optional<int> radio_channels = held.radio_wide().channel_count();
  return {
      JobStatus::not_loadable,
      "the radio on " + where + " is a " + radio_kind_text(radio_channels, radio_band) +
          " radio and " + path + " is for a " + radio_kind_text(file_channels, file.band_index()) +
          " radio; " + nothing_loaded(path) +
          (kept.empty() ? std::string() : " (the radio's programming is saved in " + kept + ")")};
}

// `state` has to say what the stop leaves in the file and in the radio, which differs from step to
// step, so each caller words its own.
JobResult Load::interrupted(const RadioConnection& radio, const std::string& during,
                            const std::string& state) const {
  return {JobStatus::interrupted, "while " + during + " on " + radio.where + "; " + state};
}

JobResult Load::open_file() {
  // A name that is not a regular file is never opened.
  if (const auto opened = file_.open(path_); !opened.ok()) {
    // A file of the wrong length could be read but is no record to load, so it ends as
    // not_loadable; a file that cannot be opened is a file_problem.
    return {opened.status == PersonalityUpdateStatus::wrong_length ? JobStatus::not_loadable
                                                                   : JobStatus::file_problem,
            opened.message};
  }
  // The later steps change this copy; the disk does not see it before write_stamp.
  personality_ = file_.record();
  if (const auto problems = check_loadable(personality_); !problems.empty()) {
    std::string message = path_ + " holds values the radio cannot take; nothing was sent:";
    // Every problem goes into the one message, each on its own line, so a single run shows them
    // all.
    for (const auto& problem : problems)
      message += "\n  " + problem;
    return {JobStatus::not_loadable, message};
  }
  return {};
}

JobResult Load::prepare_backups(const BackupFolder& folder, const std::string& backup) const {
  if (const auto ready = prepare_backup_folder(folder); !ready.ok()) {
    return {JobStatus::file_problem, "cannot keep a copy of what the radio holds: " +
                                         ready.message + "; " + nothing_loaded(path_)};
  }
  // The folder above is made ready even when a backup file is named, because the radio's
  // programming is kept there as well.
  if (!backup.empty()) return check_backup_name(backup);
  return {};
}

JobResult Load::check_backup_name(const std::string& backup) const {
  // Asked before the writability check, which says nothing about whether the two names lead to one
  // file.
  if (same_file(backup, path_)) {
    return {JobStatus::file_problem,
            "the backup " + backup + " is " + path_ +
                " itself; name another file for the backup; nothing was loaded"};
  }
  if (const auto check = can_write_output(backup); !check.ok()) {
    return {JobStatus::file_problem,
            "cannot write the backup " + backup + ": " + check.message + "; nothing was loaded"};
  }
  return {};
}

// Belongs after open_file, which replaces the record, and before write_stamp and upload, which
// both take the date from it.
void Load::stamp_date(const std::tm& local_date) {
  stamp_last_used(personality_, local_date);
}

JobResult Load::back_up(RadioConnection& radio, const std::string& backup,
                        const std::string& folder, const RetryNotice& on_retry) {
  const RadioRead read =
      read_radio(radio.line, radio.link, default_read_retries, on_retry, radio.progress);
  // The first exchange is no retry: 3 exchanges add 2. The test for zero keeps a read that made no
  // exchange from adding -1.
  retries_ += read.exchanges > 0 ? read.exchanges - 1 : 0;
  const bool named = !backup.empty();
  // Whether the backup exists is asked before the save, which may itself create it.
  const ReadTerms terms = backup_terms(path_, backup, radio.where,
                                       named && std::filesystem::exists(path_from_utf8(backup)));
  const ReadSave save =
      named ? save_radio_read(read, backup) : keep_suspect_in_folder(read, folder);
  // Remembered only when the copy was really written, so copy_kept() does not name a file that is
  // not there.
  if (save.status == ReadSaveStatus::suspect && save.saved.ok()) other_copy_ = save.suspect_path;
  if (named && save.status == ReadSaveStatus::saved) other_copy_ = backup;
  // Any result but ok leaves here before `held_` is set, so held_before() stays empty and no
  // backup becomes pending.
  if (auto saved = read_result(read, save, radio.where, terms, named && radio.cancel.cancelled());
      !saved.ok()) {
    return saved;
  }
  held_ = read.image;
  held_read_ = true;
  backup_pending_ = !folder.empty();
  // Asked first without a place for the copy, just to learn whether the file fits; a refusal is
  // worded again below, once it is known where the programming was saved.
  const JobResult fits = check_radio_fits(held_, personality_, radio.where, path_, "");
  if (fits.ok()) return fits;
  // Refused before the identification read: kept without the radio's id, unless the caller
  // read it.
  const JobResult kept = keep_backup(folder);
  // With both copies written the refusal reads "b.pers and" the copy in the folder; a copy that
  // failed is not named.
  std::string saved_in = named ? backup : std::string();
  if (!kept_backup_.empty()) saved_in += (saved_in.empty() ? "" : " and ") + kept_backup_;
  JobResult refusal = check_radio_fits(held_, personality_, radio.where, path_, saved_in);
  // The status stays not_loadable: the misfit ended the job, and the failed copy is only added to
  // the message.
  if (!kept.ok()) refusal.message += "; " + kept.message;
  return refusal;
}

JobResult Load::identify(RadioConnection& radio) {
  // Read into a local, so that a failed read leaves an identification given through know_radio_id
  // in place for keep_backup.
  RadioId id{};
  const LinkResult result = read_radio_id(radio.line, radio.link, id, radio.progress);
  if (result.status == LinkStatus::interrupted) {
    return interrupted(radio, "reading the radio's identification", nothing_loaded(path_));
  }
  if (!result.ok()) {
    return {JobStatus::radio_failed, link_failure_line(radio.where, result, nothing_loaded(path_))};
  }
  radio_id_ = id;
  stamp_software_id(personality_, id);
  return {};
}

JobResult Load::keep_backup(const std::string& folder) {
  if (!backup_pending_) return {};
  // Cleared before the copy is tried, so neither a failed copy nor one made for a refusal in
  // back_up is made a second time by load_steps.
  backup_pending_ = false;
  const Personality held = personality_from_image(held_, RadioId{});
  std::optional<SoftwareId> id;
  // The software id is the last two of the identification's four characters: "12AB" gives "AB".
  if (radio_id_) id = SoftwareId{(*radio_id_)[2], (*radio_id_)[3]};
  const KeptCopy kept = keep_in_backup_folder(
      folder, backup_stem(std::chrono::system_clock::now(), id, held.model_index()), ".pers",
      held.bytes().data(), held.bytes().size());
  if (!kept.result.ok()) {
    return {JobStatus::file_problem, "cannot keep the radio's programming in the backup folder: " +
                                         kept.result.message + "; " + nothing_loaded(path_)};
  }
  kept_backup_ = kept.path;
  return {};
}

JobResult Load::write_stamp(const RadioConnection& radio) {
  // Comes before anything is uploaded, so a failure here leaves the radio's programming as it was.
  if (const auto written = file_.write_back(personality_); !written.ok()) {
    // The file is no longer the one that was read and checked, so its new contents must go through
    // open_file again in another load.
    if (written.status == PersonalityUpdateStatus::changed) {
      return {JobStatus::file_problem,
              written.message + "; it was not stamped and nothing was loaded: load it again"};
    }
    // Does not say that the file is unchanged, since a write that failed may have got part of the
    // way.
    return {JobStatus::file_problem, written.message + "; nothing was loaded into the radio"};
  }
  // The last look at the cancel before the upload: the stamp is already on the disk, and the
  // message says so.
  if (radio.cancel.cancelled()) {
    return interrupted(radio, "stamping " + path_, path_ + " is stamped and nothing was loaded");
  }
  return {};
}

JobResult Load::upload(RadioConnection& radio) {
  const std::uint8_t model = personality_.model_index();
  image_ = build_radio_image(personality_);
  // The checksum goes in once the image is complete and before it is encoded; check() relies on
  // the image sent having a right one.
  store_image_checksum(image_, model);
  HexText text;
  hex_encode_image(image_, model, text);
  const LinkResult result = upload_image(radio.line, radio.link, text, model, radio.progress);
  // From here on the radio may hold part of the new image, so stopping and failing both tell the
  // user to load again.
  if (result.status == LinkStatus::interrupted) {
    return interrupted(radio, "loading the radio",
                       path_ + " is stamped; the radio may hold an incomplete load: load it again");
  }
  if (!result.ok()) {
    return {JobStatus::radio_failed,
            link_failure_line(radio.where, result,
                              "the radio may hold an incomplete load: load it again")};
  }
  return {};
}

JobResult Load::check(RadioConnection& radio, const RetryNotice& on_retry) {
  const RadioRead read = read_radio(radio.line, radio.link, default_read_retries, on_retry,
                                    radio.progress, LinkPhase::checking_load, true);
  // Added to the retries of the backup read: 2 exchanges there and 3 here make 1 + 2 = 3 in the
  // record.
  retries_ += read.exchanges > 0 ? read.exchanges - 1 : 0;
  const std::string unchecked = "the load was sent but could not be checked";
  if (read.link.status == LinkStatus::interrupted) {
    // An interrupted read-back is recorded as a failed link too, since no comparison was made.
    read_back_ = ReadBackStatus::link_failed;
    return interrupted(radio, "checking the load",
                       "the load was sent but not checked; " + path_ + " is stamped");
  }
  if (!read.link.ok()) {
    read_back_ = ReadBackStatus::link_failed;
    return {JobStatus::radio_failed, link_failure_line(radio.where, read.link, unchecked)};
  }
  // A bad read that the radio is not seen to hold may be the line's doing, so it ends as
  // radio_failed and not as load_differs.
  if (!read.check.ok() && !read.held_so()) {
    read_back_ = ReadBackStatus::suspect;
    return {JobStatus::radio_failed,
            radio.where + ": what the radio sent back did not check out in " +
                std::to_string(read.exchanges) + (read.exchanges == 1 ? " read (" : " reads (") +
                read.check.message + "); " + unchecked +
                " (check the programming cable, then load " + path_ + " again)"};
  }
  // It checks out, or the radio holds it so (the same image twice, only its checksum wrong: a
  // block stored wrongly), and then it cannot be what was sent, whose checksum is right.
  const ReadBackResult result = compare_read_back(image_, read.image, personality_.model_index());
  // Recorded before the verdict, because image_checked() hands out the sent image only when this
  // is `same`.
  read_back_ = result.status;
  difference_ = result.difference;
  if (result.status == ReadBackStatus::same) return {};
  return {JobStatus::load_differs,
          radio.where + ": " + result.message + "; load " + path_ + " again"};
}

namespace {

// Tells each value the radio would not use as the file says it, before the port is opened; with
// `strict`, the job ends here for them.
JobResult tell_findings(const LoadRequest& request, const Personality& personality,
                        const JobContext& context) {
  const auto findings = check_intent(personality);
  for (const auto& f : findings) {
    // Without a callback the findings are not shown, but they still count for a strict load.
    if (context.on_warning) context.on_warning(request.path + ": " + f.message);
  }
  if (findings.empty() || !request.strict) return {};
  return {JobStatus::not_loadable,
          request.path + " would not be loaded as it is written (" +
              std::to_string(findings.size()) + (findings.size() == 1 ? " warning" : " warnings") +
              " above); a strict load refuses it: nothing was loaded and the file was not "
              "changed"};
}

JobResult load_steps(const LoadRequest& request, const JobContext& context, Load& load,
                     JobRecord& record) {
  if (auto opened = load.open_file(); !opened.ok()) return opened;
  // Must be set before back_up, which names the copy by it when it refuses the radio.
  if (request.radio_id) load.know_radio_id(*request.radio_id);
  record.model_index = load.personality().model_index();
  record.band_index = load.personality().band_index();
  if (auto told = tell_findings(request, load.personality(), context); !told.ok()) return told;
  // A named backup can only come from a read, so it turns the reading on even when the request has
  // it off.
  const bool read_first = request.read_first || !request.backup.empty();
  if (read_first) {
    if (auto ready = load.prepare_backups(request.backup_folder, request.backup); !ready.ok()) {
      return ready;
    }
  }
  // Changes the record in memory alone, so a port that does not open leaves the file as it was.
  load.stamp_date(request.date ? *request.date : local_calendar_time(std::time(nullptr)));

  SitePort port = request.open_port(context.cancel, load_files(request, read_first));
  // Copied before the port is known to be open, so that the record of a failed job names the port
  // too.
  record.port = port.label;
  record.port_number = port.number;
  record.device = port.device;
  for (const auto& warning : port.warnings) {
    if (context.on_warning) context.on_warning(warning);
  }
  if (!port.line) {
    if (port.failure == JobStatus::file_problem) {
      return {port.failure, port.message + "; " + nothing_loaded(request.path)};
    }
    return {port.failure, port.message};
  }
  // Named so that it lives until this function returns; an unnamed temporary would be gone at the
  // end of the line.
  const TraceProblemWarning trace_warning(*port.line, context);

  // Makes a retry callback from either wording. `words` is captured by value, because this call
  // has ended by the time the callback runs.
  const auto notice = [&](std::string (*words)(int, int, const DownloadCheck&)) {
    return [&context, words](int retry, int retries, const DownloadCheck& why) {
      if (context.on_notice) context.on_notice(words(retry, retries, why));
    };
  };
  // One link state serves all the steps, so they share a single wake-up of the radio.
  LinkState link;
  RadioConnection radio{*port.line, link, port.label, context.cancel, context.progress};
  // Starts as ok, so a load that skips the backup read goes straight on to identify.
  JobResult result;
  if (read_first) {
    result = load.back_up(radio, request.backup, request.backup_folder.path,
                          notice(backup_retry_notice));
  }
  if (result.ok()) result = load.identify(radio);
  // The copy's own failure becomes the result only when identify went well, and it then stops the
  // load before the file is stamped.
  if (load.backup_pending()) {
    // Kept whatever became of the identification read, with the radio's id once it is known.
    if (auto kept = load.keep_backup(request.backup_folder.path); result.ok()) result = kept;
  }
  if (result.ok()) result = load.write_stamp(radio);
  if (result.ok()) {
    // Set before the upload and not after it, since even a failed upload may have changed the
    // radio.
    record.upload_started = true;
    result = load.upload(radio);
  }
  if (result.ok() && request.verify) result = load.check(radio, notice(read_back_retry_notice));
  if (!result.ok()) return result;
  std::string done = "Loaded " + request.path + " into the radio on " + port.label +
                     (request.verify ? " and checked it." : ".");
  if (!load.kept_backup().empty()) {
    done += " What the radio held before is kept in " + load.kept_backup() + ".";
  }
  return {JobStatus::ok, done};
}

}  // namespace

JobResult run_load(const LoadRequest& request, const JobContext& context) {
  JobRecord record;
  record.kind = JobKind::load;
  record.file = request.path;
  record.bench_radio = request.bench_radio;
  Load load(request.path);
  record.result = start_job(context, record);
  if (record.result.ok()) record.result = load_steps(request, context, load, record);
  // `load` outlives load_steps, so what was learnt up to a failure still reaches the record.
  record.backup = load.copy_kept();
  record.radio_id = load.radio_id();
  record.retries = load.retries();
  record.read_back = load.read_back();
  record.difference = load.read_back_difference();
  record.image_before = load.held_before();
  record.image_held = load.image_checked();
  record.exit_code = job_exit_code(record.result.status, context.cancel.signal_number());
  // Told of each job that gets here, including one that start_job turned down.
  if (context.observer) context.observer->job_ended(record);
  return record.result;
}

}  // namespace radioprog
