// A closed tab's page is freed by the script engine's collector: the page's
// objects, and the wrappers in the launcher page that reached them, have
// lived through young collections, so only a full collection frees them.
// The engine's public hint (JSGarbageCollect) only brings its timer for the
// next full collection forward, and that timer is set from how much the
// last full collection freed: once one freed nothing, no timer comes, and
// closed pages pile up until the heap has grown far enough to force one
// (tens of MiB over a morning of tabs, given back in a sawtooth). So one
// synchronous full collection runs a second after the last close of a
// burst; with the heaps of a day's tabs it takes a few ms. The engine's
// library exports the call without declaring it in its headers; where it
// is missing, the hint is given instead.

#include "page_collector.h"

#include <gmodule.h>

namespace {

constexpr guint kQuietMs = 1000;

}  // namespace

namespace morv {

PageCollector::FullCollection PageCollector::full_collection() {
  gpointer symbol = nullptr;
  if (GModule* self = g_module_open(nullptr, G_MODULE_BIND_LAZY)) {
    if (!g_module_symbol(self, "JSSynchronousGarbageCollectForDebugging", &symbol)) symbol = nullptr;
    // The program's own handle: closing it unloads nothing.
    g_module_close(self);
  }
  return reinterpret_cast<FullCollection>(symbol);
}

PageCollector::~PageCollector() {
  if (pending_) g_source_remove(pending_);
}

void PageCollector::collect_soon() {
  if (pending_) g_source_remove(pending_);
  pending_ = g_timeout_add(kQuietMs, on_quiet, this);
}

gboolean PageCollector::on_quiet(gpointer self) {
  auto* collector = static_cast<PageCollector*>(self);
  collector->pending_ = 0;
  if (JSGlobalContextRef context = collector->context_()) {
    if (collector->collect_) {
      collector->collect_(context);
    } else {
      JSGarbageCollect(context);
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace morv
