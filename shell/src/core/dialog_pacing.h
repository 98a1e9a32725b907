#pragma once

#include <map>
#include <string>

namespace morv {

// Which of a page's own dialogs (alert, confirm, prompt, print) are shown.
// A page that asks again the moment the user closes one would keep the
// window behind its dialogs for as long as it likes, whatever the wait
// between them. So each page (a tab, with every frame below it, or a popup
// window) gets its first dialog and one repeat; after that, each further
// one needs a new key or click of the user's in that page. Pages are
// counted apart: one cannot use up another's dialogs.

class DialogPacing {
 public:
  // Dialogs a page may show without the user acting in it in between.
  static constexpr int kWithoutAction = 2;

  // The user pressed a key or a mouse button in `page`.
  void user_acted(const std::string& page) { shown_.erase(page); }
  // Whether a dialog that `page` asks for now is shown; counts it if so.
  bool allows(const std::string& page) {
    int& shown = shown_[page];
    if (shown >= kWithoutAction) return false;
    ++shown;
    return true;
  }
  // Forgets every page whose name begins with `prefix` (the pages of a
  // document that has gone).
  void forget(const std::string& prefix) {
    for (auto it = shown_.lower_bound(prefix); it != shown_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
      it = shown_.erase(it);
  }

 private:
  // Dialogs shown since the user last acted, by page; a page without an
  // entry has shown none.
  std::map<std::string, int> shown_;
};

}  // namespace morv
