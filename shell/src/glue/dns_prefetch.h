#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "command_call.h"
#include "environment.h"

namespace morv {

// Asks the engine to look up the server's name as soon as the shell has
// answered the stored address, so that the lookup runs during the page's
// pause before it frames the server instead of after it.
class DnsPrefetch {
 public:
  using Resolver = std::function<void(const std::string& name)>;

  // MORV_BENCH_NO_DNS_PREFETCH (any value) turns it off, for the benchmark's
  // comparison only.
  DnsPrefetch(WebKitWebContext* context, const Environment& environment);

  // Sees one answered command call of the launcher page.
  void on_answer(std::string_view command, const Json& value) const;

  // Replaces the engine's lookup (tests).
  void set_resolver(Resolver resolver) { resolver_ = std::move(resolver); }

 private:
  Resolver resolver_;
};

}  // namespace morv
