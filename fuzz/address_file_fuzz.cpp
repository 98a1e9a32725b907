// Reading the address file: arbitrary bytes on disk, read through the store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "address_store.h"
#include "environment.h"
#include "utf8.h"

namespace {

constexpr std::string_view kAppId = "com.root.morv-app";

// One private configuration folder for the whole run.
const std::string& config_home() {
  // Built on the first call and kept for the whole process, so all inputs share one folder;
  // mkdtemp replaces the X characters in place.
  static const std::string home = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morv-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return home;
}

void write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  // write may take only part of the bytes, so each pass drops what went out; empty input skips the
  // loop and leaves a truncated file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const morv::Environment environment = morv::Environment::fixed({{"XDG_CONFIG_HOME", config_home()}});
  // The store keeps a reference to environment, so that must be static too and come first.
  static const morv::AddressStore store(environment, kAppId);
  static const std::string file = [] {
    const std::string folder = config_home() + "/" + std::string(kAppId);
    // Runs once, inside the new folder from mkdtemp; write_file creates the file but not its
    // parent.
    if (::mkdir(folder.c_str(), 0700) != 0) std::abort();
    return *store.address_file();
  }();

  write_file(file, bytes);
  morv::Result<std::string> read = store.read();
  if (morv::is_valid_utf8(bytes)) {
    if (!read || *read != bytes) std::abort();
    // What was read back can be saved and read again unchanged.
    if (!store.save(*read)) std::abort();
    morv::Result<std::string> again = store.read();
    if (!again || *again != bytes) std::abort();
  } else if (read || read.error() != "stream did not contain valid UTF-8") {
    // Invalid input, such as a lone 0xFF byte, must fail with exactly this message; a successful
    // read is wrong too.
    std::abort();
  }
  return 0;
}
