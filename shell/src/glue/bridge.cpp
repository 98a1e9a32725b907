#include "bridge.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "page_host.h"

namespace morv {
namespace {

constexpr const char* kHandlerName = "morvShell";
constexpr std::string_view kKeyPlaceholder = "__MORV_BRIDGE_KEY__";

// Compares without an early exit, so timing tells nothing about the key.
bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string bridge_script(const std::string& key) {
  std::string script = embedded_bridge_script();
  const auto at = script.find(kKeyPlaceholder);
  if (at == std::string::npos) throw std::runtime_error("the bridge script has no key placeholder");
  script.replace(at, kKeyPlaceholder.size(), Json(key).dump());
  return script;
}

}  // namespace

std::string make_bridge_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n <= 0) throw std::runtime_error("no random bytes for the bridge key");
    filled += static_cast<std::size_t>(n);
  }
  std::string key;
  for (unsigned char b : bytes) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", b);
    key += hex.data();
  }
  return key;
}

Bridge::Bridge(WebKitUserContentManager* manager, const CommandTable& commands, AppContext context)
    : manager_(manager), commands_(commands), context_(context), key_(make_bridge_key()) {
  const std::string script = bridge_script(key_);
  // Top frame only. No URL allow list: its patterns cannot name the bare
  // origin "morv://localhost", and the main window keeps its top frame on
  // the app-private origin anyway.
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, user_script);
  webkit_user_script_unref(user_script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  message_signal_ = SignalConnection(
      manager_, g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this));
}

Bridge::~Bridge() {
  message_signal_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
}

std::string Bridge::answer(const std::string& message) const {
  Result<CallRequest> request = parse_call(message);
  // A call without the key comes from a document that never got the bridge.
  if (!request || !same_key(request->token, key_)) return encode_answer(Error{"call refused"});
  if (view_) {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !is_app_origin(uri)) return encode_answer(Error{"call refused"});
  }
  Result<Json> result = commands_.call(request->command, request->args, context_);
  if (result && observer_) observer_(request->command, *result);
  return encode_answer(result);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  const auto* bridge = static_cast<const Bridge*>(self);
  std::string answer;
  try {
    answer = jsc_value_is_string(value) ? bridge->answer(GCharPtr(jsc_value_to_string(value)).get())
                                        : encode_answer(Error{"call refused"});
  } catch (const std::exception& error) {
    // Nothing may unwind into WebKit; the page sees the failure instead.
    answer = encode_answer(Error{error.what()});
  }
  GObjectPtr<JSCValue> reply_value(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
  webkit_script_message_reply_return_value(reply, reply_value.get());
  return TRUE;
}

}  // namespace morv
