#include "main_window.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "address_store.h"
#include "app_icon.h"
#include "notification_rules.h"
#include "page_api.h"
#include "page_host.h"
#include "zoom_level.h"

namespace morv {
namespace {

Result<void> make_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    const int error = errno;
    return Error{"cannot create the folder " + path + ": " + std::strerror(error)};
  }
  return {};
}

// The notices' buttons: the page names a finished download by the number it
// was told, never by a path.
Command download_command(std::string name, const Downloads* const* downloads,
                         Result<void> (Downloads::*act)(std::uint64_t) const) {
  return [name = std::move(name), downloads, act](const AppContext&, const Json& args) -> Result<Json> {
    const auto id = args.find("id");
    if (id == args.end() || !id->is_number_unsigned()) {
      return Error{"invalid args for command " + name + ": missing or mistyped 'id'"};
    }
    if (!*downloads) return Error{"no such download"};
    auto done = ((**downloads).*act)(id->get<std::uint64_t>());
    if (!done) return Error{done.error()};
    return Json(nullptr);
  };
}

// The answer to the question about a page's many downloads.
Command answer_downloads_command(Downloads* const* downloads) {
  return [downloads](const AppContext&, const Json& args) -> Result<Json> {
    const auto question = args.find("question");
    const auto allow = args.find("allow");
    if (question == args.end() || !question->is_number_unsigned()) {
      return Error{"invalid args for command answer_downloads: missing or mistyped 'question'"};
    }
    if (allow == args.end() || !allow->is_boolean()) {
      return Error{"invalid args for command answer_downloads: missing or mistyped 'allow'"};
    }
    if (!*downloads) return Error{"no such question"};
    auto done = (**downloads).answer(question->get<std::uint64_t>(), allow->get<bool>());
    if (!done) return Error{done.error()};
    return Json(nullptr);
  };
}

}  // namespace

GdkPixbuf* make_default_icon(const AppSettings& settings) {
  const int size = settings.icon_size;
  std::vector<std::uint8_t> pixels = draw_app_icon(size);
  GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
  return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
}

Result<MainWindow*> MainWindow::create(GtkApplication* app, const AppSettings& settings, const CommandTable& commands,
                                       const Environment& environment, const SiteDataPaths& paths,
                                       const std::string& web_process_dir,
                                       const std::function<void(MainWindow&)>& before_load) {
  for (const std::string& folder : {paths.data_dir, paths.cache_dir}) {
    if (auto made = make_private_folder(folder); !made) return Error{made.error()};
  }

  // Read by each web process's script engine as it starts. The engine stops
  // a leave-page handler that loops (see the web-process module) by its
  // time limit; with the engine's default way of interrupting compiled
  // code, a handler that had been compiled once ran on for good after the
  // engine had let another long script go on. Polling for the stop at each
  // loop costs compiled code a little time. A value that the user set wins.
  g_setenv("JSC_usePollingTraps", "1", FALSE);

  std::unique_ptr<MainWindow> self(new MainWindow());
  self->commands_ = commands;
  self->commands_.add("open_download", download_command("open_download", &self->downloads_raw_, &Downloads::open));
  self->commands_.add("show_download",
                      download_command("show_download", &self->downloads_raw_, &Downloads::show_in_folder));
  self->commands_.add("answer_downloads", answer_downloads_command(&self->downloads_raw_));
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", paths.data_dir.c_str(),
                   "base-cache-directory", paths.cache_dir.c_str(), nullptr)));
  self->context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Before any web process starts: web content runs in the engine's sandbox,
  // without the user's files. Downloads are written outside it, and a file
  // picked for an upload is handed over by this process.
  webkit_web_context_set_sandbox_enabled(self->context_.get(), TRUE);
  show_module_to_sandbox(self->context_.get(), web_process_dir);
  register_page_host(self->context_.get());

  self->content_manager_.reset(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.get(),
                                            "user-content-manager", self->content_manager_.get(), nullptr));
  // Held by the window as its child, and by this object until the helpers are gone.
  self->view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), FALSE);
  treat_documents_as_secure(view);
  self->view_messages_ = std::make_unique<ViewMessages>(view);
  self->web_process_module_ = std::make_unique<WebProcessModule>(self->context_.get(), view, web_process_dir);
  if (settings.global_bridge && settings.bridge_window_label == settings.main_window_label) {
    try {
      // Every start waits for the page's read of the address.
      self->bridge_ =
          std::make_unique<Bridge>(view, *self->view_messages_, self->commands_, AppContext{settings, environment},
                                   std::vector<std::string>{"get_server_ip"});
    } catch (const std::exception& error) {
      return Error{error.what()};
    }
    self->dns_prefetch_ = std::make_unique<DnsPrefetch>(view, environment);
    self->bridge_->observe_answers([raw = self.get()](std::string_view command, const Json& value) {
      raw->dns_prefetch_->on_answer(command, value);
      if (command == "save_server_ip" && raw->permissions_) raw->permissions_->server_changed();
    });
  }

  GtkWidget* window = app ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = GTK_WINDOW(window);
  // Asked for by the context as each web process starts.
  self->permissions_ = std::make_shared<Permissions>(
      self->window_, self->context_.get(), view,
      [store = AddressStore(environment, settings.identifier)] {
        auto address = store.read();
        return address ? address.value() : std::string();
      },
      std::string(settings.main_window_title));
  self->spelling_ = std::make_unique<Spelling>(self->context_.get());

  MainWindow* raw = self.release();
  // The window owns the rest: when it is destroyed, while its children still
  // exist, the handlers, the bridge and the web context go too.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) { delete static_cast<MainWindow*>(p); }),
                   raw);
  if (before_load) before_load(*raw);
  // The load starts the web process (and its sandbox) at once, and its own
  // start takes longer than everything below. Its events come through the
  // loop, once the handlers below and the window exist. The find bar's
  // widgets are made last: the first widget with text waits for the fonts,
  // which are read on another thread meanwhile.
  load_launcher_page(view);

  // Local storage survives through the data folders; cookies need a store of
  // their own. The launcher page keeps none, and the store is set before the
  // loop runs, so before any framed page can ask for one.
  GCharPtr cookie_file(g_build_filename(paths.data_dir.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(raw->context_.get()),
                                               cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  raw->navigation_ = std::make_unique<Navigation>(view);
  raw->notifications_ = std::make_unique<DesktopNotifications>(
      raw->window_, view, *raw->view_messages_, std::string(settings.main_window_title),
      std::string(settings.identifier), std::string(settings.identifier));
  raw->downloads_ = std::make_unique<Downloads>(raw->context_.get(), view, environment,
                                                [store = AddressStore(environment, settings.identifier)] {
                                                  auto address = store.read();
                                                  return address ? address.value() : std::string();
                                                });
  raw->downloads_raw_ = raw->downloads_.get();
  // When the window is not in front, the desktop says it too, in the page's language.
  raw->downloads_->observe_endings([raw](bool finished, const std::string& name, const std::string& reason) {
    if (gtk_window_is_active(raw->window_)) return;
    page_api::language(raw->view_.get(),
                       [raw, finished, name, reason, alive = std::weak_ptr<bool>(raw->alive_)](std::string language) {
                         if (!alive.expired())
                           raw->notifications_->notify(download_notification_text(language, finished, name, reason));
                       });
  });
  raw->shortcuts_ =
      std::make_unique<WindowShortcuts>(raw->window_, view, join_path(paths.data_dir, std::string(kZoomFileName)));
  raw->prints_ = std::make_unique<PagePrints>(view);
  raw->shortcuts_->set_print_handler([prints = raw->prints_.get()] { prints->user_asked(); });
  raw->crash_recovery_ = std::make_unique<CrashRecovery>(view, std::string(kLauncherUrl));
  raw->drop_guard_ = std::make_unique<DropGuard>(view);
  raw->popups_ = std::make_unique<PopupWindows>(raw->window_, view, *raw->navigation_);
  auto address_file = AddressStore(environment, settings.identifier).address_file();
  raw->load_failures_ =
      std::make_unique<LoadFailures>(view, *raw->view_messages_, address_file ? address_file.value() : std::string());
  raw->dialog_exits_ = std::make_unique<DialogExits>(raw->window_, view, *raw->view_messages_);
  raw->script_dialogs_ =
      std::make_shared<ScriptDialogs>(raw->window_, view, std::string(settings.main_window_title), *raw->dialog_exits_);
  // Asks before the window closes while a tab's page would ask before it is left.
  raw->window_close_ = std::make_shared<WindowClose>(raw->window_, view, std::string(settings.main_window_title));

  gtk_window_set_title(GTK_WINDOW(window), std::string(settings.main_window_title).c_str());
  gtk_window_set_role(GTK_WINDOW(window), std::string(settings.main_window_label).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.main_window_width, settings.main_window_height);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);

  raw->find_bar_ = std::make_shared<FindBar>(view);
  raw->shortcuts_->set_find_handler([bar = std::weak_ptr<FindBar>(raw->find_bar_)](const std::string& action) {
    if (auto shown = bar.lock()) shown->act(action);
  });
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(column), raw->find_bar_->widget(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return raw;
}

MainWindow::~MainWindow() { downloads_raw_ = nullptr; }

}  // namespace morv
