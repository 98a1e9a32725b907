#include "page_prints.h"

namespace morv {

PagePrints::PagePrints(WebKitWebView* view)
    : pacing_(std::make_shared<PrintPacing>()), print_signal_(connect_signal(view, "print", on_print, this)) {}

gboolean PagePrints::on_print(WebKitWebView*, WebKitPrintOperation* print, gpointer data) {
  auto* self = static_cast<PagePrints*>(data);
  // A dropped request is handled: the engine shows no dialog for it.
  if (!self->pacing_->allows(PrintPacing::Clock::now())) return TRUE;
  // The engine's own dialog prints the frame that asked; the print has
  // ended when the engine lets go of the operation.
  g_object_weak_ref(
      G_OBJECT(print),
      +[](gpointer pacing, GObject*) {
        auto* held = static_cast<std::weak_ptr<PrintPacing>*>(pacing);
        if (auto still = held->lock()) still->ended(PrintPacing::Clock::now());
        delete held;
      },
      new std::weak_ptr<PrintPacing>(self->pacing_));
  return FALSE;
}

}  // namespace morv
