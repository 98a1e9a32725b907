#pragma once

#include <string>
#include <vector>

#include "environment.h"

namespace morv {

// One variable to put into the process environment.
struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

// True when `dri_folder` holds a render node ("renderD" and a number) that
// this process may open for reading and writing, as a GPU driver would.
bool has_gpu_render_node(const std::string& dri_folder = "/dev/dri");

// The variables to set before the web engine starts so that it draws the
// way this machine serves best. Without a GPU, the compositing mode would
// only run its GL path on the CPU: turning it and the DMA-BUF renderer off
// shows the page in half the time and with about 60 % of the memory. With
// a GPU the engine's own choice stands. A user who set any of the engine's
// rendering variables has made the choice, and nothing is added.
std::vector<EnvironmentSetting> rendering_environment(bool gpu_render_node, const Environment& environment);

}  // namespace morv
