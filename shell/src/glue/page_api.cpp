/*
 * Turns each request to the launcher page into a named member call with a JSON array of arguments,
 * and the page's reply back into a typed answer. The helpers all go through call(), which sends
 * one message to the web process; on_finished() later receives the reply and runs the caller's
 * callback. Nothing is kept between calls, so each one carries its own state. Helpers that pass no
 * callback never learn of a failure.
 */
#include "page_api.h"

#include "gobject_ptr.h"
#include "tab_protocol.h"

namespace morv::page_api {
namespace {

// Allocated by call() for one message and freed by on_finished(), which takes ownership before it
// can return early.
struct PendingCall {
  std::function<void(Result<Json>)> done;
};

void on_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error));
  GErrorPtr owned_error(error);
  // The finish call above comes first even when nobody listens, since it frees the engine's result
  // and error.
  if (!pending->done) return;
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  // g_variant_get() needs a value of the matching type, so the check must precede it. A reply of
  // another shape leaves `error` null, hence the fixed text.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPageCallReply))) {
    pending->done(Error{error ? error->message : "the page did not answer"});
    return;
  }
  gboolean ran = FALSE;
  const char* text = nullptr;
  // The & borrows the string from the reply, so `text` is valid only while `reply` lives.
  g_variant_get(parameters, "(b&s)", &ran, &text);
  if (!ran) {
    pending->done(Error{text});
    return;
  }
  // Parsing without exceptions: text that is not JSON counts as a successful call whose value is
  // null.
  Json parsed = Json::parse(text, nullptr, false);
  pending->done(parsed.is_discarded() ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(parsed)));
}

}  // namespace

void call(WebKitWebView* view, const std::string& name, const Json& args, std::function<void(Result<Json>)> done) {
  // Invalid UTF-8 in an argument is replaced; the default handler would throw here.
  const std::string encoded = args.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The shell's module runs the member in the launcher document; the name
  // and the arguments travel as values, never as script text. The pending
  // call keeps the view alive until it has finished.
  webkit_web_view_send_message_to_page(
      view,
      webkit_user_message_new(kPageCallMessage, g_variant_new(kPageCallParameters, name.c_str(), encoded.c_str())),
      nullptr, on_finished, new PendingCall{std::move(done)});
}

void workspace_shortcut(WebKitWebView* view, const std::string& action, int tab,
                        std::function<void(Result<Json>)> done) {
  call(view, "workspaceShortcut", Json::array({action, tab}), std::move(done));
}

void base_url(WebKitWebView* view, std::function<void(std::string)> done) {
  call(view, "baseUrl", Json::array(), [done = std::move(done)](Result<Json> base) {
    // A failed call and an answer that is no string both become "", so callers cannot tell them
    // apart.
    done(base && base.value().is_string() ? base.value().get<std::string>() : std::string());
  });
}

void language(WebKitWebView* view, std::function<void(std::string)> done) {
  call(view, "language", Json::array(), [done = std::move(done)](Result<Json> language) {
    done(language && language.value().is_string() ? language.value().get<std::string>() : std::string("en"));
  });
}

void open_link_tab(WebKitWebView* view, const std::string& url, const std::string& referrer) {
  call(view, "openLinkTab", Json::array({url, referrer}));
}

void frame_download(WebKitWebView* view, const std::string& url,
                    std::function<void(const std::string& tab, bool download)> done) {
  call(view, "frameDownload", Json::array({url}), [done = std::move(done)](Result<Json> answer) {
    const Json* value = answer ? &answer.value() : nullptr;
    if (!value || !value->is_object()) {
      done("", true);
      return;
    }
    const auto tab = value->find("tab");
    const auto download = value->find("download");
    // Only an explicit boolean false stops the download: {"tab":"a"} gives ("a", true), and
    // {"tab":7,"download":false} gives ("", false).
    done(tab != value->end() && tab->is_string() ? tab->get<std::string>() : std::string(),
         download == value->end() || !download->is_boolean() || download->get<bool>());
  });
}

void drop_download_tab(WebKitWebView* view, const std::string& tab) {
  call(view, "dropDownloadTab", Json::array({tab}));
}

void show_download_result(WebKitWebView* view, const std::string& outcome, const std::string& name,
                          const std::string& reason, std::uint64_t id, bool opens) {
  call(view, "showDownloadResult", Json::array({outcome, name, reason, id, opens}));
}

void ask_about_downloads(WebKitWebView* view, std::uint64_t question) {
  call(view, "askAboutDownloads", Json::array({question}));
}

void show_tab_of_frame(WebKitWebView* view, const std::string& frame_id) {
  call(view, "showTabOfFrame", Json::array({frame_id}));
}

void show_load_failure(WebKitWebView* view, const Json& failure) {
  call(view, "showLoadFailure", Json::array({failure}));
}

void retry_failed_tabs(WebKitWebView* view) { call(view, "retryFailedTabs", Json::array()); }

}  // namespace morv::page_api
