#include "download_name.h"

#include <cerrno>
#include <cstring>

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

Result<std::string> create_unique_file(const std::string& folder, const std::string& name,
                                       const std::function<int(const std::string&)>& create) {
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  // Keep the extension last: "report (1).pdf", and "archive (1).tar.gz".
  auto dot = name.find('.', 1);
  if (dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  for (long n = 0;; ++n) {
    const std::string candidate = n == 0 ? base + name : base + stem + " (" + std::to_string(n) + ")" + extension;
    const int error = create(candidate);
    if (error == 0) return candidate;
    if (error != EEXIST) return Error{"cannot create " + candidate + ": " + std::strerror(error)};
  }
}

}  // namespace morv
