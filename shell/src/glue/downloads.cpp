#include "downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <cerrno>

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

}  // namespace

Downloads::Downloads(WebKitWebContext* context, WebKitWebView* view)
    : view_(view), started_signal_(connect_signal(context, "download-started", on_started, this)) {}

Downloads::~Downloads() {
  if (sweep_source_) g_source_remove(sweep_source_);
}

std::string Downloads::folder() const {
  if (!folder_.empty()) return folder_;
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

Downloads::Watched* Downloads::find(WebKitDownload* download) {
  for (auto& watched : downloads_) {
    if (watched.download.get() == download) return &watched;
  }
  return nullptr;
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  if (webkit_download_get_web_view(download) != self->view_) return;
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
  const std::string folder = self->folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  const std::string name = safe_file_name(suggested ? suggested : "");
  const auto path = create_unique_file(folder, name, create_exclusively);
  if (!path) {
    if (watched) watched->failed = true;
    page_api::show_download_result(self->view_, "failed", name, path.error());
    webkit_download_cancel(download);
    return TRUE;
  }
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
  page_api::show_download_result(self->view_, "failed", download_file_name(download), error ? error->message : "");
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  // "finished" follows "failed" too; the failure has been told already.
  Watched* watched = self->find(download);
  if (watched && !watched->failed) {
    page_api::show_download_result(self->view_, "finished", download_file_name(download), "");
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
