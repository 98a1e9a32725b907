// The floor of the benchmark: the least a GTK and WebKitGTK program can do to
// put a server's page on screen. One maximized window, one web view, and a
// tiny page of its own that frames the server URL once, or FRAMES times with
// only the first frame shown.
//
//   morv-bench-floor URL [FRAMES] [--never-accelerate] [--sandbox] [--script-and-text] [--tab-bar]
//
// Rendering is left to the environment (WEBKIT_* variables) unless
// --never-accelerate asks the web view's settings to turn acceleration off.
// --sandbox runs the web process in the engine's sandbox, as the launcher
// does, so that what the sandbox itself costs can be told apart.
// --script-and-text makes the frames from a script of the page and puts a
// line of text above them, as a tab bar would: what any page that runs a
// script and shows text costs the engine, told apart from a launcher's own.
// --tab-bar puts the one frame under a bar of tabs styled as the launcher's
// (the same colour transitions), and Ctrl+T and Ctrl+W open a tab of the URL
// and close the shown one, as in the launcher: the long day's floor, what a
// bare engine that shows the same tab bar keeps after the same rounds.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string frame_page(const std::string& url, int frames) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "html,body{margin:0;height:100%;overflow:hidden}"
      "iframe{position:absolute;top:0;left:0;width:100%;height:100%;border:none;display:none}"
      "iframe.shown{display:block}</style></head><body>";
  for (int i = 0; i < frames; ++i) {
    page += i == 0 ? "<iframe class=\"shown\" src=\"" : "<iframe src=\"";
    page += url;
    page += "\"></iframe>";
  }
  page += "</body></html>";
  return page;
}

// The same frames, made by the page's script under a one-line bar of text.
std::string scripted_page(const std::string& url, int frames) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
         "html,body{margin:0;height:100%;overflow:hidden;font-family:sans-serif}"
         "#bar{height:36px;line-height:36px;padding:0 12px;font-size:14px}"
         "iframe{position:absolute;top:36px;left:0;width:100%;height:calc(100% - 36px);border:none;"
         "display:none}iframe.shown{display:block}</style></head><body><div id=\"bar\">Start</div><script>"
         "for(let i=0;i<" +
         std::to_string(frames) +
         ";++i){const f=document.createElement('iframe');if(i===0)f.className='shown';f.src='" + url +
         "';document.body.appendChild(f);}</script></body></html>";
}

// The launcher's tab bar and its tabs, in their own style, without any of
// the launcher's other work: no saved list, no load watch, no shell.
std::string tab_bar_page(const std::string& url) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
         "html,body{margin:0;height:100%;overflow:hidden;font-family:'Segoe UI',Tahoma,Geneva,Verdana,sans-serif}"
         "#bar{display:flex;background:#0f172a;padding:4px 4px 0 4px;gap:2px;align-items:flex-end;height:32px;"
         "box-sizing:border-box}#tabs{display:flex;gap:2px;height:100%}"
         ".tab{background:#334155;color:#94a3b8;padding:0 10px;border-radius:6px 6px 0 0;cursor:pointer;"
         "display:flex;align-items:center;gap:8px;font-size:0.8rem;height:28px;max-width:180px;min-width:100px;"
         "transition:background 0.2s,color 0.2s;box-sizing:border-box}"
         ".tab.active{background:#f1f5f9;color:#0f172a;font-weight:600}"
         ".tab-title{overflow:hidden;text-overflow:ellipsis;white-space:nowrap;flex:1}"
         ".tab-close{font-size:1rem;line-height:1;opacity:0.6;border-radius:50%;width:16px;height:16px;"
         "display:flex;align-items:center;justify-content:center;transition:all 0.2s}"
         "#new{background:transparent;color:#94a3b8;border:none;font-size:1.2rem;padding:0 8px 4px 8px;"
         "height:28px;transition:color 0.2s}"
         "iframe{position:absolute;top:32px;left:0;width:100%;height:calc(100% - 32px);border:none;display:none}"
         "iframe.active{display:block}</style></head><body><div id=\"bar\"><div id=\"tabs\"></div>"
         "<button id=\"new\">+</button></div><script>"
         "let count=0;"
         "function show(id){for(const e of document.querySelectorAll('.tab,iframe'))e.classList.remove('active');"
         "document.getElementById('t'+id).classList.add('active');"
         "document.getElementById('f'+id).classList.add('active');}"
         "function openTab(closable){const id=++count;const tab=document.createElement('div');tab.className='tab';"
         "tab.id='t'+id;const label=document.createElement('span');label.className='tab-title';"
         "label.textContent=closable?'New Session':'Start';tab.appendChild(label);"
         "if(closable){const close=document.createElement('span');close.className='tab-close';"
         "close.textContent='\\u00D7';tab.appendChild(close);}document.getElementById('tabs').appendChild(tab);"
         "const frame=document.createElement('iframe');frame.id='f'+id;frame.src='" +
         url +
         "';document.body.appendChild(frame);show(id);}"
         "function closeTab(){const tab=document.querySelector('.tab.active');if(!tab||tab.id==='t1')return;"
         "const id=tab.id.substring(1);tab.remove();document.getElementById('f'+id).remove();"
         "const tabs=document.getElementsByClassName('tab');show(tabs[tabs.length-1].id.substring(1));}"
         "openTab(false);</script></body></html>";
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  const guint key = gdk_keyval_to_lower(event->keyval);
  const char* script = key == GDK_KEY_t ? "openTab(true)" : key == GDK_KEY_w ? "closeTab()" : nullptr;
  if (script == nullptr) return FALSE;
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [FRAMES] [--never-accelerate] [--sandbox] [--script-and-text] [--tab-bar]\n",
                 argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  int frames = 1;
  bool never_accelerate = false;
  bool sandbox = false;
  bool script_and_text = false;
  bool tab_bar = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--never-accelerate") == 0) {
      never_accelerate = true;
    } else if (std::strcmp(argv[i], "--sandbox") == 0) {
      sandbox = true;
    } else if (std::strcmp(argv[i], "--script-and-text") == 0) {
      script_and_text = true;
    } else if (std::strcmp(argv[i], "--tab-bar") == 0) {
      tab_bar = true;
    } else {
      frames = std::atoi(argv[i]);
    }
  }
  if (frames < 1) frames = 1;

  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_window_maximize(GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Before the view: its web process starts with it.
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* view = webkit_web_view_new();
  if (never_accelerate) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  // The key handler runs before the view's own, as the launcher's shortcuts do.
  if (tab_bar) g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), view);
  const std::string page = tab_bar           ? tab_bar_page(url)
                           : script_and_text ? scripted_page(url, frames)
                                             : frame_page(url, frames);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
