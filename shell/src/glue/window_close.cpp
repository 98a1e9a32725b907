#include "window_close.h"

#include "leave_question.h"
#include "page_api.h"
#include "tab_protocol.h"

namespace morv {
namespace {

// How long the window waits for the pages' answers before it closes
// anyway: each page's handlers are stopped after kLeaveHandlerSeconds, so
// only a web process that is stuck elsewhere takes this long. While a page
// shows a dialog of its own meanwhile (an alert from its handler), the
// wait goes on.
constexpr guint kAnswerSeconds = 10;

}  // namespace

WindowClose::WindowClose(GtkWindow* window, WebKitWebView* view, std::string title)
    : window_(window),
      view_(view),
      title_(std::move(title)),
      delete_signal_(connect_signal(window, "delete-event", on_delete, this)) {}

WindowClose::~WindowClose() {
  stop_waiting();
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_widget_destroy(dialog_);
  }
}

gboolean WindowClose::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WindowClose*>(data);
  // One question at a time: a second close while the pages are asked, or
  // while the question is on screen, changes nothing.
  if (self->step_ != Step::kOpen) return TRUE;
  self->step_ = Step::kChecking;
  self->no_answer_ = g_timeout_add_seconds(kAnswerSeconds, on_no_answer, self);
  webkit_web_view_send_message_to_page(
      self->view_, webkit_user_message_new(kLeaveCheckMessage, nullptr), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer weak) {
        std::unique_ptr<std::weak_ptr<WindowClose>> owner(static_cast<std::weak_ptr<WindowClose>*>(weak));
        GObjectPtr<WebKitUserMessage> reply(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        auto alive = owner->lock();
        if (!alive) return;
        GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
        std::vector<std::string> titles;
        const bool answered = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kLeaveCheckReply));
        if (answered) {
          GVariantIter* iter = nullptr;
          g_variant_get(parameters, kLeaveCheckReply, &iter);
          const char* title = nullptr;
          while (g_variant_iter_loop(iter, "&s", &title)) titles.emplace_back(title);
          g_variant_iter_free(iter);
        }
        alive->checked(answered, std::move(titles));
      },
      new std::weak_ptr<WindowClose>(self->weak_from_this()));
  return TRUE;
}

gboolean WindowClose::on_no_answer(gpointer data) {
  auto* self = static_cast<WindowClose*>(data);
  if (self->shows_other_dialog()) return G_SOURCE_CONTINUE;
  self->no_answer_ = 0;
  self->close_now();
  return G_SOURCE_REMOVE;
}

bool WindowClose::shows_other_dialog() const {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* other = GTK_WINDOW(item->data);
    if (other != window_ && gtk_window_get_transient_for(other) == window_ && gtk_widget_get_visible(GTK_WIDGET(other)))
      shown = true;
  }
  g_list_free(windows);
  return shown;
}

void WindowClose::stop_waiting() {
  if (no_answer_) g_source_remove(no_answer_);
  no_answer_ = 0;
}

void WindowClose::checked(bool answered, std::vector<std::string> titles) {
  if (step_ != Step::kChecking) return;
  // No module, no launcher page, a web process that went: nothing to ask.
  if (!answered || titles.empty()) {
    stop_waiting();
    close_now();
    return;
  }
  page_api::language(view_, [weak = weak_from_this(), titles = std::move(titles)](std::string language) {
    if (auto self = weak.lock(); self && self->step_ == Step::kChecking) self->ask(titles, language);
  });
}

void WindowClose::ask(const std::vector<std::string>& titles, const std::string& language) {
  stop_waiting();
  step_ = Step::kAsking;
  const LeaveQuestion question = leave_question(language, titles);
  // The tabs' titles are the pages' own texts: plain text, never markup.
  dialog_ =
      gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", question.secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), title_.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog_), question.stay.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog_), question.leave.c_str(), GTK_RESPONSE_OK);
  // As the pages' own leave-page question: Enter leaves, Escape stays.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(dialog_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* owner = static_cast<WindowClose*>(self);
                     owner->dialog_ = nullptr;
                     if (owner->step_ == Step::kAsking) owner->step_ = Step::kOpen;
                   }),
                   this);
  gtk_widget_show(dialog_);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK));
}

void WindowClose::on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<WindowClose*>(data);
  const bool leave = response == GTK_RESPONSE_OK;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (leave) self->close_now();
}

void WindowClose::close_now() {
  step_ = Step::kClosing;
  // Past the handler: the window's destruction takes this object with it.
  gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace morv
