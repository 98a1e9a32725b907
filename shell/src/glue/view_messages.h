#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace morv {

// The one reader of the user messages that the shell's web-process module
// sends to the launcher view (the names in tab_protocol.h). Each name has
// one handler, which gets only parameters of the name's format; a message
// of a name that nobody handles is left to the engine, which tells its
// sender so. The objects that handle messages register here and are cut
// off when their registration goes; this object must outlive them.
class ViewMessages {
 public:
  explicit ViewMessages(WebKitWebView* view);
  ViewMessages(const ViewMessages&) = delete;
  ViewMessages& operator=(const ViewMessages&) = delete;

  // Gets a message's parameters, already of the registered format, and
  // gives the parameters of its reply (a floating variant, sent under the
  // message's name), or null for a message that gets none.
  using Handler = std::function<GVariant*(GVariant* parameters)>;
  // The reply to a message of the name whose parameters are not of its
  // format; null for a message that gets none.
  using Refusal = std::function<GVariant*()>;

  // Takes the handler off again when it goes.
  class Registration {
   public:
    Registration() = default;
    Registration(ViewMessages* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { cancel(); }
    void cancel();

   private:
    ViewMessages* owner_ = nullptr;
    std::string name_;
  };

  // `name` and `format` are those of tab_protocol.h; a name has one handler.
  [[nodiscard]] Registration handle(std::string_view name, const char* format, Handler handler, Refusal refusal = {});

 private:
  struct Entry {
    std::string format;
    Handler handler;
    Refusal refusal;
  };

  static gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);

  std::map<std::string, Entry, std::less<>> entries_;
  SignalConnection message_signal_;
};

}  // namespace morv
