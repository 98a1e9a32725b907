/*
 * Turns a string answer to get_server_ip into a preconnect message for the page in the view; an
 * empty resolver means answers are ignored.
 */
#include "dns_prefetch.h"

#include "server_name.h"
#include "tab_protocol.h"

namespace morv {
namespace {

// The shell's module adds a preconnect link to the launcher document.
void preconnect(WebKitWebView* view, const std::string& name) {
  const std::string origin = "http://" + name + ":" + std::string(kServerPort);
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(kPreconnectMessage, g_variant_new(kPreconnectParameters, origin.c_str())), nullptr,
      nullptr, nullptr);
}

}  // namespace

DnsPrefetch::DnsPrefetch(WebKitWebView* view, const Environment& environment) {
  if (environment.get("MORV_BENCH_NO_DNS_PREFETCH")) return;
  // Captures the bare pointer and takes no reference, so the view must outlive any answer passed
  // in.
  resolver_ = [view](const std::string& name) { preconnect(view, name); };
}

void DnsPrefetch::on_answer(std::string_view command, const Json& value) const {
  // A non-string would make get_ref throw, as would calling an empty std::function.
  if (command != "get_server_ip" || !value.is_string() || !resolver_) return;
  if (auto name = server_name_to_resolve(value.get_ref<const std::string&>())) resolver_(*name);
}

}  // namespace morv
