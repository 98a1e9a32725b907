/*
 * Sorts a failed load by its error's domain and code into what the page is told. The domain is
 * looked at first, because the same number means different things in different domains. An error
 * that no branch knows comes out as kNone, so it is not shown as an unreachable server. The
 * details are string literals, so the views handed out stay valid.
 */
#include "load_failure.h"

#include <gio/gio.h>

namespace morv {
namespace {

// The engine names its own errors' domains by these texts.
constexpr std::string_view kWebKitNetworkDomain = "WebKitNetworkError";
constexpr int kWebKitNetworkCancelled = 302;

constexpr LoadFailure kNothing{};
constexpr LoadFailure unreachable(std::string_view detail) { return {LoadFailureReason::kUnreachable, detail}; }

LoadFailure classify_io_error(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      return unreachable("refused");
    case G_IO_ERROR_HOST_NOT_FOUND:
      return unreachable("not-found");
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return unreachable("no-route");
    case G_IO_ERROR_TIMED_OUT:
      return unreachable("timed-out");
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_NOT_CONNECTED:
      return unreachable("lost");
    default:
      return kNothing;
  }
}

}  // namespace

LoadFailure classify_load_failure(std::string_view domain, int code) {
  // GLib numbers its quarks at run time, so the domain is compared by its text.
  if (domain == g_quark_to_string(G_IO_ERROR)) return classify_io_error(code);
  // Every resolver error means the name gave no address: not found, or no
  // name server to ask.
  if (domain == g_quark_to_string(G_RESOLVER_ERROR)) return unreachable("not-found");
  if (domain == kWebKitNetworkDomain && code == kWebKitNetworkCancelled) return {LoadFailureReason::kCancelled, ""};
  return kNothing;
}

std::string_view reason_name(LoadFailureReason reason) {
  switch (reason) {
    case LoadFailureReason::kUnreachable:
      return "unreachable";
    case LoadFailureReason::kCancelled:
      return "cancelled";
    case LoadFailureReason::kNone:
      break;
  }
  // Reached for kNone and for a value outside the enum.
  return "";
}

}  // namespace morv
