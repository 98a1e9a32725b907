#include "download_name.h"

#include "utf8.h"

namespace morv {

std::string safe_file_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : to_valid_utf8(suggested)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  const auto start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? std::string("download") : name;
}

std::string unique_path(const std::string& folder, const std::string& name,
                        const std::function<bool(const std::string&)>& exists) {
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  if (!exists(base + name)) return base + name;
  // Keep the extension last: "report (1).pdf", and "archive (1).tar.gz".
  auto dot = name.find('.', 1);
  if (dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  for (int n = 1;; ++n) {
    const std::string candidate = base + stem + " (" + std::to_string(n) + ")" + extension;
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace morv
