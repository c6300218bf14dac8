/*
 * Thin hooks onto the recording and the subset's state, with no logic of their own.
 */
#include "platform/testkit/camera_hooks.h"

#include <utility>

#include "platform/testkit/recorder.h"
#include "platform/testkit/scripted_camera.h"
#include "platform/win32/subset_state.h"

namespace morvala::testkit {

void UseScriptedCamera(std::vector<ScriptedCameraIndex> indices) {
    // Cleared before the sources change, so every count starts with the new cameras.
    Recording().requests.clear();
    win32::Subset().cameraSources = ScriptedCameraSources(std::move(indices));
}

CameraRequests RequestsReceived(int index) {
    return Recording().requests[index];
}

void FailCaptureWindowCreation() {
    Recording().failNextCaptureWindow = true;
}

}  // namespace morvala::testkit
