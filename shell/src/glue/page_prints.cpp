#include "page_prints.h"

#include <utility>

namespace morv {

PagePrints::PagePrints(WebKitWebView* view)
    : state_(std::make_shared<State>()), print_signal_(connect_signal(view, "print", on_print, this)) {}

gboolean PagePrints::on_print(WebKitWebView*, WebKitPrintOperation* print, gpointer data) {
  State& state = *static_cast<PagePrints*>(data)->state_;
  // A dropped request is handled: the engine shows no dialog for it.
  if (!std::exchange(state.user_asked, false) && state.under_way > 0) return TRUE;
  ++state.under_way;
  // The engine's own dialog prints the frame that asked; the print has
  // ended when the engine lets go of the operation.
  g_object_weak_ref(
      G_OBJECT(print),
      +[](gpointer held, GObject*) {
        auto* weak = static_cast<std::weak_ptr<State>*>(held);
        if (auto still = weak->lock()) --still->under_way;
        delete weak;
      },
      new std::weak_ptr<State>(static_cast<PagePrints*>(data)->state_));
  return FALSE;
}

}  // namespace morv
