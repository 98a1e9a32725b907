#include "bridge.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "call_gate.h"
#include "page_host.h"
#include "shell_channel.h"
#include "tab_protocol.h"

namespace morv {
namespace {

// A text of more UTF-16 units has more UTF-8 bytes too: what the module
// lets through, the gate may still refuse, never the other way round.
static_assert(kMaxChannelUnits == kMaxCallBytes);

constexpr std::string_view kKeyPlaceholder = "__MORV_BRIDGE_KEY__";
constexpr std::string_view kEarlyPlaceholder = "__MORV_EARLY_ANSWERS__";

GVariant* shell_call_reply(std::string answer) {
  if (!g_utf8_validate(answer.data(), static_cast<gssize>(answer.size()), nullptr)) {
    answer = encode_answer(Error{"the answer is not UTF-8"});
  }
  return g_variant_new(kShellCallReply, answer.c_str());
}

void fill_placeholder(std::string& script, std::string_view placeholder, const std::string& value) {
  const auto at = script.find(placeholder);
  if (at == std::string::npos) throw std::runtime_error("the bridge script has no " + std::string(placeholder));
  script.replace(at, placeholder.size(), value);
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

Bridge::Bridge(WebKitWebView* view, ViewMessages& messages, const CommandTable& commands, AppContext context,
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

  // The calls come from the shell's module in the web process, which takes
  // them only from the launcher document of this view. Every call is
  // answered, a malformed one as refused.
  calls_ = messages.handle(
      kShellCallMessage, kShellCallParameters,
      [this](GVariant* parameters) {
        const char* call = nullptr;
        g_variant_get(parameters, "(&s)", &call);
        return reply(call);
      },
      [] { return shell_call_reply(encode_answer(Error{std::string(kCallRefused)})); });
}

Bridge::~Bridge() {
  calls_.cancel();
  load_signal_.disconnect();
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

GVariant* Bridge::reply(const char* message) const {
  std::string answered;
  try {
    answered = answer(message);
  } catch (const std::exception& error) {
    // Nothing may unwind into WebKit; the page sees the failure instead.
    answered = encode_answer(Error{error.what()});
  }
  return shell_call_reply(std::move(answered));
}

}  // namespace morv
