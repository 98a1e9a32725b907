// The floor of the benchmark: the least a GTK and WebKitGTK program can do to
// put a server's page on screen. One maximized window, one web view, and a
// tiny page of its own that frames the server URL once, or FRAMES times with
// only the first frame shown.
//
//   morv-bench-floor URL [FRAMES] [--never-accelerate] [--sandbox] [--script-and-text]
//
// Rendering is left to the environment (WEBKIT_* variables) unless
// --never-accelerate asks the web view's settings to turn acceleration off.
// --sandbox runs the web process in the engine's sandbox, as the launcher
// does, so that what the sandbox itself costs can be told apart.
// --script-and-text makes the frames from a script of the page and puts a
// line of text above them, as a tab bar would: what any page that runs a
// script and shows text costs the engine, told apart from a launcher's own.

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [FRAMES] [--never-accelerate] [--sandbox] [--script-and-text]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  int frames = 1;
  bool never_accelerate = false;
  bool sandbox = false;
  bool script_and_text = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--never-accelerate") == 0) {
      never_accelerate = true;
    } else if (std::strcmp(argv[i], "--sandbox") == 0) {
      sandbox = true;
    } else if (std::strcmp(argv[i], "--script-and-text") == 0) {
      script_and_text = true;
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
  const std::string page = script_and_text ? scripted_page(url, frames) : frame_page(url, frames);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
