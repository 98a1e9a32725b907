#include "address_store.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "user_folders.h"
#include "utf8.h"

namespace morv {
namespace {

// Closes the descriptor when it goes out of scope. A failing close is not
// reported: by then the bytes have been handed to the kernel.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error last_os_error() { return Error{os_error_text(errno)}; }

bool path_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool is_directory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Opens with a retry when a signal interrupts the call; a blocking open (of a
// FIFO, say) would otherwise fail for no fault of the file.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The path without its last component, or "" when nothing is left of it.
std::string parent_of(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return {};
  std::size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;
  return cut == 0 ? std::string("/") : path.substr(0, cut);
}

// Makes `path` and every missing parent with 0777 before the umask. A
// folder that exists by the time a making fails (made by another process,
// or named through "..") counts as success.
Result<void> create_folder_with_parents(const std::string& path) {
  // An empty path is the current folder, which exists.
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    const std::string parent = parent_of(path);
    if (parent != path) {
      if (auto made = create_folder_with_parents(parent); !made) return made;
      if (::mkdir(path.c_str(), 0777) == 0) return {};
      error = errno;
    }
  }
  if (is_directory(path)) return {};
  return Error{os_error_text(error)};
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* description = ::strerror_r(error_number, buffer, sizeof buffer);
  return to_valid_utf8(description) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> AddressStore::config_home() const { return user_folder(environment_, UserFolder::kConfig); }

Result<std::string> AddressStore::app_config_dir() const {
  auto home = config_home();
  if (!home) return Error{home.error()};
  return join_path(*home, app_id_);
}

Result<std::string> AddressStore::address_file() const {
  auto folder = app_config_dir();
  if (!folder) return Error{folder.error()};
  return join_path(*folder, kFileName);
}

Result<std::string> AddressStore::read() const {
  auto path = address_file();
  if (!path) return path;
  // Anything that keeps the status query from succeeding means "no address".
  if (!path_exists(*path)) return std::string();

  FileDescriptor file(open_retrying(*path, O_RDONLY));
  if (file.get() < 0) return last_os_error();

  std::string bytes;
  char chunk[8192];
  for (;;) {
    const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (count == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  if (!is_valid_utf8(bytes)) return Error{"stream did not contain valid UTF-8"};
  return bytes;
}

Result<void> AddressStore::save(std::string_view address) const {
  auto folder = app_config_dir();
  if (!folder) return Error{folder.error()};
  const std::string path = join_path(*folder, kFileName);

  // Whatever the folder's path names, when it names something the open below
  // decides; a file there makes the open fail with "not a directory".
  if (!path_exists(*folder)) {
    if (auto made = create_folder_with_parents(*folder); !made) return made;
  }

  FileDescriptor file(open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (file.get() < 0) return last_os_error();

  while (!address.empty()) {
    const ssize_t written = ::write(file.get(), address.data(), address.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (written == 0) return Error{"failed to write whole buffer"};
    address.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace morv
