/*
 * Calls a page's global function, or reads a global value, by name and returns the outcome as JSON
 * through a callback. The arguments go out as JSON text, the fixed script parses them and awaits
 * the result, and on_finished() parses the returned text. A heap-allocated PendingCall carries the
 * callback between the two.
 */
#include "page_calls.h"

#include "gobject_ptr.h"

namespace morv {
namespace {

// Global functions and `let` globals of a classic script both resolve by
// name through an indirect eval of the bare name, which cannot run code
// because the name must be a plain identifier.
constexpr const char* kCallScript = R"JS(
if (!/^[A-Za-z_$][A-Za-z0-9_$]*$/.test(name)) return 'null';
let target;
try { target = (0, eval)(name); } catch (e) { return 'null'; }
const result = typeof target === 'function' ? await target(...JSON.parse(args)) : target;
return JSON.stringify(result === undefined ? null : result);
)JS";

struct PendingCall {
  std::function<void(Result<Json>)> done;
};

void on_finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership first, so each return below frees the call.
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Without a callback the finish call is still made, and its value or error released.
  if (!pending->done) {
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    return;
  }
  if (!value) {
    pending->done(Error{error ? error->message : "the page did not answer"});
    if (error) g_error_free(error);
    return;
  }
  GObjectPtr<JSCValue> owned(value);
  GCharPtr text(jsc_value_to_string(value));
  // The last argument makes bad JSON a discarded value instead of an exception, and that is handed
  // on as null. An unknown name also arrives as a successful null, not as an error.
  Json parsed = Json::parse(text ? text.get() : "null", nullptr, false);
  pending->done(parsed.is_discarded() ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(parsed)));
}

}  // namespace

void call_page_function(WebKitWebView* view, const std::string& function, const Json& args,
                        std::function<void(Result<Json>)> done) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(function.c_str()));
  // Invalid UTF-8 is replaced instead of throwing, and the variant string needs valid UTF-8.
  const std::string encoded = args.dump(-1, ' ', false, Json::error_handler_t::replace);
  g_variant_builder_add(&builder, "{sv}", "args", g_variant_new_string(encoded.c_str()));
  webkit_web_view_call_async_javascript_function(view, kCallScript, -1, g_variant_builder_end(&builder), nullptr,
                                                 nullptr, nullptr, on_finished, new PendingCall{std::move(done)});
}

}  // namespace morv
