#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "command_call.h"

namespace morv::page_api {

// The one place that names what the shell uses of the launcher page: the
// members of the page's frozen `shellApi` object. Each call runs in the
// launcher document of `view`; the name and the arguments travel as values
// of a fixed script, never as script text. A page without the member (a
// page life that has not started yet) answers null.

// A workspace shortcut ("new", "close", "next", ..., "zoom-in"); `tab` is
// the 1-based tab of "select", 0 the last. `done` gets the page's answer:
// false outside the workspace, "zoom" for the zoom keys, true otherwise.
void workspace_shortcut(WebKitWebView* view, const std::string& action, int tab,
                        std::function<void(Result<Json>)> done);

// The base URL of the server, "" until the page has connected.
void base_url(WebKitWebView* view, std::function<void(std::string)> done);

// The language of the launcher page's texts: "pl" or "en".
void language(WebKitWebView* view, std::function<void(std::string)> done);

// Opens `url`, a page of the server, as a new tab (the tab cap holds),
// whose first request carries `referrer` as its Referer unless it is "".
void open_link_tab(WebKitWebView* view, const std::string& url, const std::string& referrer);

// A tab frame's load of `url` is a download. `done` gets the tab whose first
// load it is ("" for none) and whether the download goes ahead (true also
// when the page does not answer).
void frame_download(WebKitWebView* view, const std::string& url,
                    std::function<void(const std::string& tab, bool download)> done);

// Takes away the tab `tab` (a tab id from frame_download) whose first load
// was a download.
void drop_download_tab(WebKitWebView* view, const std::string& tab);

// Tells the user how a download ended: `outcome` is "finished" or
// "failed", `name` the file's name, `reason` why it failed, `id` the
// shell's number of the finished download for the open_download and
// show_download commands (0 for a failed one), `opens` whether its Open is
// offered (not for a file that would run code).
void show_download_result(WebKitWebView* view, const std::string& outcome, const std::string& name,
                          const std::string& reason, std::uint64_t id, bool opens);

// Asks the user whether a page may go on downloading files without a
// click; the answer comes back through the answer_downloads command with
// `question`.
void ask_about_downloads(WebKitWebView* view, std::uint64_t question);

// Shows the tab whose frame element has the id `frame_id` (a tab whose page
// made a notification that the user clicked); nothing when it is gone.
void show_tab_of_frame(WebKitWebView* view, const std::string& frame_id);

// A tab frame's document could not be shown. `failure` has the fields
// `url` (as the frame asked for it), `frame` (the id of the tab frame's
// element), `reason` ("unreachable" or "cancelled"), `detail`, `elapsed`
// (milliseconds since its load started) and `addressFile` (where the
// server address is kept).
void show_load_failure(WebKitWebView* view, const Json& failure);

// The machine's network is back: every tab that failed tries again now.
void retry_failed_tabs(WebKitWebView* view);

// Calls the member `name` of `shellApi` with `args` (a JSON array) and hands
// its awaited result to `done`, as JSON. The named helpers above are the
// callers; new ones belong beside them.
void call(WebKitWebView* view, const std::string& name, const Json& args, std::function<void(Result<Json>)> done = {});

}  // namespace morv::page_api
