// The scripted camera behind UseScriptedCamera.
#pragma once

#include <vector>

#include "platform/drivers/camera.h"
#include "platform/testkit/camera_hooks.h"

namespace morvala::testkit {

// Capture driver index i opens a scripted camera that follows indices[i]; indices past the
// end have no source.
drivers::CameraSources ScriptedCameraSources(std::vector<ScriptedCameraIndex> indices);

}  // namespace morvala::testkit
