/*
 * Turns each helper into a call of one member of the page's object and brings the answer back to
 * C++. Everything goes through call(), which packs the name and the JSON arguments for the fixed
 * script; on_finished later unpacks the JSON text the script returned. Helpers that need a value
 * map failures to a fallback, while the others pass no callback, so their outcome is dropped.
 */
#include "page_api.h"

#include "gobject_ptr.h"

namespace morv::page_api {
namespace {

// Only own members of the page's object are reached: nothing else of the
// page's globals, and nothing inherited from Object.prototype.
constexpr const char* kCallScript = R"JS(
const api = typeof shellApi === 'object' && shellApi !== null ? shellApi : null;
if (!api || !Object.prototype.hasOwnProperty.call(api, name)) return 'null';
const member = api[name];
const result = typeof member === 'function' ? await member(...JSON.parse(args)) : member;
return JSON.stringify(result === undefined ? null : result);
)JS";

// Carries the callback across the asynchronous call: call() allocates it and on_finished frees it,
// once per call.
struct PendingCall {
  std::function<void(Result<Json>)> done;
};

// An engine error, such as an exception thrown in the member, reaches `done` as an Error. Text
// that does not parse as JSON becomes a null value instead.
void on_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  GErrorPtr owned_error(error);
  GObjectPtr<JSCValue> owned(value);
  // The finish call above comes first because its result and error must be released even when
  // nobody waits for the answer.
  if (!pending->done) return;
  if (!value) {
    pending->done(Error{error ? error->message : "the page did not answer"});
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  Json parsed = Json::parse(text ? text.get() : "null", nullptr, false);
  pending->done(parsed.is_discarded() ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(parsed)));
}

}  // namespace

void call(WebKitWebView* view, const std::string& name, const Json& args, std::function<void(Result<Json>)> done) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  // Invalid UTF-8 is replaced here; the default handler would throw, and a GVariant string must be
  // valid UTF-8.
  const std::string encoded = args.dump(-1, ' ', false, Json::error_handler_t::replace);
  g_variant_builder_add(&builder, "{sv}", "args", g_variant_new_string(encoded.c_str()));
  // The pending call keeps the view alive until it has finished.
  webkit_web_view_call_async_javascript_function(view, kCallScript, -1, g_variant_builder_end(&builder), nullptr,
                                                 nullptr, nullptr, on_finished, new PendingCall{std::move(done)});
}

void workspace_shortcut(WebKitWebView* view, const std::string& action, int tab,
                        std::function<void(Result<Json>)> done) {
  // The array is spread into parameters: action "select" with tab 3 travels as ["select",3] and
  // arrives as two arguments.
  call(view, "workspaceShortcut", Json::array({action, tab}), std::move(done));
}

void base_url(WebKitWebView* view, std::function<void(std::string)> done) {
  call(view, "baseUrl", Json::array(), [done = std::move(done)](Result<Json> base) {
    // An error, a null or a non-string all become "", so the callback runs in every case and
    // cannot tell a failed call from a page that has not connected.
    done(base && base.value().is_string() ? base.value().get<std::string>() : std::string());
  });
}

void language(WebKitWebView* view, std::function<void(std::string)> done) {
  call(view, "language", Json::array(), [done = std::move(done)](Result<Json> language) {
    // English stands in for a failed call too, so a caller always has a language to pick texts by.
    done(language && language.value().is_string() ? language.value().get<std::string>() : std::string("en"));
  });
}

void open_link_tab(WebKitWebView* view, const std::string& url) { call(view, "openLinkTab", Json::array({url})); }

void show_download_result(WebKitWebView* view, const std::string& outcome, const std::string& name,
                          const std::string& reason, std::uint64_t id) {
  call(view, "showDownloadResult", Json::array({outcome, name, reason, id}));
}

void show_tab_of_frame(WebKitWebView* view, const std::string& frame_id) {
  call(view, "showTabOfFrame", Json::array({frame_id}));
}

void show_load_failure(WebKitWebView* view, const Json& failure) {
  call(view, "showLoadFailure", Json::array({failure}));
}

void retry_failed_tabs(WebKitWebView* view) { call(view, "retryFailedTabs", Json::array()); }

}  // namespace morv::page_api
