#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "find_texts.h"
#include "gobject_ptr.h"
#include "user_style_sheet.h"

namespace morv {

// The find bar under the web view: it finds text in what the view shows
// (the shown tab; hidden tab frames are not laid out, so they have no
// matches), highlights the matches as the user types and counts them.
class FindBar : public std::enable_shared_from_this<FindBar> {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar's widget, for the window to place; it is hidden until opened.
  GtkWidget* widget() const { return bar_; }

  // "find" opens the bar (or searches again and selects its text when
  // open), in the launcher page's language; "find-next" and
  // "find-previous" step through the matches, "find-close" closes it.
  void act(const std::string& action);

  // The texts in the launcher page's language ("pl" or anything else).
  void set_language(const std::string& language);

  // What the bar shows, for tests.
  bool is_open() const;
  std::string count_text() const;

 private:
  void search();
  void show_count();
  void close();
  WebKitUserContentManager* content_manager() const;

  static void on_changed(GtkSearchEntry*, gpointer self);
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_entry_click(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_entry_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_selection_changed(GObject*, GParamSpec*, gpointer self);
  static void on_close_clicked(GtkButton*, gpointer self);
  static void on_counted(WebKitFindController*, guint count, gpointer self);
  static void on_failed(WebKitFindController*, gpointer self);

  WebKitWebView* view_;
  WebKitFindController* finder_;
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* count_;
  const ShellTexts* texts_;
  MatchPosition position_;
  UserStyleSheetPtr current_match_style_;
  // The field's text is selected by the find key and stays so until the
  // user acts on the field.
  bool keep_selected_ = false;
  SignalConnection changed_, entry_key_, entry_click_, entry_focus_out_, selection_, close_, counted_, failed_;
};

}  // namespace morv
