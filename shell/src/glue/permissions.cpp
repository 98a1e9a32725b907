#include "permissions.h"

#include <algorithm>
#include <utility>

#include "page_api.h"

namespace morv {
namespace {

PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::kNotifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::kLocation;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::kPointerLock;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture leaves before the device checks, so it is never put to the user as a camera
    // or microphone request.
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::kOther;
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    if (video && audio) return PermissionKind::kCameraAndMicrophone;
    if (video) return PermissionKind::kCamera;
    if (audio) return PermissionKind::kMicrophone;
  }
  return PermissionKind::kOther;
}

// True when the request is answered here and now.
bool answer_at_once(WebKitPermissionRequest* request, PermissionAnswer answer) {
  switch (answer) {
    case PermissionAnswer::kAllow:
      webkit_permission_request_allow(request);
      return true;
    case PermissionAnswer::kDeny:
      webkit_permission_request_deny(request);
      return true;
    case PermissionAnswer::kAskUser:
      // False leaves the request untouched: the caller must then answer it or keep a reference to
      // it.
      return false;
  }
  return false;
}

gboolean on_popup_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  const PermissionAnswer answer = permission_answer(kind_of(request), AskingView::kPopup);
  // Popups have no dialog of their own, so an answer that would need the user is a refusal.
  if (!answer_at_once(request, answer)) webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void treat_documents_as_secure(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    // The feature is looked up by its identifier; an engine that lists none by that name leaves
    // the settings as they were.
    if (g_strcmp0(webkit_feature_get_identifier(feature), "SecureContextChecks") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

Permissions::Permissions(GtkWindow* window, WebKitWebContext* context, WebKitWebView* main_view,
                         std::function<std::string()> stored_address, std::string fallback_title)
    : window_(window),
      context_(context),
      view_(main_view),
      stored_address_(std::move(stored_address)),
      fallback_title_(std::move(fallback_title)),
      request_signal_(connect_signal(main_view, "permission-request", on_request, this)),
      init_signal_(connect_signal(
          context, "initialize-notification-permissions",
          +[](WebKitWebContext*, gpointer self) { static_cast<Permissions*>(self)->deny_engine_notifications(); },
          this)) {}

Permissions::~Permissions() {
  stop_allow_timer();
  focus_signal_.disconnect();
  response_signal_.disconnect();
  if (dialog_) gtk_widget_destroy(dialog_);
  for (Question& question : questions_) {
    for (auto& request : question.requests) webkit_permission_request_deny(request.get());
  }
}

void Permissions::watch_popup(WebKitWebView* popup) {
  // The handler gets no user data, so the connection does not depend on this object's lifetime.
  g_signal_connect(popup, "permission-request", G_CALLBACK(on_popup_request), nullptr);
}

void Permissions::deny_engine_notifications() {
  const std::string address = stored_address_();
  if (address.empty()) return;
  // The engine's own parser makes the origin, as it does for the frames' documents.
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(server_base_url(address).c_str());
  if (!origin) return;
  // An address that makes no URL ("a b") gives an opaque origin, which the
  // engine aborts on; the page cannot frame such a server either.
  GCharPtr text(webkit_security_origin_to_string(origin));
  if (!text) {
    webkit_security_origin_unref(origin);
    return;
  }
  // The tabs' pages notify through the shell's own class; what would take the
  // engine's path (workers, service workers, popups) is refused, also for
  // the server's origin, whose pages the engine would otherwise ask about.
  GList* denied = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context_, nullptr, denied);
  g_list_free(denied);
  webkit_security_origin_unref(origin);
}

gboolean Permissions::on_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<Permissions*>(data);
  const PermissionKind kind = kind_of(request);
  if (answer_at_once(request, permission_answer(kind, AskingView::kMain))) return TRUE;
  // Requests are grouped by kind: camera, location, then camera again makes two questions, the
  // first holding two requests. The user sees two dialogs, not three.
  auto same = std::find_if(self->questions_.begin(), self->questions_.end(),
                           [kind](const Question& question) { return question.kind == kind; });
  if (same == self->questions_.end()) {
    self->questions_.push_back({kind, {}});
    same = std::prev(self->questions_.end());
  }
  // Asked again while the question is open: the one answer goes to all.
  if (same->requests.size() >= kMaxWaitingRequests) {
    // The cap counts the requests of one kind; those beyond it are refused at once and the waiting
    // ones stay.
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // The added reference keeps the request alive after the signal returns, since the answer comes
  // only with the user's click.
  same->requests.emplace_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
  self->ask_next();
  return TRUE;
}

void Permissions::ask_next() {
  // asking_ stays true from here until answer_front, covering the page calls as well as the open
  // dialog. A request that arrives in between only joins the queue.
  if (asking_ || questions_.empty()) return;
  asking_ = true;
  // The page is not waiting: a permission request, unlike alert(), leaves its scripts running.
  page_api::base_url(view_, [weak = weak_from_this()](const std::string& server) {
    auto self = weak.lock();
    if (!self) return;
    // The object is looked up again for the second answer, as the window may go between the two.
    // Both helpers answer with a fallback when the page fails, so the chain still reaches show().
    page_api::language(self->view_, [weak, server](const std::string& language) {
      if (auto again = weak.lock()) again->show(server, language);
    });
  });
}

void Permissions::show(const std::string& server, const std::string& language) {
  if (questions_.empty()) {
    asking_ = false;
    return;
  }
  const PermissionTexts texts = permission_texts(questions_.front().kind, language);
  const std::string heading = server.empty() ? fallback_title_ : server;
  dialog_ =
      gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", texts.question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), heading.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog_), std::string(texts.deny).c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog_), std::string(texts.allow).c_str(), GTK_RESPONSE_ACCEPT);
  // Refusing is the default: a key meant for the page must not allow anything.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT);
  response_signal_ = connect_signal(
      dialog_, "response",
      +[](GtkDialog*, gint response, gpointer self) {
        static_cast<Permissions*>(self)->answer_front(response == GTK_RESPONSE_ACCEPT);
      },
      this);
  // An insensitive button takes neither the focus nor a click, so no key
  // or click can reach "Allow" until it is given.
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT, FALSE);
  focus_signal_ = connect_signal(
      dialog_, "notify::is-active",
      +[](GObject*, GParamSpec*, gpointer self) { static_cast<Permissions*>(self)->on_focus_changed(); }, this);
  gtk_widget_show(dialog_);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT));
  on_focus_changed();
}

// The wait starts when the question has the focus, and again each time it
// gets it back: keys aimed elsewhere come in the moment it gets it.
void Permissions::on_focus_changed() {
  if (!dialog_) return;
  if (!gtk_window_is_active(GTK_WINDOW(dialog_))) {
    stop_allow_timer();
    GtkWidget* allow = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);
    if (gtk_widget_has_focus(allow)) {
      gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT));
    }
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT, FALSE);
    return;
  }
  if (allow_timer_) return;
  allow_timer_ = g_timeout_add(
      kAllowDelayMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Permissions*>(data);
        self->allow_timer_ = 0;
        if (self->dialog_) gtk_dialog_set_response_sensitive(GTK_DIALOG(self->dialog_), GTK_RESPONSE_ACCEPT, TRUE);
        return G_SOURCE_REMOVE;
      },
      this);
}

void Permissions::stop_allow_timer() {
  if (allow_timer_) g_source_remove(std::exchange(allow_timer_, 0));
}

void Permissions::answer_front(bool allowed) {
  stop_allow_timer();
  focus_signal_.disconnect();
  response_signal_.disconnect();
  gtk_widget_destroy(std::exchange(dialog_, nullptr));
  if (!questions_.empty()) {
    for (auto& request : questions_.front().requests) {
      if (allowed) {
        webkit_permission_request_allow(request.get());
      } else {
        webkit_permission_request_deny(request.get());
      }
    }
    questions_.pop_front();
  }
  asking_ = false;
  ask_next();
}

}  // namespace morv
