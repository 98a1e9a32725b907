#pragma once

// Every name that crosses between the launcher page, the shell's module in
// the web process and the UI process, with what each carries. The page's
// script holds the same names in its SHELL_PROTOCOL block: a name changed
// here changes there too. (Header only: the web-process module links no
// core library.)

namespace morv {

// The module's start, UI -> module: "(t)", the launcher view's page id.
inline constexpr const char* kModuleStartParameters = "(t)";

// User messages: the name, then the parameters, then the reply if any.

// Launcher page (bridge) -> module -> UI: "(s)", the call's text.
inline constexpr const char* kShellCallMessage = "morv-shell-call";
inline constexpr const char* kShellCallParameters = "(s)";
// UI -> module, the reply to kShellCallMessage: "(s)", the encoded answer.
inline constexpr const char* kShellCallReply = "(s)";
// UI -> module: a call into the launcher page's `shellApi`, "(ss)", the
// member's name and its arguments as a JSON array.
inline constexpr const char* kPageCallMessage = "morv-page-call";
inline constexpr const char* kPageCallParameters = "(ss)";
// Module -> UI, the reply to kPageCallMessage: "(bs)", whether it ran and
// its result as JSON, or why it failed.
inline constexpr const char* kPageCallReply = "(bs)";
// UI -> module: "(s)", the server's origin to connect to early; no reply.
inline constexpr const char* kPreconnectMessage = "morv-preconnect";
inline constexpr const char* kPreconnectParameters = "(s)";
// Module -> UI: a tab frame's own document load sent its request, "(ss)":
// the id of the tab frame's element and the address asked for. Only loads
// named so can fail a tab; those of frames nested in a tab's page are that
// page's business.
inline constexpr const char* kTabFrameLoadMessage = "morv-tab-frame-load";
inline constexpr const char* kTabFrameLoadParameters = "(ss)";
// UI -> module before the window closes: no parameters. The module runs each
// tab page's leave-page check without leaving the page.
inline constexpr const char* kLeaveCheckMessage = "morv-leave-check";
// Module -> UI, the reply to kLeaveCheckMessage: "(as)", the titles of the
// tabs whose pages would ask before they are left, in the tab bar's order.
inline constexpr const char* kLeaveCheckReply = "(as)";
// Module -> UI just before the engine shows a dialog that a tab's page asked
// for: "(ss)", the kind ("alert", "confirm", "prompt", "print") and the id
// of the tab frame's element. The view's next dialog of that kind is that
// tab's.
inline constexpr const char* kPageDialogMessage = "morv-page-dialog";
inline constexpr const char* kPageDialogParameters = "(ss)";
// Module -> UI, the notifications of a tab's page: "(ssttsss)", what
// happened ("show", "close" when the page closed it, "gone" when its
// document went), the tab frame element's id, the module's number of the
// document and the page's number of the notification in it, and the
// notification's title, body and tag (cut to a few KiB). "gone" names the
// document alone.
inline constexpr const char* kTabNotificationMessage = "morv-tab-notification";
inline constexpr const char* kTabNotificationParameters = "(ssttsss)";
// UI -> module when the user clicked a notification ("click") or the
// desktop closed it ("close"): "(tts)", the document's and the
// notification's number and what happened.
inline constexpr const char* kTabNotificationEvent = "morv-tab-notification-event";
inline constexpr const char* kTabNotificationEventParameters = "(tts)";

// DOM events on the launcher page's document; the module listens natively,
// so no framed page sees them.

// Page -> module, on a new tab frame's element: name its loads (above) from
// its empty first document on.
inline constexpr const char* kTabFrameWatchRequest = "morv-tab-watch";
// Page -> module, on a tab frame's element right before the page loads the
// address in its kTabFrameLoadAttribute into it.
inline constexpr const char* kTabFrameLoadRequest = "morv-tab-load";
// Page -> module, on a tab frame's element: reload it.
inline constexpr const char* kTabReloadRequest = "morv-tab-reload";
// Page -> module, on a tab frame's element: print its page (the print key).
inline constexpr const char* kTabPrintRequest = "morv-tab-print";
// Page -> module, on a tab frame's element: close the tab, after its page's
// leave-page check.
inline constexpr const char* kTabCloseRequest = "morv-tab-close";
// Module -> page, on the tab frame's element: the tab may be closed now.
inline constexpr const char* kTabClosedReport = "morv-tab-closed";
// Module -> page, on a tab frame's element: a new document is shown, its
// address in `detail`.
inline constexpr const char* kFrameShownReport = "morv-frame-shows";
// Module -> page, on a tab frame's element: its load was redirected, the new
// address in `detail`.
inline constexpr const char* kFrameRedirectedReport = "morv-frame-redirected";

// Data attributes.

// Page -> module, on a tab frame's element: the address of kTabFrameLoadRequest.
inline constexpr const char* kTabFrameLoadAttribute = "data-morv-load";
// Page -> module, beside it for a tab that a page opened: the Referer of that
// load's request.
inline constexpr const char* kTabFrameReferrerAttribute = "data-morv-referrer";
// Module -> page, on the launcher document's root: tabs are closed through
// kTabCloseRequest.
inline constexpr const char* kTabCloseAttribute = "data-morv-tab-close";
// Page -> module, on the launcher document's root: the origin of the server
// it connects to, as the engine writes a document's origin; set before the
// page makes any tab frame, taken away when the address changes.
inline constexpr const char* kServerOriginAttribute = "data-morv-server";

}  // namespace morv
