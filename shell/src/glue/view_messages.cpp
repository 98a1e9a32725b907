/*
 * Hands each user message of the view to the entry registered under its name and sends back the
 * reply that entry gives, if any. handle() adds an entry and returns a Registration, which erases
 * it when cancelled or destroyed. on_message checks the parameters' type before it picks the
 * handler or the refusal.
 */
#include "view_messages.h"

#include <stdexcept>

namespace morv {

ViewMessages::ViewMessages(WebKitWebView* view)
    : message_signal_(connect_signal(view, "user-message-received", on_message, this)) {}

ViewMessages::Registration& ViewMessages::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Erases the entry held so far, which this registration could not find again once its owner
    // and name are overwritten.
    cancel();
    // The source loses its owner, so its destructor erases nothing.
    owner_ = std::exchange(other.owner_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

void ViewMessages::Registration::cancel() {
  if (owner_) owner_->entries_.erase(name_);
  owner_ = nullptr;
}

ViewMessages::Registration ViewMessages::handle(std::string_view name, const char* format, Handler handler,
                                                Refusal refusal) {
  if (!g_variant_type_string_is_valid(format)) throw std::logic_error("no such message format: " + std::string(format));
  // An existing entry is left as it was, so a duplicate name throws without replacing the first
  // handler.
  const auto [entry, added] =
      entries_.try_emplace(std::string(name), Entry{format, std::move(handler), std::move(refusal)});
  if (!added) throw std::logic_error("a second handler of the message " + std::string(name));
  return {this, entry->first};
}

gboolean ViewMessages::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<ViewMessages*>(data);
  const char* name = webkit_user_message_get_name(message);
  const auto found = name ? self->entries_.find(std::string_view(name)) : self->entries_.end();
  if (found == self->entries_.end()) return FALSE;
  const Entry& entry = found->second;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GVariant* reply = nullptr;
  // A message without parameters counts as a mismatch too.
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(entry.format.c_str()))) {
    reply = entry.handler(parameters);
  } else if (entry.refusal) {
    reply = entry.refusal();
  }
  if (reply) webkit_user_message_send_reply(message, webkit_user_message_new(name, reply));
  return TRUE;
}

}  // namespace morv
