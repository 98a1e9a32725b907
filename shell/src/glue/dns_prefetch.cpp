/*
 * Picks the string answer to get_server_ip out of the answered calls and lets
 * server_name_to_resolve() decide whether it holds a name to look up. That name goes to resolver_,
 * which by default runs a script in the view that adds the link. With an empty resolver_ nothing
 * happens.
 */
#include "dns_prefetch.h"

#include "script_world.h"
#include "server_name.h"

namespace morv {
namespace {

// Runs in the shell's script world of the launcher page: it shares the
// page's document, not its globals.
constexpr const char* kPreconnectScript = R"JS(
const link = document.createElement('link');
link.rel = 'preconnect';
link.href = origin;
(document.head || document.documentElement).appendChild(link);
)JS";

void preconnect(WebKitWebView* view, const std::string& name) {
  const std::string origin = "http://" + name + ":" + std::string(kServerPort);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // Handed over as an argument, which the script sees as the variable `origin`, so the name needs
  // no quoting as script text.
  g_variant_builder_add(&builder, "{sv}", "origin", g_variant_new_string(origin.c_str()));
  webkit_web_view_call_async_javascript_function(view, kPreconnectScript, -1, g_variant_builder_end(&builder),
                                                 kShellScriptWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

DnsPrefetch::DnsPrefetch(WebKitWebView* view, const Environment& environment) {
  if (environment.get("MORV_BENCH_NO_DNS_PREFETCH")) return;
  // Captures the bare pointer without a reference, so the view must outlive the calls to
  // on_answer().
  resolver_ = [view](const std::string& name) { preconnect(view, name); };
}

void DnsPrefetch::on_answer(std::string_view command, const Json& value) const {
  if (command != "get_server_ip" || !value.is_string() || !resolver_) return;
  if (auto name = server_name_to_resolve(value.get_ref<const std::string&>())) resolver_(*name);
}

}  // namespace morv
