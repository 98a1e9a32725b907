#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "command_call.h"
#include "gobject_ptr.h"
#include "view_messages.h"

namespace morv {

// The channel between the launcher page and the shell's commands: the
// injected `__SHELL__` script, whose calls the shell's web-process module
// passes on as user messages (kShellCallMessage), and their answers. The
// bridge belongs to one view from its start: it puts its script into that
// view's user content manager, and answers a call only while that view
// shows a document of the app-private origin.
//
// `early_commands` name commands without arguments whose answers are read
// when the bridge is made and handed to the first document with the
// script, so that its first call of each is answered at once. Later
// documents of the view (a reload after a crash) ask the shell as usual.
class Bridge {
 public:
  Bridge(WebKitWebView* view, ViewMessages& messages, const CommandTable& commands, AppContext context,
         const std::vector<std::string>& early_commands = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Answers one call message; public so that it can be tested directly.
  std::string answer(const std::string& message) const;

  // Sees every command that was answered with a value, after it ran.
  using AnswerObserver = std::function<void(std::string_view command, const Json& value)>;
  void observe_answers(AnswerObserver observer) { observer_ = std::move(observer); }

 private:
  // The reply to one call message of the module: never an exception, always UTF-8.
  GVariant* reply(const char* message) const;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void use_script(const std::string& source);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  const CommandTable& commands_;
  AppContext context_;
  std::string key_;
  AnswerObserver observer_;
  std::string plain_script_;
  WebKitUserScript* script_ = nullptr;
  SignalConnection load_signal_;
  ViewMessages::Registration calls_;
};

// A fresh random key for one bridge, as 32 hexadecimal digits.
std::string make_bridge_key();

// The injected script with `key` in it, and the answers that its first
// calls of these commands get at once (command name -> encoded answer).
std::string bridge_script(const std::string& key, const Json& early_answers = Json::object());

}  // namespace morv
