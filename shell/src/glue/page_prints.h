#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "gobject_ptr.h"
#include "print_pacing.h"

namespace morv {

// The print requests of one view (a page's print(), the print key's print
// of a tab page) get the print dialog on the view's window, paced so that
// a page printing in a loop cannot chain dialogs without end.
class PagePrints {
 public:
  explicit PagePrints(WebKitWebView* view);
  PagePrints(const PagePrints&) = delete;
  PagePrints& operator=(const PagePrints&) = delete;

  // The user pressed the print key: the request that follows is theirs.
  void user_asked() { pacing_->user_asked(); }

 private:
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* print, gpointer self);

  // Shared with the operations under way, which may outlive this object.
  std::shared_ptr<PrintPacing> pacing_;
  SignalConnection print_signal_;
};

}  // namespace morv
