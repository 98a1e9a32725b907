#pragma once

// Helpers for the tests of the launcher page: one page life with a probe of
// the window messages that reach the page, a snapshot of its tabs, and a
// relay page that the tests use to post messages from inside a tab frame.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

// After the test headers: the X11 headers define macros that clash with them.
#include <gdk/gdkx.h>

namespace morv::e2e::page {

inline constexpr const char* kSavedTabsKey = "morv_saved_tabs";

// The server's page in the tests. It tells the launcher when it has loaded
// (a message of another type, which the launcher ignores), posts whatever
// messages a test hands it to its parent or to the top window, and frames a
// nested page on request.
inline constexpr const char* kRelayPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>relay</title></head><body><script>
window.addEventListener('message', (event) => {
  const command = event.data;
  if (!command || typeof command !== 'object') return;
  if (typeof command.nest === 'string') {
    const nested = document.createElement('iframe');
    nested.src = command.nest;
    document.body.appendChild(nested);
  }
  if (Array.isArray(command.messages)) {
    const target = command.relay === 'top' ? top : parent;
    for (const message of command.messages) target.postMessage(message, '*');
  }
});
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";

// Registered after the page's own listener, so that whatever this probe has
// seen the page has handled already. `from` names the tab frame that posted
// the message, "nested:<tab id>" for a page framed inside one, "self" for
// the launcher page itself.
inline constexpr const char* kMessageProbe = R"JS(
if (!window.__probe) {
  window.__probe = [];
  window.addEventListener('message', (event) => {
    let from = 'unknown';
    if (event.source === window) from = 'self';
    for (const frame of document.querySelectorAll('iframe')) {
      const tab = frame.id.replace(/^iframe-/, '');
      if (frame.contentWindow === event.source) from = tab;
      // Of a cross-origin window only existing frames may be asked for.
      else if (frame.contentWindow && frame.contentWindow.length > 0 && frame.contentWindow.frames[0] === event.source)
        from = 'nested:' + tab;
    }
    window.__probe.push({ from, origin: event.origin, data: event.data });
  });
}
)JS";

// JavaScript source for a value (JSON is valid JavaScript).
inline std::string js(const Json& value) { return value.dump(); }

// The JavaScript expression of a tab frame's window.
inline std::string frame_window(const std::string& tab_id) {
  return "document.getElementById(" + js("iframe-" + tab_id) + ").contentWindow";
}

// The JavaScript expression of the first page framed inside a tab frame.
inline std::string nested_window(const std::string& tab_id) { return frame_window(tab_id) + ".frames[0]"; }

// Counts the context menus that the web view is about to show, and shows none.
class MenuCounter {
 public:
  explicit MenuCounter(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(
        view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) -> gboolean {
          ++static_cast<MenuCounter*>(self)->count_;
          return TRUE;
        }),
        this);
  }
  ~MenuCounter() { g_signal_handler_disconnect(view_, handler_); }
  MenuCounter(const MenuCounter&) = delete;
  MenuCounter& operator=(const MenuCounter&) = delete;
  int count() const { return count_; }

 private:
  WebKitWebView* view_;
  gulong handler_ = 0;
  int count_ = 0;
};

// One life of the launcher page.
class Life {
 public:
  explicit Life(const TestHome& home, std::vector<std::string> languages = {"en-US"})
      : launcher_(home, std::move(languages)) {
    launcher_.wait_loaded();
    install_probe();
  }

  Launcher& launcher() { return launcher_; }
  Json eval(const std::string& body) { return launcher_.eval(body); }
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = 20s) {
    return launcher_.wait_for(condition, timeout);
  }

  // A new page life on the same web view (the probe comes back with it).
  void reload() {
    launcher_.reload();
    install_probe();
  }

  // Waits until every shell call that the page made before has been
  // answered: the shell answers calls in the order in which they come.
  void settle_shell_calls() { eval("await __SHELL__.core.invoke('get_server_ip');"); }

  bool wait_workspace() { return wait_for("document.getElementById('appView').classList.contains('active')"); }

  // Stops the workspace from opening in this page life: the connecting pause
  // then calls a stub that only notes the base URL and the time. Used where
  // a faulty page would frame a host off the loopback network.
  void stub_workspace() {
    eval("initAppView = () => { window.__workspaceBase = baseUrl; window.__workspaceAt = performance.now(); };");
  }

  // The ids of the tab buttons, in bar order.
  std::vector<std::string> tab_ids() {
    return eval("return [...document.getElementById('tabList').children].map((b) => b.id.replace(/^btn-/, ''));")
        .get<std::vector<std::string>>();
  }
  std::vector<std::string> labels() {
    return eval("return [...document.querySelectorAll('#tabList .tab-title')].map((l) => l.textContent);")
        .get<std::vector<std::string>>();
  }
  // The source attribute of each tab frame, in document order (a failed
  // tab's message lies beside its frame).
  std::vector<std::string> frame_sources() {
    return eval(
               "return [...document.querySelectorAll('#iframeContainer > .app-iframe')]"
               ".map((f) => f.getAttribute('src'));")
        .get<std::vector<std::string>>();
  }
  // The active tab's id when exactly one button and its own frame are
  // active, otherwise a description of what is active.
  std::string active_tab() {
    return eval(R"JS(
      const buttons = [...document.querySelectorAll('#tabList .active')].map((e) => e.id);
      const frames = [...document.querySelectorAll('#iframeContainer .active')].map((e) => e.id);
      if (buttons.length === 1 && frames.length === 1 && buttons[0].slice(4) === frames[0].slice(7))
        return buttons[0].slice(4);
      return 'buttons=' + buttons.join(',') + ' frames=' + frames.join(',');
    )JS")
        .get<std::string>();
  }
  // `tabsData` as [id, record] pairs, in its own order.
  Json records() { return eval("return Object.entries(tabsData);"); }

  // The stored tab list: its text, or null when the key is absent.
  Json saved() { return eval("return localStorage.getItem(" + js(kSavedTabsKey) + ");"); }
  void seed_saved(const Json& text) {
    if (text.is_null()) {
      eval("localStorage.removeItem(" + js(kSavedTabsKey) + ");");
    } else {
      eval("localStorage.setItem(" + js(kSavedTabsKey) + ", " + js(text) + ");");
    }
  }

  Json alert() {
    return eval(R"JS(
      const overlay = document.getElementById('customAlertOverlay');
      return overlay.classList.contains('hidden') ? null : document.getElementById('customAlertText').textContent;
    )JS");
  }

  void click_new_tab() { eval("document.querySelector('.new-tab-btn').click();"); }
  void click_tab(const std::string& id) { eval("document.getElementById(" + js("btn-" + id) + ").click();"); }
  // Closing a tab's page takes a moment: the page is left as by a navigation.
  void click_close(const std::string& id) {
    eval("document.querySelector(" + js("#btn-" + id + " .tab-close") + ").click();");
    wait_for("!document.getElementById(" + js("btn-" + id) + ")");
  }

  // A real click of the X server at the centre of the element `selector`.
  void real_click(const std::string& selector) {
    const auto [x, y] = centre(selector);
    launcher_.click(x, y);
  }
  // The same with the right button.
  void real_right_click(const std::string& selector) {
    const auto [x, y] = centre(selector);
    launcher_.click(x, y, 3);
  }
  // The centre of the element `selector`, in window coordinates.
  std::pair<int, int> centre(const std::string& selector) {
    const Json point = eval("const r = document.querySelector(" + js(selector) +
                            ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                            "Math.round(r.top + r.height / 2)];");
    return {point[0].get<int>(), point[1].get<int>()};
  }

  // Waits until the relay page in the frame `from` (a tab id, or
  // "nested:" and a tab id) has loaded.
  bool wait_ready(const std::string& from) {
    return wait_for("__probe.some((p) => p.data && p.data.type === 'READY' && p.from === " + js(from) + ")");
  }

  // Has the page at `window_expr` post `messages` to its parent ("parent")
  // or to the top window ("top"), and waits until the launcher has handled
  // them: a marker posted after them from the same window has arrived.
  void post_from(const std::string& window_expr, const std::string& relay, Json messages) {
    const int seq = ++seq_;
    messages.push_back({{"type", "MARKER"}, {"seq", seq}});
    eval(window_expr + ".postMessage(" + js({{"relay", relay}, {"messages", messages}}) + ", '*');");
    wait_for("__probe.some((p) => p.data && p.data.type === 'MARKER' && p.data.seq === " + std::to_string(seq) + ")");
  }
  // A message posted by the tab frame `tab_id` to the launcher page.
  void post_from_tab(const std::string& tab_id, const Json& message) {
    post_from(frame_window(tab_id), "parent", Json::array({message}));
  }

 private:
  void install_probe() { launcher_.eval(kMessageProbe); }

  Launcher launcher_;
  int seq_ = 0;
};

// Waits for the data of the report numbered `seq` that a test page posts to
// the top as {type: 'REPORT', seq, ...}; null if none came.
inline Json wait_report(Life& life, int seq) {
  const std::string find =
      "__probe.find((p) => p.data && p.data.type === 'REPORT' && p.data.seq === " + std::to_string(seq) + ")";
  if (!life.wait_for(find)) return nullptr;
  return life.eval("return " + find + ".data;");
}

// Asks the test page in `window` (a script expression of the launcher page)
// for its report, by a message with the number `seq`, and waits for it.
inline Json window_report(Life& life, const std::string& window, int seq) {
  life.eval(window + ".postMessage({ report: " + std::to_string(seq) + " }, '*');");
  return wait_report(life, seq);
}

// The same of the test page in the tab frame of `tab`.
inline Json frame_report(Life& life, const std::string& tab, int seq) {
  return window_report(life, frame_window(tab), seq);
}

// A loopback server whose start page is the relay page.
struct Server {
  explicit Server(std::string address = "127.0.0.7") : http(std::move(address)) { http.page("/", kRelayPage); }
  std::string base() const { return http.origin(); }
  LoopbackServer http;
};

// The stored tab list as the page writes it: compact JSON, members in the
// order title, url, isClosable.
struct Saved {
  std::string title;
  std::string url;
  bool closable = true;
};
inline std::string saved_list(const std::vector<Saved>& tabs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& tab : tabs) {
    nlohmann::ordered_json entry;
    entry["title"] = tab.title;
    entry["url"] = tab.url;
    entry["isClosable"] = tab.closable;
    list.push_back(entry);
  }
  return list.dump();
}

}  // namespace morv::e2e::page
