#include "downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "download_name.h"
#include "link_policy.h"
#include "page_api.h"
#include "permission_rules.h"
#include "user_folders.h"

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

// Whether the desktop would run the file at `path` when it opens it: by
// its name, which the desktop goes by, or by its first bytes, which it
// goes by when the name says little.
bool file_runs_code(const std::string& path) {
  GCharPtr base(g_path_get_basename(path.c_str()));
  GCharPtr by_name(g_content_type_guess(base.get(), nullptr, 0, nullptr));
  if (by_name && opens_as_code(by_name.get())) return true;
  char head[4096];
  std::size_t length = 0;
  if (FILE* file = std::fopen(path.c_str(), "rbe")) {
    length = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
  }
  GCharPtr by_data(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head), length, nullptr));
  return by_data && opens_as_code(by_data.get());
}

const char* referer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referer ? referer : "";
}

guint policy_signal() { return g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW); }
guint menu_signal() { return g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW); }

// Where the downloads that wait for the user's answer are written, inside
// the download folder so that moving one out is a rename. A download that
// merely waited for its destination would hold its connection to the
// server, and the engine has a few for each server: the server's pages
// would stall until the user answers.
constexpr const char* kWaitingFolder = ".morv-waiting";

std::string local_path(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  GCharPtr path(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
  return path ? path.get() : "";
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context, WebKitWebView* main_view, Environment environment,
                     std::function<std::string()> server_address)
    : view_(main_view),
      environment_(std::move(environment)),
      server_address_(std::move(server_address)),
      // Every view's navigation decisions, popups' too, whoever handles
      // them: a download does not say whether the user's click started it,
      // the navigation that turns into it does.
      policy_hook_(g_signal_add_emission_hook(policy_signal(), 0, on_policy_emitted, this, nullptr)),
      menu_hook_(g_signal_add_emission_hook(menu_signal(), 0, on_menu_emitted, this, nullptr)),
      started_signal_(connect_signal(context, "download-started", on_started, this)),
      // A new life of the launcher page (after its web process crashed)
      // knows nothing of an open question: it is asked again.
      page_signal_(connect_signal(main_view, "load-changed", on_page_load, this)) {
  clear_waiting_folder();
}

void Downloads::clear_waiting_folder() const {
  // What waited for an answer when the last window closed (the engine may
  // drop its part files only after that) is of no use to anyone now: one
  // launcher runs at a time.
  const auto folder = this->folder();
  if (!folder) return;
  const std::string waiting = join_path(folder.value(), kWaitingFolder);
  if (GDir* dir = g_dir_open(waiting.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) g_unlink(join_path(waiting, name).c_str());
    g_dir_close(dir);
  }
  g_rmdir(waiting.c_str());
}

void Downloads::on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  for (const auto& entry : self->gates_) {
    if (entry.gate.asking()) page_api::ask_about_downloads(self->view_, entry.question);
  }
}

Downloads::~Downloads() {
  if (sweep_source_) g_source_remove(sweep_source_);
  // Nothing of an unanswered question stays behind in the download folder.
  bool waited = false;
  for (auto& watched : downloads_) {
    if (watched.admission != Admission::kWaiting || !watched.waiting_file) continue;
    waited = true;
    watched.failed_signal.disconnect();
    watched.finished_signal.disconnect();
    if (!watched.waited_out) webkit_download_cancel(watched.download.get());
    // Its file in the waiting folder is this process's own, whatever it
    // holds by now (the engine may have finished it a moment ago), and so
    // is the engine's part file, which it would drop only later.
    if (!watched.reserved.empty()) {
      g_unlink(watched.reserved.c_str());
      g_unlink((watched.reserved + ".wkdownload").c_str());
    }
  }
  if (waited) drop_waiting_folder();
  g_signal_remove_emission_hook(policy_signal(), policy_hook_);
  g_signal_remove_emission_hook(menu_signal(), menu_hook_);
}

gboolean Downloads::on_menu_emitted(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  if (n_values < 4) return TRUE;
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  auto* hit = static_cast<WebKitHitTestResult*>(g_value_get_object(&values[3]));
  if (!view || !hit || webkit_web_view_get_context(view) != webkit_web_view_get_context(self->view_)) return TRUE;
  // Only the user opens the engine's context menu, and its "Download
  // Linked File" (image, media) starts a download with neither a
  // navigation decision nor a Referer: it is the user's, for these addresses.
  for (const char* uri : {webkit_hit_test_result_get_link_uri(hit), webkit_hit_test_result_get_image_uri(hit),
                          webkit_hit_test_result_get_media_uri(hit)}) {
    if (uri) self->gestures_.note(reinterpret_cast<std::uintptr_t>(view), uri, "", true);
  }
  return TRUE;
}

gboolean Downloads::on_policy_emitted(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  if (n_values < 3) return TRUE;
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  auto* decision = static_cast<WebKitPolicyDecision*>(g_value_get_object(&values[1]));
  const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !view || !decision) return TRUE;
  if (webkit_web_view_get_context(view) != webkit_web_view_get_context(self->view_)) return TRUE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri) {
    self->gestures_.note(reinterpret_cast<std::uintptr_t>(view), uri, referer_of(request),
                         webkit_navigation_action_is_user_gesture(action));
  }
  return TRUE;
}

Downloads::ViewGate& Downloads::gate_of(WebKitWebView* view) {
  // A closed popup's gate goes, unless its question is still open.
  gates_.remove_if([](const ViewGate& entry) {
    GObjectPtr<GObject> alive(static_cast<GObject*>(g_weak_ref_get(entry.view.get())));
    return !alive && !entry.gate.asking();
  });
  for (auto& entry : gates_) {
    GObjectPtr<GObject> alive(static_cast<GObject*>(g_weak_ref_get(entry.view.get())));
    if (alive.get() == G_OBJECT(view)) return entry;
  }
  ViewGate& entry = gates_.emplace_back();
  entry.view = new_weak_ref(view);
  // Only the user's own input: no page can make GTK see a press or a key.
  auto acted = +[](GtkWidget*, GdkEvent*, gpointer gate) -> gboolean {
    static_cast<DownloadGate*>(gate)->user_acted();
    return FALSE;
  };
  entry.pressed = connect_signal(view, "button-press-event", acted, &entry.gate);
  entry.typed = connect_signal(view, "key-press-event", acted, &entry.gate);
  return entry;
}

void Downloads::admit(Watched& watched) {
  WebKitURIRequest* request = webkit_download_get_request(watched.download.get());
  const char* asked = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* uri = asked ? asked : "";
  // The launcher starts no download itself: one of no view (its popup gone
  // meanwhile) is the main view's, and no click of the user's is known for it.
  WebKitWebView* view = webkit_download_get_web_view(watched.download.get());
  if (!view) view = view_;
  const std::string referer = referer_of(request);
  const std::string server = web_origin(server_base_url(server_address_ ? server_address_() : std::string()));
  const std::string origin = download_origin(uri, referer);
  const bool from_server = !server.empty() && origin == server;
  const bool gesture = gestures_.had_gesture(reinterpret_cast<std::uintptr_t>(view), uri, referer);
  ViewGate& entry = gate_of(view);
  switch (entry.gate.decide(from_server, gesture)) {
    case DownloadVerdict::kStart:
      return;
    case DownloadVerdict::kAsk:
      entry.question = ++last_question_;
      page_api::ask_about_downloads(view_, entry.question);
      [[fallthrough]];
    case DownloadVerdict::kWait:
      watched.admission = Admission::kWaiting;
      watched.question = entry.question;
      return;
    case DownloadVerdict::kRefuse:
      g_message("a download without the user's click was refused: %s (from %s)", uri,
                origin.empty() ? "an unknown origin" : origin.c_str());
      watched.admission = Admission::kRefused;
      ++refused_;
      return;
  }
}

Result<void> Downloads::answer(std::uint64_t question, bool allowed) {
  ViewGate* asked = nullptr;
  for (auto& entry : gates_) {
    if (entry.question == question && entry.gate.asking()) asked = &entry;
  }
  if (!asked || question == 0) return Error{"no such question"};
  asked->gate.answer(allowed);
  for (auto& watched : downloads_) {
    if (watched.admission != Admission::kWaiting || watched.question != question) continue;
    watched.admission = allowed ? Admission::kGoing : Admission::kRefused;
    if (watched.waited_out) {
      // Finished while the question was open.
      if (allowed) {
        complete(watched);
      } else {
        g_unlink(local_path(watched.download.get()).c_str());
        drop_waiting_folder();
      }
      let_go(watched.download.get());
    } else if (!allowed) {
      webkit_download_cancel(watched.download.get());
    }
    // One still running finishes into the waiting folder and is moved out then.
  }
  return {};
}

Result<std::string> Downloads::folder() const {
  if (!folder_.empty()) return folder_;
  // Read again for each download: the user may change it meanwhile.
  return download_folder(environment_);
}

void Downloads::tell(const char* outcome, const std::string& name, const std::string& reason, std::uint64_t id,
                     bool opens) const {
  // The page's message lays out what it is given; a page chooses the name.
  const std::string shown = shown_file_name(name);
  const std::string why = cut_for_display(reason, 240, 60);
  page_api::show_download_result(view_, outcome, shown, why, id, opens);
  if (observer_) observer_(std::string_view(outcome) == "finished", shown, why);
}

const Downloads::Finished* Downloads::finished(std::uint64_t id) const {
  for (const auto& known : finished_) {
    if (known.id == id) return &known;
  }
  return nullptr;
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
  const Finished* known = finished(id);
  if (!known) return Error{"no such download"};
  // Its program would run it: the user starts it from the file manager, if at all.
  if (known->runs_code) return show_in_folder(id);
  GCharPtr uri(g_filename_to_uri(known->path.c_str(), nullptr, nullptr));
  if (!uri) return Error{"no such download"};
  open_uri(uri.get());
  return {};
}

Result<void> Downloads::show_in_folder(std::uint64_t id) const {
  const Finished* known = finished(id);
  if (!known) return Error{"no such download"};
  const std::string* path = &known->path;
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
  self->admit(watched);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Watched* watched = self->find(download);
  if (!watched) {
    webkit_download_cancel(download);
    return TRUE;
  }
  watched->suggested = suggested ? suggested : "";
  switch (watched->admission) {
    case Admission::kRefused:
      webkit_download_cancel(download);
      break;
    case Admission::kWaiting:
      self->place(*watched, /*waiting=*/true);
      break;
    case Admission::kGoing:
      self->place(*watched, /*waiting=*/false);
      break;
  }
  return TRUE;
}

void Downloads::place(Watched& placed, bool waiting) {
  Watched* watched = &placed;
  WebKitDownload* download = placed.download.get();
  const std::string name = safe_file_name(placed.suggested.value_or(""));
  auto fail = [&](const std::string& reason) {
    watched->failed = true;
    tell("failed", name, reason);
    webkit_download_cancel(download);
  };
  auto folder = this->folder();
  if (!folder) return fail(folder.error());
  if (waiting) folder = join_path(folder.value(), kWaitingFolder);
  watched->waiting_file = waiting;
  if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) {
    const int error = errno;
    return fail("cannot create the folder " + folder.value() + ": " + std::strerror(error));
  }
  const auto path = create_unique_file(folder.value(), name, create_exclusively, max_name_bytes(folder.value()));
  if (!path) return fail(path.error());
  watched->reserved = path.value();
  struct stat info {};
  if (stat(path.value().c_str(), &info) == 0) watched->reserved_id = {info.st_dev, info.st_ino};
  // The file is this download's own now, created empty a moment ago: the
  // engine may write over exactly that file and no other.
  webkit_download_set_allow_overwrite(download, TRUE);
  GCharPtr uri(g_filename_to_uri(path.value().c_str(), nullptr, nullptr));
  webkit_download_set_destination(download, uri.get());
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Watched* watched = self->find(download);
  // Told already when no file could be created for it; a refused one is
  // not the user's, and a page may start hundreds.
  if (watched && (watched->failed || watched->admission == Admission::kRefused)) {
    if (watched->admission == Admission::kRefused) {
      watched->failed = true;
      watched->drop_placeholder();
      self->drop_waiting_folder();
    }
    return;
  }
  if (watched) {
    watched->failed = true;
    watched->drop_placeholder();
    if (watched->waiting_file) self->drop_waiting_folder();
  }
  self->tell("failed", download_file_name(download), error ? error->message : "");
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  // "finished" follows "failed" too; the failure has been told already.
  Watched* watched = self->find(download);
  if (watched && !watched->failed && watched->admission == Admission::kWaiting) {
    // Kept aside until the user answers.
    watched->waited_out = true;
    return;
  }
  if (watched && !watched->failed) self->complete(*watched);
  self->let_go(download);
}

void Downloads::complete(Watched& watched) {
  std::string path = local_path(watched.download.get());
  if (watched.waiting_file && !path.empty()) {
    // The user allowed it: out of the waiting folder, under a free name.
    const std::string name = safe_file_name(watched.suggested.value_or(""));
    const auto folder = this->folder();
    auto target = folder ? create_unique_file(folder.value(), name, create_exclusively, max_name_bytes(folder.value()))
                         : Result<std::string>(Error{folder.error()});
    if (target && std::rename(path.c_str(), target->c_str()) != 0) {
      const int error = errno;
      g_unlink(target->c_str());
      target = Error{"cannot move " + path + ": " + std::strerror(error)};
    }
    if (!target) {
      g_unlink(path.c_str());
      drop_waiting_folder();
      tell("failed", name, target.error());
      return;
    }
    path = target.value();
    drop_waiting_folder();
  }
  // Numbered for the page's buttons: the page never names a path.
  std::uint64_t id = 0;
  bool runs_code = true;
  if (!path.empty()) {
    id = ++last_id_;
    runs_code = file_runs_code(path);
    finished_.push_back({id, path, runs_code});
    if (finished_.size() > kKeptDownloads) finished_.pop_front();
  }
  GCharPtr base(g_path_get_basename(path.c_str()));
  tell("finished", path.empty() ? download_file_name(watched.download.get()) : base.get(), "", id, !runs_code);
}

void Downloads::drop_waiting_folder() const {
  // Only when empty: other downloads may still wait in it.
  if (const auto folder = this->folder()) g_rmdir(join_path(folder.value(), kWaitingFolder).c_str());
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
