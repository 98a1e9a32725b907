#include "spelling.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spelling_languages.h"

namespace morv {
namespace {

// The windows waiting for their first input. GDK has one event handler per
// process; it is ours while any of them waits, and GTK's own again after.
std::vector<Spelling*>& waiting() {
  static std::vector<Spelling*> list;
  return list;
}

bool is_user_input(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      return true;
    default:
      return false;
  }
}

void stop_waiting(Spelling* spelling) {
  auto& list = waiting();
  list.erase(std::remove(list.begin(), list.end(), spelling), list.end());
  if (list.empty())
    gdk_event_handler_set(
        +[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
}

}  // namespace

Spelling::Spelling(WebKitWebContext* context) : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))) {
  std::vector<std::string> locales;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) locales.emplace_back(*name);
  languages_ = spelling_languages(locales);
  waiting().push_back(this);
  gdk_event_handler_set(&Spelling::on_event, nullptr, nullptr);
}

Spelling::~Spelling() {
  if (!loaded()) stop_waiting(this);
}

void Spelling::on_event(GdkEvent* event, gpointer) {
  if (is_user_input(event)) {
    // A copy: loading takes each out of the list.
    const std::vector<Spelling*> now = waiting();
    for (Spelling* spelling : now) spelling->load();
  }
  gtk_main_do_event(event);
}

void Spelling::load() {
  if (loaded()) return;
  std::vector<const gchar*> names;
  names.reserve(languages_.size() + 1);
  for (const std::string& language : languages_) names.push_back(language.c_str());
  names.push_back(nullptr);
  // The engine skips a language whose dictionary is not installed.
  webkit_web_context_set_spell_checking_languages(context_.get(), names.data());
  webkit_web_context_set_spell_checking_enabled(context_.get(), TRUE);
  context_.reset();
  stop_waiting(this);
}

}  // namespace morv
