#include "dns_prefetch.h"

#include "server_name.h"

namespace morv {

DnsPrefetch::DnsPrefetch(WebKitWebContext* context, const Environment& environment) {
  if (environment.get("MORV_BENCH_NO_DNS_PREFETCH")) return;
  resolver_ = [context](const std::string& name) { webkit_web_context_prefetch_dns(context, name.c_str()); };
}

void DnsPrefetch::on_answer(std::string_view command, const Json& value) const {
  if (command != "get_server_ip" || !value.is_string() || !resolver_) return;
  if (auto name = server_name_to_resolve(value.get_ref<const std::string&>())) resolver_(*name);
}

}  // namespace morv
