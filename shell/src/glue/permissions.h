#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "permission_rules.h"

namespace morv {

// The pages' permission requests (permission_rules.h says who gets what).
// The engine's notification permission is denied to the server's origin
// from the start of every web process (the tabs' pages notify through the
// shell's own class, see desktop_notifications.h); its camera, microphone
// and location requests ask the user, one dialog at a time, headed with
// the server's address; everything else is refused. Requests carry no
// origin: that only the server's documents reach the question is the
// web-process module's doing (frame_permissions.cpp). The question's
// "Allow" takes no answer until the question has had the focus for
// kAllowDelayMs.
// The user's server is reached over plain HTTP on their own network, and
// its pages need what the engine gives only to secure contexts (the
// asynchronous clipboard, notifications, Web Crypto). The engine has no
// switch narrower than the view: every document of `view` is then a
// secure context, so what is gated further (permissions, which documents
// may ask for them at all) is decided by Permissions below and the tab
// frames' `allow` attribute. For the main view and its popups.
void treat_documents_as_secure(WebKitWebView* view);

class Permissions : public std::enable_shared_from_this<Permissions> {
 public:
  // `stored_address` reads the address the user chose ("" when none).
  Permissions(GtkWindow* window, WebKitWebContext* context, WebKitWebView* main_view,
              std::function<std::string()> stored_address, std::string fallback_title);
  ~Permissions();
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

  // Answers the permission requests of a popup window's view. The
  // connection goes with the view.
  static void watch_popup(WebKitWebView* popup);

  // The stored address may have changed (the first start's setup).
  void server_changed() { deny_engine_notifications(); }

 private:
  struct Question {
    PermissionKind kind;
    std::vector<GObjectPtr<WebKitPermissionRequest>> requests;
  };

  static gboolean on_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  void deny_engine_notifications();
  void ask_next();
  void show(const std::string& server, const std::string& language);
  void answer_front(bool allowed);
  void on_focus_changed();
  void stop_allow_timer();

  GtkWindow* window_;
  WebKitWebContext* context_;
  WebKitWebView* view_;
  std::function<std::string()> stored_address_;
  std::string fallback_title_;
  std::deque<Question> questions_;
  // The front question is being asked: its dialog is up or its texts are being learned.
  bool asking_ = false;
  GtkWidget* dialog_ = nullptr;
  guint allow_timer_ = 0;
  SignalConnection request_signal_, init_signal_, response_signal_, focus_signal_;
};

}  // namespace morv
