/*
 * Runs text searches through the view's find controller and shows their count in a label. Typing
 * and opening the bar lead to search(), whose results come back later by signal: on_counted() or
 * on_failed() resets position_ and redraws the label. Stepping moves the controller and position_
 * side by side, so the two must change together. Keys pressed in the entry and actions handed over
 * by the window meet in act().
 */
#include "find_bar.h"

#include "page_api.h"
#include "shortcuts.h"

namespace morv {
namespace {

constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint kMaxMatches = 1000;
// Longer than anything one looks for; a page can put a text of any length on
// the clipboard, and every change of the field searches the page again.
constexpr gint kMaxFindChars = 256;

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(view),
      finder_(webkit_web_view_get_find_controller(view)),
      bar_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8)),
      entry_(gtk_search_entry_new()),
      count_(gtk_label_new("")),
      texts_(&shell_texts("")) {
  // A plain row, shown and hidden at once: a sliding bar would leave the
  // text field without a window for the first keys typed after Ctrl+F.
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 6);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  gtk_entry_set_max_length(GTK_ENTRY(entry_), kMaxFindChars);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), std::string(texts_->find_placeholder).c_str());
  GtkWidget* close_button = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close_button), GTK_RELIEF_NONE);
  // A click on the button leaves the keyboard focus in the entry.
  gtk_widget_set_can_focus(close_button, FALSE);
  gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), count_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar_), close_button, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
  // From here on gtk_widget_show_all() skips the bar, so showing the whole window does not open
  // it. The children must be shown before this, as the call above does.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);

  // GTK sends this signal a short while after the last key, so fast typing does not start a search
  // for each letter.
  changed_ = connect_signal(entry_, "search-changed", on_changed, this);
  entry_key_ = connect_signal(entry_, "key-press-event", on_entry_key, this);
  close_ = connect_signal(close_button, "clicked", on_close_clicked, this);
  counted_ = connect_signal(finder_, "counted-matches", on_counted, this);
  failed_ = connect_signal(finder_, "failed-to-find-text", on_failed, this);
}

void FindBar::set_language(const std::string& language) {
  texts_ = &shell_texts(language);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), std::string(texts_->find_placeholder).c_str());
  // With an empty entry the label stays blank rather than telling of no matches.
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) show_count();
}

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_); }

std::string FindBar::count_text() const { return gtk_label_get_text(GTK_LABEL(count_)); }

void FindBar::act(const std::string& action) {
  if (action == "find") {
    // The answer may come after the bar is gone, so the callback holds only a weak pointer. Until
    // then the bar shows its former language.
    page_api::language(view_, [weak = weak_from_this()](const std::string& language) {
      if (auto self = weak.lock()) self->set_language(language);
    });
    gtk_widget_show(bar_);
    // The shown tab may have changed since the last search.
    search();
    gtk_widget_grab_focus(entry_);
    // The whole text is selected, so the next key typed replaces it.
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    return;
  }
  if (action == "find-close") {
    close();
    return;
  }
  // Stepping needs an open bar and a text to look for; otherwise the action is dropped.
  if (!is_open() || gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
  if (action == "find-next") {
    webkit_find_controller_search_next(finder_);
    position_.next();
  } else if (action == "find-previous") {
    webkit_find_controller_search_previous(finder_);
    position_.previous();
  }
  show_count();
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_);
    position_.reset(0);
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  // The first call highlights the matches and the second asks for their number; both take the same
  // options and limit, so that the count fits what is highlighted.
  webkit_find_controller_search(finder_, text, kFindOptions, kMaxMatches);
  webkit_find_controller_count_matches(finder_, text, kFindOptions, kMaxMatches);
}

void FindBar::show_count() { gtk_label_set_text(GTK_LABEL(count_), match_count_text(*texts_, position_).c_str()); }

void FindBar::close() {
  if (!is_open()) return;
  gtk_widget_hide(bar_);
  // The highlights go, and the keys go back to the page.
  webkit_find_controller_search_finish(finder_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::on_changed(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(); }

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  // Caps Lock and Num Lock are masked out, or a shortcut would not match while one of them is on.
  const guint state = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const KeyPress key{event->keyval, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                     (state & GDK_MOD1_MASK) != 0};
  const auto action = match_find_key(key);
  // FALSE passes the key on to the entry as ordinary typing.
  if (!action) return FALSE;
  self->act(*action);
  return TRUE;
}

void FindBar::on_close_clicked(GtkButton*, gpointer self) { static_cast<FindBar*>(self)->close(); }

void FindBar::on_counted(WebKitFindController*, guint count, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  self->position_.reset(count);
  self->show_count();
}

void FindBar::on_failed(WebKitFindController*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  self->position_.reset(0);
  self->show_count();
}

}  // namespace morv
