#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "gobject_ptr.h"

namespace morv {

// The print requests of one view (a page's print(), the print key's print
// of a tab page) get the print dialog on the view's window. How often a
// page may print is decided in the web process, with its other dialogs;
// here a page's request while the view's last print is still under way is
// dropped, so that print dialogs never pile up.
class PagePrints {
 public:
  explicit PagePrints(WebKitWebView* view);
  PagePrints(const PagePrints&) = delete;
  PagePrints& operator=(const PagePrints&) = delete;

  // The user pressed the print key: the request that follows is theirs.
  void user_asked() { state_->user_asked = true; }

 private:
  struct State {
    bool user_asked = false;
    int under_way = 0;
  };
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* print, gpointer self);

  // Shared with the operations under way, which may outlive this object.
  std::shared_ptr<State> state_;
  SignalConnection print_signal_;
};

}  // namespace morv
