#pragma once

// A page for the tests of secure contexts and permissions, served by the
// user's server and by other sites: it answers questions posted to it
// (its secure-context state, a permission request, repeated if asked) to
// the top window, has a copy button, a button that opens a popup and one
// that asks for the location, and frames a nested page (with the `allow`
// attribute asked for), reloads itself or goes to another page on request.

#include <string>
#include <vector>

#include "page_fixture.h"

namespace morv::e2e::page {

inline std::string probe_page(const std::string& popup_url) {
  return R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>probe</title>
<style>body { margin: 0 } button { display: block; width: 300px; height: 80px }</style></head><body>
<button id="copy">copy</button>
<button id="popup">popup</button>
<button id="locate">locate</button>
<script>
const report = (data) => top.postMessage(Object.assign({ type: 'PROBE', origin: location.origin }, data), '*');
const copy = async () => {
  try { await navigator.clipboard.writeText('copied from ' + location.host); return 'written'; }
  catch (e) { return e.name; }
};
document.getElementById('copy').addEventListener('click', async () => report({ kind: 'click-copy', answers: [await copy()] }));
document.getElementById('popup').addEventListener('click', () => window.open()HTML" +
         js(popup_url) + R"HTML(, 'popup', 'width=400,height=300'));
document.getElementById('locate').addEventListener('click', async () => report({ kind: 'click-locate', answers: [await ask.location()] }));
const locate = (geolocation, how) => new Promise((resolve) => geolocation[how](
  () => resolve('allowed'), (e) => resolve(e.code === 1 ? 'denied' : 'allowed'), { timeout: 2000 }));
// Tried by the page itself, with no user's action before it.
let copyAtLoad = 'not tried';
const ask = {
  state: async () => ({ secure: isSecureContext, clipboard: typeof navigator.clipboard,
                        subtle: typeof crypto.subtle, notification: Notification.permission, copyAtLoad }),
  // What of the shell the page can see.
  reach: async () => [typeof window.__SHELL__, typeof window.webkit],
  notification: () => Notification.requestPermission(),
  notify: () => new Promise((resolve) => {
    const shown = new Notification('from ' + location.host);
    shown.onshow = () => resolve('shown');
    shown.onerror = () => resolve('error');
  }),
  location: () => locate(navigator.geolocation, 'getCurrentPosition'),
  watch: () => locate(navigator.geolocation, 'watchPosition'),
  // From a frame that the page makes and scripts at once, before it loads.
  blankLocation: () => {
    const blank = document.createElement('iframe');
    document.body.appendChild(blank);
    return locate(blank.contentWindow.navigator.geolocation, 'getCurrentPosition');
  },
  camera: async () => {
    const stream = await navigator.mediaDevices.getUserMedia({ video: true });
    for (const track of stream.getTracks()) track.stop();
    return 'granted';
  },
  microphone: async () => {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    return 'granted';
  },
};
window.addEventListener('message', async (event) => {
  const command = event.data;
  if (!command || typeof command !== 'object') return;
  if (typeof command.nest === 'string') {
    const nested = document.createElement('iframe');
    if (typeof command.allow === 'string') nested.setAttribute('allow', command.allow);
    nested.src = command.nest;
    document.body.appendChild(nested);
  }
  if (command.reload === true) location.reload();
  if (typeof command.go === 'string') location.href = command.go;
  if (typeof command.ask === 'string') {
    const calls = Array.from({ length: command.times || 1 }, () => ask[command.ask]());
    const answers = await Promise.all(calls.map((call) => call.catch((e) => e.name)));
    report({ kind: command.ask, seq: command.seq, answers });
  }
});
window.addEventListener('load', async () => {
  if (typeof navigator.clipboard === 'object') copyAtLoad = await copy();
  top.postMessage({ type: 'READY', href: location.href }, '*');
});
</script></body></html>)HTML";
}

// Posts the question `what` (a member of the probe page's `ask`), `times`
// at once, to the probe page at `window_expr` and returns its report
// ({from, origin, data: {answers}}), or null after `timeout`.
inline Json ask_probe(Life& life, const std::string& window_expr, const std::string& what, int times = 1,
                      std::chrono::milliseconds timeout = 20s) {
  static int seq = 0;
  const int mine = ++seq;
  life.eval(window_expr + ".postMessage(" + js({{"ask", what}, {"seq", mine}, {"times", times}}) + ", '*');");
  const std::string found =
      "__probe.find((p) => p.data && p.data.type === 'PROBE' && p.data.seq === " + std::to_string(mine) + ")";
  if (!life.wait_for(found, timeout)) return nullptr;
  return life.eval("return " + found + ";");
}

// The message dialogs shown over `window` now.
inline std::vector<GtkMessageDialog*> message_dialogs(GtkWindow* window) {
  std::vector<GtkMessageDialog*> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
    if (gtk_window_get_transient_for(GTK_WINDOW(item->data)) == window) {
      dialogs.push_back(GTK_MESSAGE_DIALOG(item->data));
    }
  }
  g_list_free(toplevels);
  return dialogs;
}

// A real click on the button of `dialog` that gives `response`.
inline void click_response(GtkMessageDialog* dialog, int response, bool wait_sensitive = true) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(button); }));
  // As the user sees it: a button that takes no click yet is waited for.
  if (wait_sensitive) {
    ASSERT_TRUE(run_until([&] { return gtk_widget_is_sensitive(button); }));
  }
  GtkAllocation allocation{};
  gtk_widget_get_allocation(button, &allocation);
  int x = 0;
  int y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog), allocation.width / 2, allocation.height / 2,
                                               &x, &y));
  click_window(GTK_WINDOW(dialog), x, y);
}

}  // namespace morv::e2e::page
