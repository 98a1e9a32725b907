// Asking the tabs' pages before the window closes.
//
// The view asks (kLeaveCheckMessage) which tabs' pages would ask. Each tab
// page gets a "beforeunload" event, as the engine fires one when the page
// is left; its handlers answer as they would then, by the same rules, and
// the page stays where it is. Each page answers only for its own tab, from
// an event of its own, and the view gets the answers from here, never from
// a page or from the launcher page's script. The event is made and read in
// a script world of this module's own: the engine's DOM API can make and
// send an event, but not read the text that a handler gave it. The world
// gets a global object in each document that is asked, only when the
// window is being closed.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <string>
#include <vector>

#include "frame_documents.h"
#include "gobject_ptr.h"
#include "tab_closing.h"
#include "tab_protocol.h"

namespace morv {

// Runs the "beforeunload" handlers of `frame`'s page without leaving it.
// The world's global in the page's document is what the handlers are
// entered from, so it is what the time limit stops.
bool TabClosing::would_ask(WebKitFrame* frame) {
  const std::string key = "check";
  if (!check_world_) check_world_ = webkit_script_world_new_with_name("morv-leave-check");
  JSGlobalContextRef global = webkit_frame_get_javascript_context_for_script_world(frame, check_world_);
  if (!global) return false;
  limit_.bound(key, global);
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, check_world_));
  GObjectPtr<JSCValue> asked(module_.evaluate(context.get(), "leave_check.js"));
  jsc_context_clear_exception(context.get());
  limit_.unbound(key);
  return asked && jsc_value_is_boolean(asked.get()) && jsc_value_to_boolean(asked.get());
}

std::string TabClosing::title_of(WebKitDOMElement* tab) const {
  const std::string frame_id = id_of(tab);
  WebKitDOMDocument* launcher = module_.launcher_document();
  if (!launcher || !g_str_has_prefix(frame_id.c_str(), "iframe-")) return "";
  const std::string label_id = "title-" + frame_id.substr(std::string("iframe-").size());
  WebKitDOMElement* label = webkit_dom_document_get_element_by_id(launcher, label_id.c_str());
  GCharPtr text(label ? webkit_dom_node_get_text_content(WEBKIT_DOM_NODE(label)) : nullptr);
  return text ? text.get() : "";
}

// The titles of the tabs whose pages would ask, in the order of the tab
// frames in the launcher document, which is the tab bar's.
std::vector<std::string> TabClosing::tabs_that_would_ask() {
  std::vector<std::string> titles;
  WebKitDOMDocument* launcher = module_.launcher_document();
  WebKitDOMElement* container = launcher ? webkit_dom_document_get_element_by_id(launcher, "iframeContainer") : nullptr;
  if (!container) return titles;
  const std::vector<TabDocument> documents = tab_documents();
  checking_ = true;
  for (WebKitDOMElement* tab = webkit_dom_element_get_first_element_child(container); tab;
       tab = webkit_dom_element_get_next_element_sibling(tab)) {
    if (!is_tab_frame_of(tab, launcher)) continue;
    bool asks = false;
    for (const TabDocument& document : documents) {
      if (document.tab == tab && document.asks_for_tab && would_ask(document.frame.get())) {
        asks = true;
        break;
      }
    }
    if (asks) titles.push_back(title_of(tab));
  }
  checking_ = false;
  return titles;
}

void TabClosing::answer_leave_check(WebKitUserMessage* message) {
  GVariantBuilder titles;
  g_variant_builder_init(&titles, G_VARIANT_TYPE("as"));
  for (const std::string& title : tabs_that_would_ask()) {
    // A text that is not UTF-8 cannot travel.
    GCharPtr valid(g_utf8_make_valid(title.c_str(), static_cast<gssize>(title.size())));
    g_variant_builder_add(&titles, "s", valid.get());
  }
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(kLeaveCheckMessage, g_variant_new(kLeaveCheckReply, &titles)));
}

}  // namespace morv
