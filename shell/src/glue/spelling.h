#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "gobject_ptr.h"

namespace morv {

// Spelling in the pages' text fields, in the languages of the user's locale
// at the start and English.
// The dictionaries take some megabytes and a tenth of a second to load, so
// they are loaded at the user's first key or click in any window of the
// program, before the engine handles that event: a program that is only
// looked at never loads them, and no field is edited before they are there.
class Spelling {
 public:
  explicit Spelling(WebKitWebContext* context);
  ~Spelling();
  Spelling(const Spelling&) = delete;
  Spelling& operator=(const Spelling&) = delete;

  // Loads them now, if not yet done.
  void load();
  bool loaded() const { return !context_; }

 private:
  static void on_event(GdkEvent* event, gpointer data);

  GObjectPtr<WebKitWebContext> context_;
  // Of the locale that the program started in.
  std::vector<std::string> languages_;
};

}  // namespace morv
