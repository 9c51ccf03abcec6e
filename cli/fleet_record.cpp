/*
 * Turns a Personality into the bytes a radio would hold, digests them, and tells how a held image
 * departs from a logged load. Plans and images are made in the same order: build the image, store
 * its checksum, then digest or return it. drift_text compares digests first and rebuilds the
 * loaded image from its file only when they differ. No state is kept between calls.
 */
#include "cli/fleet_record.hpp"

#include <algorithm>
#include <span>

#include "codec/image_builder.hpp"
#include "files/personality_file.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "shoplog/sha256.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// The channel blocks (1 to the model's count) that differ, and whether anything else does.
struct ImageDrift {
  int channels = 0;
  bool other = false;
};

// Both images must be of the given model, whose geometry sets the range and the blocks compared. A
// model without a channel count gets 0 blocks, so a difference in its channels counts as `other`.
ImageDrift compare_images(const RadioImage& a, const RadioImage& b, std::uint8_t model_index) {
  ImageDrift drift;
  const ImageGeometry geometry = image_geometry_for_model(model_index);
  const std::size_t size = geometry.size;
  const int count = model_channel_count(model_index).value_or(0);
  // The checksum follows whatever differs: it is no setting of its own.
  std::vector<bool> in_channel(size, false);
  for (std::size_t i = geometry.checksum_last + 1; i <= geometry.checksum_last + 2 && i < size; ++i)
    in_channel[i] = true;
  for (int j = 1; j <= count; ++j) {
    const std::size_t at = channel_block_offset(j);
    bool differs = false;
    for (std::size_t i = at; i < at + channel_block_size && i < size; ++i) {
      in_channel[i] = true;
      differs = differs || a.byte(i) != b.byte(i);
    }
    // A block counts once, however many of its bytes differ.
    if (differs) ++drift.channels;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (!in_channel[i] && a.byte(i) != b.byte(i)) drift.other = true;
  }
  return drift;
}

}  // namespace

std::string log_model_text(std::uint8_t model_index) {
  std::string text = model_name(model_index);
  // For a name of spaces alone the search gives npos, and erase then empties the text.
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

std::string log_band_text(std::uint8_t band_index) {
  return band_name(band_index);
}

std::optional<FilePlan> plan_of_file(const std::string& path) {
  const PersonalityFileRead file = read_personality_file(path);
  if (!file.ok()) return std::nullopt;
  return plan_of_personality(file.record);
}

FilePlan plan_of_personality(const Personality& personality) {
  RadioImage image = build_radio_image(personality);
  store_image_checksum(image, personality.model_index());
  return FilePlan{image_sha256(image, personality.model_index()),
                  log_model_text(personality.model_index()),
                  log_band_text(personality.band_index())};
}

std::string image_sha256(const RadioImage& image, std::uint8_t model_index) {
  const std::size_t size = image_geometry_for_model(model_index).size;
  // The buffer must hold at least `size` bytes; bytes past the model's size stay out of the
  // digest.
  return digest_hex(sha256(std::span<const std::uint8_t>(image.bytes().data(), size)));
}

std::optional<RadioImage> image_of_file(const std::string& path) {
  const PersonalityFileRead file = read_personality_file(path);
  if (!file.ok()) return std::nullopt;
  RadioImage image = build_radio_image(file.record);
  store_image_checksum(image, file.record.model_index());
  return image;
}

std::string drift_text(JobStore& store, const std::string& radio_id, const RadioImage& held,
                       std::uint8_t model_index) {
  if (radio_id.empty()) return {};
  std::vector<LoggedJob> jobs;
  if (!store.list_jobs({.radio_id = radio_id, .result = "ok"}, jobs).ok()) return {};
  const auto load = std::find_if(jobs.begin(), jobs.end(), [](const LoggedJob& job) {
    // `end` is tested before it is read, as a job may have none. The first match wins, so "last"
    // load rests on list_jobs giving the newest first.
    return job.end && job.end->read_back == "same" && !job.end->image_sha256.empty();
  });
  if (load == jobs.end()) return {};
  if (load->end->image_sha256 == image_sha256(held, model_index)) return {};
  std::string text =
      "holds something else than its load of " + load->end->finished_at.substr(0, 10);
  // What differs, when the file of that load is still as it was loaded.
  const auto now = file_sha256_hex(path_from_utf8(load->start.file_path));
  if (!now || !load->end->file_sha256_after || *now != *load->end->file_sha256_after) return text;
  const auto loaded = image_of_file(load->start.file_path);
  // An unchanged file must also still build the image that was logged; otherwise the counts would
  // describe a different load.
  if (!loaded || image_sha256(*loaded, model_index) != load->end->image_sha256) return text;
  const ImageDrift drift = compare_images(*loaded, held, model_index);
  // When only the checksum bytes differ, neither branch is taken and the text ends without
  // details.
  if (drift.channels > 0) {
    text += ": " + std::to_string(drift.channels) +
            (drift.channels == 1 ? " channel differs" : " channels differ");
    if (drift.other) text += ", and its radio-wide settings";
  } else if (drift.other) {
    text += ": its radio-wide settings differ";
  }
  return text;
}

}  // namespace radioprog
