/*
 * Adds an embedded script to a content manager, to run in all frames at document start, in a
 * script world apart from the page's own.
 */
#include "script_world.h"

#include <string>

#include "page_host.h"

namespace morv {

bool add_shell_frame_script(WebKitUserContentManager* manager, std::string_view file) {
  const auto source = embedded_shell_script(file);
  if (!source) return false;
  const std::string text(*source);
  WebKitUserScript* script = webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              kShellScriptWorld, nullptr, nullptr);
  // The manager takes its own reference, so ours is released next.
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return true;
}

}  // namespace morv
