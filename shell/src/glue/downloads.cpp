#include "downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "download_name.h"
#include "page_api.h"

namespace morv {
namespace {

// The download's own record of the file it wrote, for the user's message.
std::string download_file_name(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (!destination) return {};
  GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  GCharPtr base(g_path_get_basename(path ? path.get() : destination));
  return base.get();
}

// Takes `path` for a download: creates it exclusively, or fails with errno.
int create_exclusively(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// The longest name, in bytes, that a download may have in `folder`. The
// engine writes into "<name>.wkdownload" until the download ends, so that
// name must fit the file system as well.
std::size_t max_name_bytes(const std::string& folder) {
  constexpr std::size_t kPartSuffix = sizeof ".wkdownload" - 1;
  const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t allowed = max > 0 ? static_cast<std::size_t>(max) : kMaxFileNameBytes;
  return allowed > 2 * kPartSuffix ? allowed - kPartSuffix : allowed;
}

// The finished downloads that the page's notices may still name.
constexpr std::size_t kKeptDownloads = 100;

}  // namespace

Downloads::Downloads(WebKitWebContext* context, WebKitWebView* main_view, Environment environment)
    : view_(main_view),
      environment_(std::move(environment)),
      started_signal_(connect_signal(context, "download-started", on_started, this)) {}

Downloads::~Downloads() {
  if (sweep_source_) g_source_remove(sweep_source_);
}

Result<std::string> Downloads::folder() const {
  if (!folder_.empty()) return folder_;
  // Read again for each download: the user may change it meanwhile.
  return download_folder(environment_);
}

void Downloads::tell(const char* outcome, const std::string& name, const std::string& reason, std::uint64_t id) const {
  // The page's message lays out what it is given; a page chooses the name.
  const std::string shown = shown_file_name(name);
  const std::string why = cut_for_display(reason, 240, 60);
  page_api::show_download_result(view_, outcome, shown, why, id);
  if (observer_) observer_(std::string_view(outcome) == "finished", shown, why);
}

Result<std::string> Downloads::path_of(std::uint64_t id) const {
  for (const auto& [known, path] : finished_) {
    if (known == id) return path;
  }
  return Error{"no such download"};
}

void Downloads::open_uri(const std::string& uri) const {
  if (opener_) {
    opener_(uri);
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    g_warning("cannot open %s: %s", uri.c_str(), error ? error->message : "");
  }
  GErrorPtr owned(error);
}

Result<void> Downloads::open(std::uint64_t id) const {
  const auto path = path_of(id);
  if (!path) return Error{path.error()};
  GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
  if (!uri) return Error{"no such download"};
  open_uri(uri.get());
  return {};
}

Result<void> Downloads::show_in_folder(std::uint64_t id) const {
  const auto path = path_of(id);
  if (!path) return Error{path.error()};
  GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
  GCharPtr folder(g_path_get_dirname(path->c_str()));
  GCharPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (!uri || !folder_uri) return Error{"no such download"};
  // The desktop's file manager shows the file selected in its folder; without
  // one on the session bus, the folder opens with its default handler. A
  // connection of its own: the process's shared one ends the process when
  // the bus goes away.
  struct Pending {
    const Downloads* self;
    std::string uri, folder_uri;
    std::weak_ptr<bool> alive;
    void fall_back() const {
      if (!alive.expired()) self->open_uri(folder_uri);
    }
  };
  auto* pending = new Pending{this, uri.get(), folder_uri.get(), alive_};
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) {
    std::unique_ptr<Pending>(pending)->fall_back();
    return {};
  }
  g_dbus_connection_new_for_address(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* connected, gpointer data) {
        auto* waiting = static_cast<Pending*>(data);
        GDBusConnection* bus = g_dbus_connection_new_for_address_finish(connected, nullptr);
        if (!bus) {
          std::unique_ptr<Pending>(waiting)->fall_back();
          return;
        }
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        const char* uris[] = {waiting->uri.c_str(), nullptr};
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer answer_data) {
              std::unique_ptr<Pending> answered(static_cast<Pending*>(answer_data));
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              if (reply) {
                g_variant_unref(reply);
              } else {
                answered->fall_back();
              }
              g_object_unref(source);
            },
            waiting);
      },
      pending);
  return {};
}

Downloads::Watched* Downloads::find(WebKitDownload* download) {
  for (auto& watched : downloads_) {
    if (watched.download.get() == download) return &watched;
  }
  return nullptr;
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  // Every view in this context is the launcher's own, so no view is left to
  // the engine's defaults (the home folder, its own idea of a safe name).
  webkit_download_set_allow_overwrite(download, FALSE);
  Watched& watched = self->downloads_.emplace_back();
  watched.download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  watched.destination = connect_signal(download, "decide-destination", on_decide_destination, self);
  watched.failed_signal = connect_signal(download, "failed", on_failed, self);
  watched.finished_signal = connect_signal(download, "finished", on_finished, self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Watched* watched = self->find(download);
  const std::string name = safe_file_name(suggested ? suggested : "");
  auto fail = [&](const std::string& reason) {
    if (watched) watched->failed = true;
    self->tell("failed", name, reason);
    webkit_download_cancel(download);
    return TRUE;
  };
  const auto folder = self->folder();
  if (!folder) return fail(folder.error());
  if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) {
    const int error = errno;
    return fail("cannot create the folder " + folder.value() + ": " + std::strerror(error));
  }
  const auto path = create_unique_file(folder.value(), name, create_exclusively, max_name_bytes(folder.value()));
  if (!path) return fail(path.error());
  if (watched) {
    watched->reserved = path.value();
    struct stat info {};
    if (stat(path.value().c_str(), &info) == 0) watched->reserved_id = {info.st_dev, info.st_ino};
  }
  // The file is this download's own now, created empty a moment ago: the
  // engine may write over exactly that file and no other.
  webkit_download_set_allow_overwrite(download, TRUE);
  GCharPtr uri(g_filename_to_uri(path.value().c_str(), nullptr, nullptr));
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Watched* watched = self->find(download);
  // Told already when no file could be created for it.
  if (watched && watched->failed) return;
  if (watched) {
    watched->failed = true;
    watched->drop_placeholder();
  }
  self->tell("failed", download_file_name(download), error ? error->message : "");
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  // "finished" follows "failed" too; the failure has been told already.
  Watched* watched = self->find(download);
  if (watched && !watched->failed) {
    // Numbered for the page's buttons: the page never names a path.
    const char* destination = webkit_download_get_destination(download);
    GCharPtr path(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
    std::uint64_t id = 0;
    if (path) {
      id = ++self->last_id_;
      self->finished_.emplace_back(id, path.get());
      if (self->finished_.size() > kKeptDownloads) self->finished_.pop_front();
    }
    self->tell("finished", download_file_name(download), "", id);
  }
  self->let_go(download);
}

void Downloads::Watched::drop_placeholder() const {
  // Only the empty file made for it, never a file that has since taken its place.
  struct stat info {};
  if (reserved.empty() || stat(reserved.c_str(), &info) != 0) return;
  if (info.st_size == 0 && std::pair(info.st_dev, info.st_ino) == reserved_id) g_unlink(reserved.c_str());
}

void Downloads::let_go(WebKitDownload* download) {
  if (Watched* watched = find(download)) watched->done = true;
  if (sweep_source_) return;
  // Not inside the download's own signal: it is still being emitted.
  sweep_source_ = g_idle_add(
      [](gpointer data) {
        auto* self = static_cast<Downloads*>(data);
        self->sweep_source_ = 0;
        self->downloads_.remove_if([](const Watched& watched) { return watched.done; });
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace morv
