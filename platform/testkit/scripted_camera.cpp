// The scripted camera: a source that does what a test wrote down for it.
#include "platform/testkit/scripted_camera.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morvala::testkit {
namespace {

using drivers::Take;

class ScriptedCamera final : public drivers::CameraSource {
  public:
    ScriptedCamera(int index, ScriptedCameraIndex script)
        : index_(index), script_(std::move(script)) {}

    std::string Name() const override { return "scripted " + std::to_string(index_); }

    // The reason is set before the answer is known and matters only when it is false. Until a
    // connect succeeds, each call answers with script_.connects; once connected, every later call
    // is a reopen and takes the next of script_.reconnects, succeeding once they run out.
    bool Connect(std::string* reason) override {
        *reason = "scripted not to connect";
        if (!connected_) {
            connected_ = script_.connects;
            return connected_;
        }
        return NextOf(script_.reconnects, nextReconnect_, true);
    }

    bool AcceptsFormat() override { return script_.acceptsFormat; }

    // The scripted takes come first, then kPicture from then on. Only a picture writes the frame:
    // all zeros with no frames scripted, otherwise the frames in turn with the last repeated, so
    // frames {A, B} give A, B, B over three pictures.
    Take TakePicture(uint64_t, int, unsigned char* frame) override {
        Take take = NextOf(script_.takes, nextTake_, Take::kPicture);
        if (take != Take::kPicture) {
            return take;
        }
        if (script_.frames.empty()) {
            std::memset(frame, 0, drivers::kFrameBytes);
            return take;
        }
        std::memcpy(frame, script_.frames[nextFrame_].data(), drivers::kFrameBytes);
        if (nextFrame_ + 1 < script_.frames.size()) {
            ++nextFrame_;
        }
        return take;
    }

  private:
    // Returns script[next] and moves next on, or onceUsedUp for every call after the end.
    template <typename T>
    static T NextOf(const std::vector<T>& script, size_t& next, T onceUsedUp) {
        return next < script.size() ? script[next++] : onceUsedUp;
    }

    int index_;
    ScriptedCameraIndex script_;
    bool connected_ = false;
    size_t nextFrame_ = 0;
    size_t nextTake_ = 0;
    size_t nextReconnect_ = 0;
};

}  // namespace

// Each frame's size is checked here, once, so TakePicture can copy kFrameBytes without looking.
drivers::CameraSources ScriptedCameraSources(std::vector<ScriptedCameraIndex> indices) {
    for (const ScriptedCameraIndex& index : indices) {
        for (const std::vector<unsigned char>& frame : index.frames) {
            if (frame.size() != drivers::kFrameBytes) {
                std::fprintf(stderr, "UseScriptedCamera: a frame of %zu bytes, not %d\n",
                             frame.size(), drivers::kFrameBytes);
                std::abort();
            }
        }
    }
    return [indices = std::move(indices)](int index) -> std::unique_ptr<drivers::CameraSource> {
        if (index < 0 || static_cast<size_t>(index) >= indices.size()) {
            return nullptr;
        }
        // Each call builds a camera at the start of its script, from its own copy of it.
        return std::make_unique<ScriptedCamera>(index, indices[index]);
    };
}

}  // namespace morvala::testkit
