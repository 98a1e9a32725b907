#include "frame_history.h"

#include <stdexcept>
#include <string>

#include "gobject_ptr.h"
#include "script_world.h"

namespace morv {
namespace {

constexpr const char* kScriptPath = "/com/root/morv-app/shell/frame_history.js";

std::string frame_history_script() {
  GBytesPtr bytes(g_resources_lookup_data(kScriptPath, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) throw std::runtime_error("the frame history script is not embedded");
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

}  // namespace

FrameHistory::FrameHistory(WebKitUserContentManager* manager) {
  const std::string script = frame_history_script();
  // All frames, because a URL pattern cannot name "frames of the launcher
  // page"; the script itself does nothing outside the launcher's tab frames.
  WebKitUserScript* user_script = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kShellScriptWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
}

}  // namespace morv
