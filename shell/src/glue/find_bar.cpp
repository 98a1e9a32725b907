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
// The engine marks every match in yellow and selects the current one. The
// text field has the keys meanwhile, so the page would draw that selection in
// the faint grey of an unfocused view (the engine takes no ":window-inactive"
// style for it); while the bar is open every selection of every page in the
// view, framed ones too, is drawn as the current match instead. A style sheet
// carries nothing that a page's script could reach.
constexpr const char* kCurrentMatchStyle =
    "::selection { background-color: #ff9632 !important; color: #000000 !important; }";

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(view),
      finder_(webkit_web_view_get_find_controller(view)),
      bar_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8)),
      entry_(gtk_search_entry_new()),
      count_(gtk_label_new("")),
      texts_(&shell_texts("")),
      current_match_style_(webkit_user_style_sheet_new(kCurrentMatchStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                       WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr)) {
  // A plain row, shown and hidden at once: a sliding bar would leave the
  // text field without a window for the first keys typed after Ctrl+F.
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 6);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  gtk_entry_set_max_length(GTK_ENTRY(entry_), kMaxFindChars);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), std::string(texts_->find_placeholder).c_str());
  GtkWidget* close_button = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close_button), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(close_button, FALSE);
  gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), count_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar_), close_button, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);

  changed_ = connect_signal(entry_, "search-changed", on_changed, this);
  entry_key_ = connect_signal(entry_, "key-press-event", on_entry_key, this);
  entry_click_ = connect_signal(entry_, "button-press-event", on_entry_click, this);
  entry_focus_out_ = connect_signal(entry_, "focus-out-event", on_entry_focus_out, this);
  selection_ = connect_signal(entry_, "notify::selection-bound", on_selection_changed, this);
  close_ = connect_signal(close_button, "clicked", on_close_clicked, this);
  counted_ = connect_signal(finder_, "counted-matches", on_counted, this);
  failed_ = connect_signal(finder_, "failed-to-find-text", on_failed, this);
}

FindBar::~FindBar() {
  if (is_open()) webkit_user_content_manager_remove_style_sheet(content_manager(), current_match_style_.get());
}

WebKitUserContentManager* FindBar::content_manager() const { return webkit_web_view_get_user_content_manager(view_); }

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
    page_api::language(view_, [weak = weak_from_this()](const std::string& language) {
      if (auto self = weak.lock()) self->set_language(language);
    });
    if (!is_open()) {
      webkit_user_content_manager_add_style_sheet(content_manager(), current_match_style_.get());
      gtk_widget_show(bar_);
    }
    // The shown tab may have changed since the last search.
    search();
    gtk_widget_grab_focus(entry_);
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    keep_selected_ = true;
    return;
  }
  if (action == "find-close") {
    close();
    return;
  }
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
  // Counting unmarks every match when it is done, so it goes first: the
  // search that follows marks them all again (the web process takes the two
  // requests in this order).
  webkit_find_controller_count_matches(finder_, text, kFindOptions, kMaxMatches);
  webkit_find_controller_search(finder_, text, kFindOptions, kMaxMatches);
}

void FindBar::show_count() { gtk_label_set_text(GTK_LABEL(count_), match_count_text(*texts_, position_).c_str()); }

void FindBar::close() {
  if (!is_open()) return;
  gtk_widget_hide(bar_);
  // The highlights go, and the keys go back to the page.
  webkit_find_controller_search_finish(finder_);
  webkit_user_content_manager_remove_style_sheet(content_manager(), current_match_style_.get());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::on_changed(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(); }

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  self->keep_selected_ = false;
  const guint state = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const KeyPress key{event->keyval, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                     (state & GDK_MOD1_MASK) != 0};
  const auto action = match_find_key(key);
  if (!action) return FALSE;
  self->act(*action);
  return TRUE;
}

gboolean FindBar::on_entry_click(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<FindBar*>(self)->keep_selected_ = false;
  return FALSE;
}

gboolean FindBar::on_entry_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) {
  static_cast<FindBar*>(self)->keep_selected_ = false;
  return FALSE;
}

// Selecting the field's text made it the primary selection of the desktop;
// the search then selects the match in the page, the engine makes that the
// primary selection, and the field drops its own. Until the user acts on the
// field, its text stays selected, so that what is typed replaces it.
void FindBar::on_selection_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  GtkEditable* entry = GTK_EDITABLE(self->entry_);
  if (!self->keep_selected_ || gtk_editable_get_selection_bounds(entry, nullptr, nullptr)) return;
  if (gtk_entry_get_text_length(GTK_ENTRY(self->entry_)) > 0) gtk_editable_select_region(entry, 0, -1);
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
