#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "command_call.h"
#include "environment.h"

namespace morv {

// Has the engine look up the server's name as soon as the shell has answered
// the stored address, so that the lookup runs during the page's pause before
// it frames the server instead of after it.
//
// webkit_web_context_prefetch_dns() sends no query at all in WebKitGTK 2.50
// (measured), so the launcher page gets a preconnect link to the server's
// origin instead: the network process resolves the name and opens the
// connection that the first tab's frame then uses.
class DnsPrefetch {
 public:
  using Resolver = std::function<void(const std::string& name)>;

  // MORV_BENCH_NO_DNS_PREFETCH (any value) turns it off, for the benchmark's
  // comparison only. The view shows the launcher page.
  DnsPrefetch(WebKitWebView* view, const Environment& environment);

  // Sees one answered command call of the launcher page.
  void on_answer(std::string_view command, const Json& value) const;

  // Replaces the engine's lookup (tests).
  void set_resolver(Resolver resolver) { resolver_ = std::move(resolver); }

 private:
  Resolver resolver_;
};

}  // namespace morv
