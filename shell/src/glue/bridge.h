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
class Bridge {
 public:
  Bridge(WebKitUserContentManager* manager, const CommandTable& commands, AppContext context);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The document whose calls are answered is the one the view shows now.
  void attach(WebKitWebView* view) { view_ = view; }

  // Sees every command that was answered with a value, after it ran.
  using AnswerObserver = std::function<void(std::string_view command, const Json& value)>;
  void observe_answers(AnswerObserver observer) { observer_ = std::move(observer); }

  // Answers one call message; public so that it can be tested directly.
  std::string answer(const std::string& message) const;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitUserContentManager* manager_;
  const CommandTable& commands_;
  AppContext context_;
  std::string key_;
  WebKitWebView* view_ = nullptr;
  AnswerObserver observer_;
  SignalConnection message_signal_;
};

// A fresh random key for one bridge, as 32 hexadecimal digits.
std::string make_bridge_key();

}  // namespace morv
