/*
 * Works out where a download is saved and under what name. safe_file_name cleans the suggested
 * name; create_unique_file then tries names from numbered_file_name until one can be created. For
 * the folder, choose_download_folder decides from text alone, while download_folder gathers that
 * text from the environment and the disk and checks the result. create_unique_file joins its name
 * to the folder unchecked, so a name from outside has to pass through safe_file_name first.
 */
#include "download_name.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <glib.h>

#include "user_folders.h"
#include "utf8.h"

namespace morv {
namespace {

// Longer tails after a dot are not an extension worth keeping whole.
constexpr std::size_t kMaxExtensionBytes = 16;

// Where the extension starts: at the first dot ("archive.tar.gz" keeps
// ".tar.gz"), or at the last one when that is too long to be an extension;
// the end of the name when neither fits.
std::size_t extension_start(std::string_view name) {
  // The search starts at 1 so that a leading dot does not turn the whole name into an extension.
  const std::size_t first = name.find('.', 1);
  if (first == std::string_view::npos) return name.size();
  if (name.size() - first <= kMaxExtensionBytes) return first;
  // In "v1.a rather long title.pdf" the tail after the first dot is over the limit, so only ".pdf"
  // counts as the extension.
  const std::size_t last = name.rfind('.');
  if (last > 0 && name.size() - last <= kMaxExtensionBytes) return last;
  return name.size();
}

// The first `max_bytes` bytes of `text` or fewer, ending between two characters.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. While it continues a character, the cut would split that
  // character, so it moves back: "aé" cut at 2 bytes gives "a".
  std::size_t end = max_bytes;
  while (end > 0 && continues_character(text[end])) --end;
  return text.substr(0, end);
}

// The start offsets of the characters of valid UTF-8 `text`.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!continues_character(text[i])) starts.push_back(i);
  }
  return starts;
}

// `path` without empty and "." parts, ".." taken back: two spellings of one
// absolute path compare equal.
std::string normalized(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root has nothing to take back and is ignored, as the file system does.
      // "/home/./a/../b/" gives "/home/b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string joined;
  for (auto part : parts) (joined += '/') += part;
  // The result starts with a slash even for a relative path, so a caller that cares has to test
  // for an absolute path before calling.
  return joined.empty() ? "/" : joined;
}

// The value of a line `XDG_DOWNLOAD_DIR="..."` as the shell reads it, with
// $HOME put in; nullopt for any other line.
std::optional<std::string> download_dir_assignment(std::string_view line, std::string_view home) {
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  // A commented-out line fails here, since its first non-blank character is "#".
  if (!line.starts_with(kKey)) return std::nullopt;
  line.remove_prefix(kKey.size());
  skip_blanks();
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      // A backslash makes the next character literal, so an escaped quote does not end the value.
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  // Without a closing quote the line is no assignment, and an earlier valid one stays in force.
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  // The name must end after "$HOME" or be followed by a slash: "$HOME/Files" is expanded,
  // "$HOMEDIR" is left alone.
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    value = std::string(home) + value.substr(kHome.size());
  }
  return value;
}

// Compares device and inode after following links, so it also sees through a symbolic link. A path
// that cannot be examined counts as different.
bool same_file(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  // Backslashes count as separators too, so "C:\docs\a.pdf" leaves "a.pdf".
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : to_valid_utf8(suggested)) {
    // The cast matters where char is signed: the bytes of non-ASCII characters would be negative
    // and be dropped as control characters.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  // All leading dots and spaces go together, so "." and ".." end up empty and become "download".
  const auto start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? std::string("download") : name;
}

std::string numbered_file_name(std::string_view name, long n, std::size_t max_bytes) {
  std::string_view stem = name.substr(0, extension_start(name));
  std::string_view extension = name.substr(stem.size());
  const std::string number = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  // When number and extension would leave no byte for the stem, the extension is given up.
  if (number.size() + extension.size() >= max_bytes) extension = {};
  // With a limit of 12, "report-final.pdf" and n = 1 leave 12 - 4 - 4 = 4 bytes for the stem,
  // which gives "repo (1).pdf".
  const std::size_t room =
      max_bytes > number.size() + extension.size() ? max_bytes - number.size() - extension.size() : 0;
  if (stem.size() > room) {
    stem = cut_utf8(stem, room);
    // A cut can end on a space, which the number would double.
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  }
  return std::string(stem) + number + std::string(extension);
}

Result<std::string> create_unique_file(const std::string& folder, const std::string& name,
                                       const std::function<int(const std::string&)>& create, std::size_t max_bytes) {
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  // The first try, n = 0, carries no number. The loop ends only when create succeeds or fails with
  // something other than EEXIST.
  for (long n = 0;; ++n) {
    const std::string candidate = base + numbered_file_name(name, n, max_bytes);
    const int error = create(candidate);
    if (error == 0) return candidate;
    if (error != EEXIST) return Error{"cannot create " + candidate + ": " + std::strerror(error)};
  }
}

std::string cut_for_display(std::string_view text, std::size_t max_chars, std::size_t tail_chars) {
  std::string valid = to_valid_utf8(text);
  const std::vector<std::size_t> starts = char_starts(valid);
  if (starts.size() <= max_chars) return valid;
  if (max_chars == 0) return {};
  if (tail_chars >= max_chars) tail_chars = max_chars - 1;
  // The ellipsis takes one of the allowed characters: limits of 80 and 20 keep 59 at the start and
  // 20 at the end. The offsets in starts turn these counts into byte positions.
  const std::size_t head_chars = max_chars - 1 - tail_chars;
  return valid.substr(0, starts[head_chars]) + "\u2026" + valid.substr(starts[starts.size() - tail_chars]);
}

std::string choose_download_folder(std::optional<std::string_view> user_dirs, std::optional<std::string_view> variable,
                                   std::string_view home) {
  std::optional<std::string> answer;
  if (user_dirs) {
    std::string_view rest = *user_dirs;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      // A later assignment overwrites an earlier one, as it would when a shell runs the file.
      if (auto value = download_dir_assignment(rest.substr(0, end), home)) answer = std::move(value);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  // The variable counts only when the file gave no assignment. A relative path in the file is
  // still an answer and leads to the default below, not to the variable.
  if (!answer && variable) answer = std::string(*variable);
  const std::string own_home = normalized(home);
  // Both sides are normalized, so "/home/u/" is recognized as the home folder "/home/u".
  if (answer && answer->starts_with('/') && normalized(*answer) != own_home) return normalized(*answer);
  return join_path(own_home, "Downloads");
}

Result<std::string> download_folder(const Environment& environment) {
  std::optional<std::string> home = user_home(environment);
  if (!home) return Error{"unknown path"};
  std::optional<std::string> user_dirs;
  if (auto config = user_folder(environment, UserFolder::kConfig)) {
    gchar* contents = nullptr;
    gsize length = 0;
    // A file that cannot be read is treated like an absent one. On success GLib hands over the
    // buffer, which is copied and then freed.
    if (g_file_get_contents(join_path(*config, "user-dirs.dirs").c_str(), &contents, &length, nullptr)) {
      user_dirs.emplace(contents, length);
      g_free(contents);
    }
  }
  const std::optional<std::string> variable = environment.get("XDG_DOWNLOAD_DIR");
  std::string folder = choose_download_folder(user_dirs, variable, *home);
  // The comparison by text above misses a link that leads to the home folder; this one asks the
  // file system.
  if (same_file(folder, *home)) folder = join_path(normalized(*home), "Downloads");
  return folder;
}

}  // namespace morv
