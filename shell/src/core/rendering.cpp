#include "rendering.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string_view>

namespace morv {
namespace {

// The web engine's variables that choose how it draws. Setting one of them
// says how the user wants pages drawn, so the program keeps out of it.
constexpr std::array<std::string_view, 8> kUserRenderingChoices = {
    "WEBKIT_DISABLE_COMPOSITING_MODE",  "WEBKIT_FORCE_COMPOSITING_MODE",      "WEBKIT_DISABLE_DMABUF_RENDERER",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
    "WEBKIT_SKIA_GPU_PAINTING_THREADS", "WEBKIT_SKIA_CPU_PAINTING_THREADS",
};

bool is_render_node_name(std::string_view name) {
  constexpr std::string_view prefix = "renderD";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool has_gpu_render_node(const std::string& dri_folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(dri_folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_render_node_name(entry->d_name)) continue;
    const std::string path = dri_folder + "/" + entry->d_name;
    if (::access(path.c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

std::vector<EnvironmentSetting> rendering_environment(bool gpu_render_node, const Environment& environment) {
  for (std::string_view name : kUserRenderingChoices) {
    if (environment.get(std::string(name))) return {};
  }
  if (gpu_render_node) return {};
  // With compositing off the DMA-BUF renderer has nothing to do; turning it
  // off as well saves a few more MiB.
  return {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
}

}  // namespace morv
