#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <functional>
#include <utility>

namespace morv {

// Has the script engine collect in full once a burst of tab closes is over,
// so that the closed tabs' pages are freed.
class PageCollector {
 public:
  // `context` gives the launcher page's script context when the collection
  // runs, or null.
  explicit PageCollector(std::function<JSGlobalContextRef()> context) : context_(std::move(context)) {}
  ~PageCollector();
  PageCollector(const PageCollector&) = delete;
  PageCollector& operator=(const PageCollector&) = delete;

  // A tab was closed: the collection runs once none has been for a moment.
  void collect_soon();

 private:
  using FullCollection = void (*)(JSContextRef);
  static FullCollection full_collection();
  static gboolean on_quiet(gpointer self);

  std::function<JSGlobalContextRef()> context_;
  FullCollection collect_ = full_collection();
  guint pending_ = 0;
};

}  // namespace morv
