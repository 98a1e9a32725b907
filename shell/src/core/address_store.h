#pragma once

#include <string>
#include <string_view>

#include "environment.h"
#include "result.h"
#include "user_folders.h"

namespace morv {

// The stored server address: one small UTF-8 file in the user's
// configuration folder. Nothing is kept in memory; every call goes to disk.
class AddressStore {
 public:
  static constexpr std::string_view kFileName = "server_ip.conf";

  AddressStore(const Environment& environment, std::string_view app_id) : environment_(environment), app_id_(app_id) {}

  // The user's configuration folder by the XDG rule, or "unknown path".
  Result<std::string> config_home() const;
  // config_home joined with the application identifier.
  Result<std::string> app_config_dir() const;
  Result<std::string> address_file() const;

  // The whole file as text; "" when there is no file to read.
  Result<std::string> read() const;
  // Replaces the file's content with `address`, making the folders it needs.
  Result<void> save(std::string_view address) const;

 private:
  const Environment& environment_;
  std::string app_id_;
};

// "{description} (os error {number})", the description from strerror_r.
std::string os_error_text(int error_number);

}  // namespace morv
