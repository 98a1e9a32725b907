#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "command_call.h"
#include "gobject_ptr.h"

namespace morv {

// The channel between the launcher page and the shell's commands: the
// injected `__SHELL__` script and the native handler that answers it.
// The bridge belongs to one view from its start: it puts its script and
// its handler into that view's user content manager, and answers a call
// only while that view shows a document of the app-private origin.
class Bridge {
 public:
  Bridge(WebKitWebView* view, const CommandTable& commands, AppContext context);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Answers one call message; public so that it can be tested directly.
  std::string answer(const std::string& message) const;

  // Sees every command that was answered with a value, after it ran.
  using AnswerObserver = std::function<void(std::string_view command, const Json& value)>;
  void observe_answers(AnswerObserver observer) { observer_ = std::move(observer); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  const CommandTable& commands_;
  AppContext context_;
  std::string key_;
  AnswerObserver observer_;
  SignalConnection message_signal_;
};

// A fresh random key for one bridge, as 32 hexadecimal digits.
std::string make_bridge_key();

// The injected script with `key` in it.
std::string bridge_script(const std::string& key);

}  // namespace morv
