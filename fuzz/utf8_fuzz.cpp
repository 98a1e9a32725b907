// The strict UTF-8 check and the lossy repair, against each other and
// against GLib's validator.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const bool valid = morv::is_valid_utf8(bytes);
  const std::string repaired = morv::to_valid_utf8(bytes);
  if (!morv::is_valid_utf8(repaired)) std::abort();
  if (valid != (repaired == bytes)) std::abort();
  // Repairing twice changes nothing more.
  if (morv::to_valid_utf8(repaired) != repaired) std::abort();

  // GLib stops at a NUL byte, so it can only judge inputs without one.
  if (bytes.find('\0') == std::string_view::npos) {
    const bool glib_valid = g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
    if (glib_valid != valid) std::abort();
  }
  return 0;
}
