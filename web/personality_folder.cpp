/*
 * Reads, writes, renames and retires fixed-size radio records in one folder, addressed by plain
 * file name. A name first becomes a path in path_of, which refuses one that would lead out of the
 * folder, and open then reads the record and derives a version from its bytes. A caller hands that
 * version back with a later change, and the change is refused when the bytes on disk no longer
 * give it. save, rename and move_to_backup hold save_mutex_ from this check to their last write;
 * open, open_as and list take no lock, so the first two can be called while it is held.
 */
#include "web/personality_folder.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "files/backup_folder.hpp"
#include "files/personality_file.hpp"
#include "format/models.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace fs = std::filesystem;

namespace {

// Inside `root`: the path, made lexically relative to it, neither is it nor climbs out.
bool inside(const fs::path& path, const fs::path& root) {
  // Works on the text of the paths alone, so both must have their links resolved beforehand. It
  // compares whole components: with root /srv/p, /srv/px/a becomes ../px/a and is refused, though
  // the strings share a prefix. The result is empty when no relative path exists, as between two
  // Windows drives.
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Where the name `path` ends once each link on the way is followed (a relative target from the
// link's own folder), also when the last target does not exist yet; nothing for a link that
// cannot be read or for a chain of links that does not end (a loop).
std::optional<fs::path> where_links_end(fs::path path) {
  // A chain of 40 links still resolves: the 41st pass sees the name at its end. A loop uses up the
  // passes and gives nothing.
  constexpr int most_links = 40;
  for (int followed = 0; followed <= most_links; ++followed) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    // A missing name may set ec as well, yet it is a valid end of the chain, so only other errors
    // stop here.
    if (ec && status.type() != fs::file_type::not_found) return std::nullopt;
    if (!fs::is_symlink(status)) {
      // Not a link (or nothing there yet): its folders resolved, the rest as written.
      fs::path end = fs::weakly_canonical(path, ec);
      if (ec) return std::nullopt;
      return end;
    }
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    // Joined without normalising, so the target may still hold ".." parts; weakly_canonical
    // settles them once the chain ends.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::nullopt;
}

// Channels count from 1, and one is in use when either of its frequencies is not zero, so a
// receive-only channel counts. A model index without a known channel count gives 0.
int channels_in_use(const Personality& p) {
  const auto count = model_channel_count(p.model_index());
  int used = 0;
  for (int j = 1; j <= count.value_or(0); ++j) {
    const auto c = p.channel(j);
    if (c.tx_freq() != 0.0 || c.rx_freq() != 0.0) ++used;
  }
  return used;
}

}  // namespace

// The limit of 200 is in bytes, not characters. Refusing a leading dot also rules out "." and
// "..", and refusing both slashes and the colon keeps the name a single path component on Windows
// too.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  if (name.back() == ' ' || name.back() == '.') return false;  // Windows drops them
  for (const char c : name) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
    // characters; the cast lets them through.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64 by
// design.
std::string bytes_version(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ull;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, lowest four bits first, so leading zeros stay and the text always has 16
  // digits: a hash of 0x2a would end in "2a" after fourteen zeros.
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = digits[hash & 15];
    hash >>= 4;
  }
  return text;
}

// Depends on the content only. A file rewritten with the same bytes keeps its version, whatever
// its name or time.
std::string personality_version(const Personality& p) {
  return bytes_version(p.bytes().data(), p.bytes().size());
}

PersonalityFolder::PersonalityFolder(const fs::path& root) {
  std::error_code ec;
  // Resolved once here because path_of compares link targets, themselves resolved, with root_; if
  // the folder were reached through a link, targets inside it would otherwise seem to lie outside.
  root_ = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) root_ = fs::absolute(root);
}

// An ok result says only that the name may be used, not that a file is there. For a link, path
// stays the link itself and not its target.
FolderResult PersonalityFolder::path_of(std::string_view name, fs::path& path) const {
  if (!plain_file_name(name)) {
    return {FolderStatus::bad_name, "\"" + std::string(name) +
                                        "\" is not a plain file name of the folder (no folders, "
                                        "no leading dot, none of / \\ : * ? \" < > |)"};
  }
  path = root_ / path_from_utf8(std::string(name));
  std::error_code ec;
  const auto link = fs::symlink_status(path, ec);
  // Only a link needs the check: a plain name joined to root_ cannot leave it otherwise.
  if (!ec && fs::is_symlink(link)) {
    // A link whose target is missing is followed too: a save through it would make the target.
    const auto target = where_links_end(path);
    if (!target || !inside(*target, root_)) {
      return {FolderStatus::bad_name,
              "\"" + std::string(name) + "\" is a link that leads out of the folder"};
    }
  }
  return {};
}

// Entries that are no readable record are passed over without a message, and an error while
// walking the folder ends the list with what was found so far.
std::vector<PersonalitySummary> PersonalityFolder::list() const {
  std::vector<PersonalitySummary> out;
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    fs::path path;
    if (!path_of(name, path).ok()) continue;
    std::error_code status_ec;
    // Checks the size before opening, so that large unrelated files are not read.
    if (!fs::is_regular_file(path, status_ec) ||
        fs::file_size(path, status_ec) != personality_size || status_ec) {
      continue;
    }
    const OpenedPersonality opened = open(name);
    if (!opened.result.ok()) continue;
    const Personality& p = opened.personality;
    out.push_back({name, p.model_index(), p.band_index(), channels_in_use(p),
                   std::string(p.last_used()), std::string(p.software_id()), opened.version});
  }
  // The directory's own order is unspecified. Names compare by bytes, so "Z" comes before "a".
  std::sort(out.begin(), out.end(), [](const PersonalitySummary& a, const PersonalitySummary& b) {
    return a.name < b.name;
  });
  return out;
}

// The personality and version are filled only when result is ok, so callers must check that first.
OpenedPersonality PersonalityFolder::open(std::string_view name) const {
  OpenedPersonality opened;
  fs::path path;
  opened.result = path_of(name, path);
  if (!opened.result.ok()) return opened;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    opened.result = {FolderStatus::not_found, "there is no file \"" + std::string(name) + "\""};
    return opened;
  }
  if (!fs::is_regular_file(path, ec)) {
    opened.result = {FolderStatus::not_personality,
                     "\"" + std::string(name) + "\" is not a regular file"};
    return opened;
  }
  const PersonalityFileRead read = read_personality_file(path_to_utf8(path));
  if (read.status == PersonalityFileRead::Status::cannot_open) {
    opened.result = {FolderStatus::not_personality,
                     "\"" + std::string(name) + "\" cannot be read: " + read.message};
    return opened;
  }
  if (read.status == PersonalityFileRead::Status::wrong_length) {
    opened.result = {FolderStatus::not_personality,
                     "\"" + std::string(name) + "\" is " + std::to_string(read.length) +
                         " bytes long; a Personality file is 3218 bytes long"};
    return opened;
  }
  opened.personality = read.record;
  // Taken from the record just read rather than a second read, so version and content belong
  // together.
  opened.version = personality_version(read.record);
  return opened;
}

// An empty expected_version means a new file, which must not exist yet; any other means replacing
// the file that still has that version. new_version may be null and is set only on success.
FolderResult PersonalityFolder::save(std::string_view name, const Personality& p,
                                     std::string_view expected_version, std::string* new_version) {
  const std::lock_guard lock(save_mutex_);
  fs::path path;
  if (auto named = path_of(name, path); !named.ok()) return named;
  std::error_code ec;
  // Looks at the name itself without following it, so a link whose target is missing counts as
  // present and is not written through as a new file.
  const bool present = fs::exists(fs::symlink_status(path, ec));
  if (expected_version.empty()) {
    if (present) return {FolderStatus::exists, "\"" + std::string(name) + "\" already exists"};
  } else {
    if (!present) {
      return {FolderStatus::changed,
              "\"" + std::string(name) + "\" was removed since it was opened"};
    }
    const OpenedPersonality current = open(name);
    // A file that can no longer be read as a record counts as changed too, so it is not
    // overwritten.
    if (!current.result.ok() || current.version != expected_version) {
      return {FolderStatus::changed, "\"" + std::string(name) +
                                         "\" was changed on disk since it was opened; reload "
                                         "it or save under another name"};
    }
  }
  const OutputResult saved = save_personality_file(path_to_utf8(path), p);
  if (!saved.ok()) return {FolderStatus::cannot_write, saved.message};
  if (new_version) *new_version = personality_version(p);
  return {};
}

// Here an empty expected_version accepts whatever is on disk, unlike in save.
OpenedPersonality PersonalityFolder::open_as(std::string_view name,
                                             std::string_view expected_version) const {
  OpenedPersonality opened = open(name);
  if (opened.result.ok() && !expected_version.empty() && opened.version != expected_version) {
    opened.result = {FolderStatus::changed, "\"" + std::string(name) +
                                                "\" was changed on disk since it was opened; "
                                                "reload it first"};
  }
  return opened;
}

FolderResult PersonalityFolder::remove_file(std::string_view name, const fs::path& path) const {
  std::error_code ec;
  // fs::remove returns false without an error when nothing was there, hence a message that may
  // lack a reason. A link is removed itself; its target stays.
  if (!fs::remove(path, ec) || ec) {
    return {FolderStatus::cannot_write, "\"" + std::string(name) + "\" cannot be removed" +
                                            (ec ? ": " + ec.message() : std::string())};
  }
  return {};
}

// Writes the bytes just checked under the new name, then removes the old one. If the removal
// fails, both names remain and the content is not lost. Renaming a file to its own name gives
// exists.
FolderResult PersonalityFolder::rename(std::string_view from, std::string_view to,
                                       std::string_view expected_version) {
  const std::lock_guard lock(save_mutex_);
  fs::path from_path;
  fs::path to_path;
  if (auto named = path_of(from, from_path); !named.ok()) return named;
  if (auto named = path_of(to, to_path); !named.ok()) return named;
  const OpenedPersonality opened = open_as(from, expected_version);
  if (!opened.result.ok()) return opened.result;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to_path, ec)))
    return {FolderStatus::exists, "\"" + std::string(to) + "\" already exists"};
  const auto& bytes = opened.personality.bytes();
  // Reports a target that appeared after the check above, which the next line turns into the same
  // answer.
  const OutputResult saved = save_new_file(path_to_utf8(to_path), bytes.data(), bytes.size());
  if (saved.status == OutputStatus::target_exists)
    return {FolderStatus::exists, "\"" + std::string(to) + "\" already exists"};
  if (!saved.ok()) return {FolderStatus::cannot_write, saved.message};
  return remove_file(from, from_path);
}

// The copy must be in the backup folder before the original goes; a failure up to then leaves the
// file where it was.
FolderResult PersonalityFolder::move_to_backup(std::string_view name,
                                               std::string_view expected_version,
                                               const std::string& backup_folder,
                                               std::string* kept) {
  const std::lock_guard lock(save_mutex_);
  fs::path path;
  if (auto named = path_of(name, path); !named.ok()) return named;
  const OpenedPersonality opened = open_as(name, expected_version);
  if (!opened.result.ok()) return opened.result;
  if (backup_folder.empty())
    return {FolderStatus::cannot_write, "there is no backup folder to move it into"};
  // Cuts the ending because it is passed separately below: "fire.pers" has 9 characters, the first
  // 4 are kept, and the stem ends in "-deleted-fire".
  const std::string stem =
      backup_time_text(std::chrono::system_clock::now()) + "-deleted-" +
      std::string(name.substr(0, name.size() - (name.ends_with(".pers") ? 5 : 0)));
  const auto& bytes = opened.personality.bytes();
  const KeptCopy copy =
      keep_in_backup_folder(backup_folder, stem, ".pers", bytes.data(), bytes.size());
  if (!copy.result.ok()) {
    return {FolderStatus::cannot_write, "\"" + std::string(name) +
                                            "\" stays: it cannot be kept in the backup folder (" +
                                            copy.result.message + ")"};
  }
  // Set before the removal, so the caller learns where the copy is even when the original cannot
  // be removed.
  if (kept) *kept = copy.path;
  return remove_file(name, path);
}

// With "fire" and "copy" it tries fire-copy.pers, then fire-copy-2.pers, up to fire-copy-999.pers.
// The name is not reserved; save with an empty expected_version still checks that it is free.
std::string PersonalityFolder::free_name(std::string_view stem, std::string_view suffix) const {
  const std::string base = std::string(stem) + "-" + std::string(suffix);
  for (int n = 1; n < 1000; ++n) {
    const std::string name = base + (n > 1 ? "-" + std::to_string(n) : "") + ".pers";
    fs::path path;
    std::error_code ec;
    if (path_of(name, path).ok() && !fs::exists(fs::symlink_status(path, ec))) return name;
  }
  // Reached when all 999 names are taken or refused, for instance for a stem that is too long, so
  // this name may be unusable and the later save reports it.
  return base + ".pers";
}

}  // namespace radioprog
