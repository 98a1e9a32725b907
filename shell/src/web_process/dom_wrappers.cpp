// The engine's DOM API keeps every wrapper that it hands out in a cache,
// with one reference for each time it was handed out, and the wrapped
// object with it. The cache empties a frame's node wrappers when the frame
// shows another document, but the launcher page never does, and it never
// empties the wrappers of windows: so each tab frame element and each
// window of a tab's documents would stay until the launcher page goes
// (three windows and an element for every tab opened and closed). Here
// those references are dropped once their object has gone; the wrapper's
// end takes its entry out of the cache and its listeners off the object.

#include "dom_wrappers.h"

#include "gobject_ptr.h"

namespace {

gboolean drop_references(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  // Each reference left is the cache's; the weak reference ends with the wrapper.
  while (GObject* wrapper = static_cast<GObject*>(g_weak_ref_get(ref))) {
    g_object_unref(wrapper);
    g_object_unref(wrapper);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace morv {

void let_wrapper_go(gpointer wrapper) {
  if (!wrapper) return;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drop_references, new_weak_ref(wrapper).release(), WeakRefFree::notify);
}

}  // namespace morv
