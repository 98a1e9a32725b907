#include "script_dialogs.h"

#include "find_texts.h"
#include "page_api.h"
#include "text_bounds.h"

namespace morv {
namespace {

// One open dialog; it goes with the dialog's window.
struct OpenDialog {
  WebKitScriptDialog* script = nullptr;
  GtkWidget* entry = nullptr;
  bool answered = false;
};

void answer(OpenDialog& open, bool accepted) {
  if (open.answered) return;
  open.answered = true;
  switch (webkit_script_dialog_get_dialog_type(open.script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open.script, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the page's prompt() gets null, as when cancelled.
      if (accepted) webkit_script_dialog_prompt_set_text(open.script, gtk_entry_get_text(GTK_ENTRY(open.entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(open.script);
  webkit_script_dialog_unref(open.script);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  answer(*static_cast<OpenDialog*>(data), response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  answer(*open, false);
  delete open;
}

// The name the web-process module gives a dialog of this type.
const char* kind_of(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return "prompt";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      break;
  }
  return "";
}

// Sized like the desktop's own message dialogs: a short text would
// otherwise leave a dialog as narrow as its buttons, and a line without
// spaces would widen it past the screen.
void give_width(GtkMessageDialog* dialog) {
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
  for (GList* item = labels; item; item = item->next) {
    if (!GTK_IS_LABEL(item->data)) continue;
    GtkLabel* label = GTK_LABEL(item->data);
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_width_chars(label, 40);
    gtk_label_set_max_width_chars(label, 60);
  }
  g_list_free(labels);
}

}  // namespace

ScriptDialogs::ScriptDialogs(GtkWindow* window, WebKitWebView* view, std::string fallback_title, DialogExits& exits)
    : window_(window),
      view_(view),
      exits_(exits),
      fallback_title_(std::move(fallback_title)),
      dialog_signal_(connect_signal(view, "script-dialog", on_script_dialog, this)),
      resource_signal_(connect_signal(view, "resource-load-started", on_resource, this)),
      load_signal_(connect_signal(view, "load-changed", on_load, this)) {}

void ScriptDialogs::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new life of the launcher page connects again.
  if (event == WEBKIT_LOAD_STARTED) static_cast<ScriptDialogs*>(data)->base_url_.clear();
}

void ScriptDialogs::on_resource(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer data) {
  // The page knows its server before it frames any page of it.
  static_cast<ScriptDialogs*>(data)->learn_page();
}

void ScriptDialogs::learn_page() {
  if (!base_url_.empty() || asking_) return;
  asking_ = true;
  page_api::base_url(view_, [weak = weak_from_this()](const std::string& base_url) {
    auto self = weak.lock();
    if (!self) return;
    self->base_url_ = base_url;
    page_api::language(self->view_, [weak](const std::string& language) {
      auto again = weak.lock();
      if (!again) return;
      again->language_ = language;
      again->asking_ = false;
    });
  });
}

gboolean ScriptDialogs::on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  const ShellTexts& texts = shell_texts(self->language_);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  // The leave-page question comes from the launcher's own close of a tab,
  // which the module does not announce.
  const std::string tab =
      type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? "" : self->exits_.take_tab(kind_of(type));
  if (self->exits_.closing(tab)) {
    // The user closed this tab from one of its dialogs: answered as
    // cancelled, unseen and at once (the engine ends a dialog that its
    // handler did not keep), so the page's script goes on to the close.
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(script, FALSE);
    return TRUE;
  }
  const char* message = webkit_script_dialog_get_message(script);
  // Cut before layout: a page's text of millions of characters would keep
  // the window from answering for many seconds.
  const std::string shown = bounded_text(message ? message : "", kDialogTextChars, kDialogTextLines);

  // The server heads the dialog, so a page cannot pass its text off as the
  // launcher's; the page's text goes below it.
  const std::string server = self->base_url_.empty() ? self->fallback_title_ : self->base_url_;
  GtkWidget* dialog = gtk_message_dialog_new(
      self->window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      server.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", shown.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), server.c_str());
  give_width(GTK_MESSAGE_DIALOG(dialog));
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(leaving ? texts.stay : texts.cancel).c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(leaving ? texts.leave : texts.ok).c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  // The leave-page question stays out of Ctrl+W: it is a tab's close already.
  if (!leaving) DialogExits::tag(dialog, tab);
  auto* open = new OpenDialog{webkit_script_dialog_ref(script)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const char* value = webkit_script_dialog_prompt_get_default_text(script);
    gtk_entry_set_text(GTK_ENTRY(open->entry), bounded_text(value ? value : "", kPromptDefaultChars).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_end(GTK_BOX(area), open->entry, FALSE, FALSE, 0);
    gtk_widget_show(open->entry);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), open);
  gtk_widget_show(dialog);
  // The field takes the keys of a prompt; Return in it still answers OK.
  gtk_widget_grab_focus(open->entry ? open->entry
                                    : gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  // Answered later: the page waits until the dialog is closed.
  return TRUE;
}

}  // namespace morv
