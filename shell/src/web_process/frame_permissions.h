#pragma once

#include <memory>

#include "module.h"

namespace morv {

// Refuses the location, the camera and the microphone, in the page itself,
// to every document below the launcher page that is not of the server's
// origin, so that only the server's documents can bring up the view's
// question.
std::unique_ptr<ModuleFeature> make_frame_permissions(WebProcessModule& module);

}  // namespace morv
