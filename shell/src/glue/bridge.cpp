#include "bridge.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "call_gate.h"
#include "page_host.h"

namespace morv {
namespace {

constexpr const char* kHandlerName = "morvShell";
constexpr std::string_view kKeyPlaceholder = "__MORV_BRIDGE_KEY__";
constexpr std::string_view kEarlyPlaceholder = "__MORV_EARLY_ANSWERS__";

void fill_placeholder(std::string& script, std::string_view placeholder, const std::string& value) {
  const auto at = script.find(placeholder);
  if (at == std::string::npos) throw std::runtime_error("the bridge script has no " + std::string(placeholder));
  script.replace(at, placeholder.size(), value);
}

// Whether `value` is a text that a call can be. Its length is asked of the
// script engine first: copying a text of megabytes out of it costs far more
// than refusing it. A text of more UTF-16 units than kMaxCallBytes has more
// UTF-8 bytes too, so the gate would refuse it anyway.
bool is_short_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return false;
  GObjectPtr<JSCValue> length_of(jsc_context_evaluate(jsc_value_get_context(value), "(text) => text.length", -1));
  if (!length_of || !jsc_value_is_function(length_of.get())) return false;
  GObjectPtr<JSCValue> length(jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  return length && jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) <= static_cast<double>(kMaxCallBytes);
}

}  // namespace

std::string bridge_script(const std::string& key, const Json& early_answers) {
  std::string script(embedded_shell_script("bridge.js").value_or(""));
  fill_placeholder(script, kKeyPlaceholder, Json(key).dump());
  fill_placeholder(script, kEarlyPlaceholder, early_answers.dump());
  return script;
}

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

Bridge::Bridge(WebKitWebView* view, const CommandTable& commands, AppContext context,
               const std::vector<std::string>& early_commands)
    : view_(view),
      manager_(webkit_web_view_get_user_content_manager(view)),
      commands_(commands),
      context_(context),
      key_(make_bridge_key()),
      plain_script_(bridge_script(key_)) {
  Json early = Json::object();
  for (const std::string& command : early_commands) {
    // A failed read is left to the call itself, which reports it as before.
    Result<Json> answer = commands_.call(command, Json::object(), context_);
    if (answer) early[command] = encode_answer(answer);
  }
  if (early.empty()) {
    use_script(plain_script_);
  } else {
    use_script(bridge_script(key_, early));
    // Once the first document has started with them, they are out of date.
    load_signal_ = connect_signal(view, "load-changed", on_load_changed, this);
  }

  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  message_signal_ =
      SignalConnection(manager_, g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this));
}

Bridge::~Bridge() {
  load_signal_.disconnect();
  message_signal_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
  if (script_) webkit_user_script_unref(script_);
}

void Bridge::use_script(const std::string& source) {
  if (script_) {
    webkit_user_content_manager_remove_script(manager_, script_);
    webkit_user_script_unref(script_);
  }
  // Top frame only. No URL allow list: its patterns cannot name the bare
  // origin "morv://localhost"; the script checks its document itself, since
  // WebKit has been seen to run it in popups of the view as well.
  script_ = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script_);
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* bridge = static_cast<Bridge*>(self);
  bridge->load_signal_.disconnect();
  bridge->use_script(bridge->plain_script_);
}

std::string Bridge::answer(const std::string& message) const {
  // The message carries no frame or view: the document that can have sent a
  // keyed call is the one this view shows now.
  const char* uri = webkit_web_view_get_uri(view_);
  std::string answer = decide_call(message, key_, uri ? uri : "", commands_, context_);
  if (observer_) {
    // Only an answered call has a value; the gate decided already.
    const Json reply = Json::parse(answer, nullptr, false);
    Result<CallRequest> request = parse_call(message);
    if (request && reply.is_object() && reply.contains("ok")) observer_(request->command, reply["ok"]);
  }
  return answer;
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  const auto* bridge = static_cast<const Bridge*>(self);
  std::string answer;
  try {
    answer = is_short_text(value) ? bridge->answer(GCharPtr(jsc_value_to_string(value)).get())
                                  : encode_answer(Error{std::string(kCallRefused)});
  } catch (const std::exception& error) {
    // Nothing may unwind into WebKit; the page sees the failure instead.
    answer = encode_answer(Error{error.what()});
  }
  GObjectPtr<JSCValue> reply_value(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
  webkit_script_message_reply_return_value(reply, reply_value.get());
  return TRUE;
}

}  // namespace morv
