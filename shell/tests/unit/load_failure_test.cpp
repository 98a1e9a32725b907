/*
 * Checks how a failed page load, given as an error domain and a code, is sorted into what the user
 * is told: unreachable with a detail word, cancelled, or nothing. A single table drives the check,
 * and its expected values come from the small constants and helpers above it. GLib domains are
 * asked for by quark at run time, while the WebKit and soup ones are spelled out.
 */
#include "load_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace morv {
namespace {

const char* io() { return g_quark_to_string(G_IO_ERROR); }
const char* resolver() { return g_quark_to_string(G_RESOLVER_ERROR); }

constexpr LoadFailure unreachable(std::string_view detail) { return {LoadFailureReason::kUnreachable, detail}; }
constexpr LoadFailure kCancelled{LoadFailureReason::kCancelled, ""};
constexpr LoadFailure kNothing{};

TEST(LoadFailure, ErrorsByWhatTheUserIsTold) {
  struct Case {
    const char* domain;
    int code;
    LoadFailure expected;
  };
  const Case cases[] = {
      {io(), G_IO_ERROR_CONNECTION_REFUSED, unreachable("refused")},
      {io(), G_IO_ERROR_HOST_NOT_FOUND, unreachable("not-found")},
      {resolver(), G_RESOLVER_ERROR_NOT_FOUND, unreachable("not-found")},
      {resolver(), G_RESOLVER_ERROR_TEMPORARY_FAILURE, unreachable("not-found")},
      {io(), G_IO_ERROR_HOST_UNREACHABLE, unreachable("no-route")},
      {io(), G_IO_ERROR_NETWORK_UNREACHABLE, unreachable("no-route")},
      {io(), G_IO_ERROR_TIMED_OUT, unreachable("timed-out")},
      {io(), G_IO_ERROR_CONNECTION_CLOSED, unreachable("lost")},
      {io(), G_IO_ERROR_PARTIAL_INPUT, unreachable("lost")},
      {io(), G_IO_ERROR_NOT_CONNECTED, unreachable("lost")},
      // The engine's own cancel, which a refusal to be framed ends in.
      {"WebKitNetworkError", 302, kCancelled},
      // A download or a policy decision ends the load too; nothing to tell.
      {"WebKitPolicyError", 102, kNothing},
      {"WebKitNetworkError", 399, kNothing},
      {io(), G_IO_ERROR_CANCELLED, kNothing},
      {io(), G_IO_ERROR_PERMISSION_DENIED, kNothing},
      {"soup-session-error-quark", 0, kNothing},
  };
  for (const Case& c : cases) {
    // Codes mean something only within their domain: resolver code 0 (not found) is unreachable,
    // soup code 0 is nothing. A failing row therefore prints both parts.
    EXPECT_EQ(classify_load_failure(c.domain, c.code), c.expected) << c.domain << " " << c.code;
  }
}

}  // namespace
}  // namespace morv
