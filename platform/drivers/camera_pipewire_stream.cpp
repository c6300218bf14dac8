// The PipeWire stream behind a camera: a thread loop of PipeWire's own runs the connection;
// the caller's thread only takes the loop's lock to look at what has come.
#include "platform/drivers/camera_pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/drivers/camera_pipewire_picture.h"

namespace morvala::drivers {
namespace {

// A running session lists its nodes and links a camera within milliseconds; these only bound
// a daemon or a camera that never answers.
constexpr int kListPatienceMs = 2000;
// Integer division gives the whole seconds printed in the reasons: 3000 shows as 3 s, and a value
// such as 2500 would show as 2 s.
constexpr int kLinkPatienceMs = 3000;

// Where a client looks for the daemon, for the line that says none is there.
std::string WhereTheDaemonListens() {
    // An unset or empty PIPEWIRE_REMOTE falls back to the default socket name "pipewire-0".
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string socket = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
    // socket is never empty here, so front() has a character to read; an absolute socket path is
    // reported as it stands.
    if (socket.front() == '/') {
        return "nothing at " + socket;
    }
    // PIPEWIRE_RUNTIME_DIR is tried before XDG_RUNTIME_DIR, and the first one set and non-empty
    // wins: with only XDG_RUNTIME_DIR=/run/x, the line reads "nothing at /run/x/pipewire-0".
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* folder = std::getenv(variable);
        if (folder != nullptr && *folder != '\0') {
            return "nothing at " + std::string(folder) + "/" + socket;
        }
    }
    // Reached only for a relative socket name when neither folder variable is set to a non-empty
    // value.
    return "XDG_RUNTIME_DIR is not set";
}

// One Video/Source node as the registry announced it; name becomes the stream's target, and
// description is a second way to match what the caller wanted.
struct CameraNode {
    std::string name;
    std::string description;
};

// Open creates every PipeWire object, and the destructor tears them down; the static callbacks run
// on PipeWire's thread with `this` as their data, and only write the fields below, which the
// caller's thread reads under Lock.
class Stream : public PipeWireCameraStream {
  public:
    ~Stream() override;
    bool Open(const std::string& wanted, bool untilStreaming, std::string* reason);
    StreamTake TakeNewest(int waitMs, CameraPicture* picture) override;

  private:
    // Holds the thread loop's lock for a scope; the loop runs its callbacks with this lock held,
    // so the caller's thread never reads a field while a callback writes it.
    class Lock {
      public:
        explicit Lock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
        ~Lock() { pw_thread_loop_unlock(loop_); }

      private:
        pw_thread_loop* loop_;
    };

    bool ListCameras(std::string* reason);
    bool LinkCamera(const std::string& target, bool untilStreaming, std::string* reason);
    // Waits on the loop (its lock held) until done() or the deadline; false on time-out.
    template <typename Done>
    bool WaitUntil(timespec* deadline, Done done);

    static void OnCoreDone(void* data, uint32_t id, int seq);
    static void OnCoreError(void* data, uint32_t id, int seq, int res, const char* message);
    static void OnGlobal(void* data, uint32_t id, uint32_t permissions, const char* type,
                         uint32_t version, const spa_dict* props);
    static void OnGlobalRemoved(void* data, uint32_t id);
    void WatchLink(uint32_t id, const spa_dict& props);
    static void OnLinkInfo(void* data, const pw_link_info* info);
    static void OnStateChanged(void* data, pw_stream_state old, pw_stream_state state,
                               const char* error);
    static void OnParamChanged(void* data, uint32_t id, const spa_pod* param);
    static void OnProcess(void* data);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_proxy* link_ = nullptr;  // the session's link from the camera to the stream
    // The registry id of the link into our node, SPA_ID_INVALID until WatchLink sees one;
    // OnGlobalRemoved compares removed ids against it.
    uint32_t linkId_ = SPA_ID_INVALID;
    // Each hook is registered with a PipeWire object, so it lives in the Stream for as long as
    // that object does.
    spa_hook coreListener_ = {};
    spa_hook linkListener_ = {};
    spa_hook registryListener_ = {};
    spa_hook streamListener_ = {};

    // Written on PipeWire's thread, read under the loop's lock.
    int listSeq_ = -1;
    // Set once the core answers the sync sent after asking for the registry, by which point every
    // global that already existed has been announced.
    bool listed_ = false;
    std::vector<CameraNode> cameras_;
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    bool gone_ = false;  // the daemon went, the session removed our stream, or its link failed
    std::string error_;
    std::string linkError_;  // PipeWire tells a failed link (no common format) only on the link
    NewestPicture pictures_;
};

// The loop stops first, so no callback runs while objects go; each object then goes before the one
// it was made from. Open can fail partway, so every pointer is checked.
Stream::~Stream() {
    if (loop_ != nullptr) {
        pw_thread_loop_stop(loop_);
    }
    if (link_ != nullptr) {
        pw_proxy_destroy(link_);
    }
    if (stream_ != nullptr) {
        pw_stream_destroy(stream_);
    }
    if (registry_ != nullptr) {
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_ != nullptr) {
        pw_core_disconnect(core_);
    }
    if (context_ != nullptr) {
        pw_context_destroy(context_);
    }
    if (loop_ != nullptr) {
        pw_thread_loop_destroy(loop_);
    }
}

// The timed wait releases the lock while waiting and takes it back before returning; each wake-up
// checks done() again, and on time-out done() gets one last check, so a condition met at the very
// end still counts.
template <typename Done>
bool Stream::WaitUntil(timespec* deadline, Done done) {
    while (!done()) {
        if (pw_thread_loop_timed_wait_full(loop_, deadline) == -ETIMEDOUT) {
            return done();
        }
    }
    return true;
}

bool Stream::Open(const std::string& wanted, bool untilStreaming, std::string* reason) {
    // PipeWire must be initialised before any other call.
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("morvala-camera", nullptr);
    // A context is made only when the loop exists, so one check of context_ covers both failures.
    context_ = loop_ ? pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0) : nullptr;
    if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) {
        *reason = std::string("cannot start PipeWire's client: ") + std::strerror(errno);
        return false;
    }
    // The lock is held for the rest of Open, and the waits below release it while they sleep.
    Lock lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ == nullptr) {
        *reason = "no PipeWire running (" + WhereTheDaemonListens() + ")";
        return false;
    }
    // One event table is shared by every Stream; each listener tells them apart by the `this`
    // passed as data.
    static const pw_core_events coreEvents = [] {
        pw_core_events events = {};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = OnCoreDone;
        events.error = OnCoreError;
        return events;
    }();
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    if (!ListCameras(reason)) {
        return false;
    }
    // The first camera whose name or description equals wanted gives its name as the target, and
    // later matches are ignored.
    std::string target;
    for (const CameraNode& camera : cameras_) {
        if (target.empty() && (camera.name == wanted || camera.description == wanted)) {
            target = camera.name;
        }
    }
    if (cameras_.empty()) {
        *reason = "no camera in the PipeWire session";
        return false;
    }
    // With wanted "X" and cameras "a" and "b", the reason reads: no camera named "X" in the
    // PipeWire session (it has "a", "b").
    if (!wanted.empty() && target.empty()) {
        *reason = "no camera named \"" + wanted + "\" in the PipeWire session (it has";
        for (const CameraNode& camera : cameras_) {
            *reason += (&camera == &cameras_.front() ? " \"" : ", \"") + camera.name + "\"";
        }
        *reason += ")";
        return false;
    }
    return LinkCamera(target, untilStreaming, reason);
}

bool Stream::ListCameras(std::string* reason) {
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events = {};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = OnGlobal;
        events.global_remove = OnGlobalRemoved;
        return events;
    }();
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    // The core answers this sync only after the registry's events sent before it, so OnCoreDone
    // matching listSeq_ marks the end of the listing.
    listSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    timespec deadline;
    pw_thread_loop_get_time(loop_, &deadline, kListPatienceMs * SPA_NSEC_PER_MSEC);
    // done() also accepts gone_, so gone_ is checked again to tell a lost connection from a
    // finished listing.
    if (!WaitUntil(&deadline, [this] { return listed_ || gone_; }) || gone_) {
        *reason = gone_ ? "PipeWire closed the connection: " + error_
                        : "PipeWire did not list its nodes within " +
                              std::to_string(kListPatienceMs / 1000) + " s";
        return false;
    }
    return true;
}

bool Stream::LinkCamera(const std::string& target, bool untilStreaming, std::string* reason) {
    // pw_stream_new takes these properties over, so they are not freed here.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
        PW_KEY_APP_NAME, "Morvala", PW_KEY_NODE_DESCRIPTION, "Morvala",
        // A camera that goes is reported lost rather than quietly swapped for another one.
        PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    // An empty target sets no target object, so the session chooses the camera.
    if (!target.empty()) {
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.c_str());
    }
    stream_ = pw_stream_new(core_, "morvala", props);
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events = {};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = OnStateChanged;
        events.param_changed = OnParamChanged;
        events.process = OnProcess;
        return events;
    }();
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

    // BuildWantedFormats writes its format pods into bytes and returns how many it wrote; params
    // point into bytes.
    uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    const spa_pod* params[2];
    int paramCount = BuildWantedFormats(&builder, params);
    // AUTOCONNECT leaves the linking to the session; MAP_BUFFERS maps buffer memory so OnProcess
    // can read the picture bytes.
    int result = pw_stream_connect(
        stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, paramCount);
    if (result < 0) {
        *reason = std::string("cannot make a PipeWire stream: ") + spa_strerror(result);
        return false;
    }
    // Without untilStreaming, a link that fails later shows up only as gone_, and TakeNewest then
    // reports kLost.
    if (!untilStreaming) {
        return true;
    }
    timespec deadline;
    pw_thread_loop_get_time(loop_, &deadline, kLinkPatienceMs * SPA_NSEC_PER_MSEC);
    // The result is ignored; the state is checked right after.
    WaitUntil(&deadline, [this] { return state_ == PW_STREAM_STATE_STREAMING || gone_; });
    if (state_ == PW_STREAM_STATE_STREAMING && !gone_) {
        return true;
    }
    std::string seconds = std::to_string(kLinkPatienceMs / 1000) + " s";
    // Reasons go from the most specific to the least: the link's own error, then the stream's
    // error, then a format agreed without streaming, and finally no link at all.
    if (!linkError_.empty()) {
        *reason = "PipeWire cannot link the camera to Morvala: " + linkError_;
    } else if (!error_.empty()) {
        *reason = "PipeWire: " + error_;
    } else if (pictures_.Agreed()) {
        *reason = "the camera agreed on a format but did not start within " + seconds;
    } else {
        *reason = "the session linked no camera to Morvala within " + seconds +
                  " (is a session manager such as WirePlumber running?)";
    }
    return false;
}

StreamTake Stream::TakeNewest(int waitMs, CameraPicture* picture) {
    Lock lock(loop_);
    timespec deadline;
    // The wait is turned into nanoseconds as a 64-bit number; 3000 ms is 3e9 ns, which does not
    // fit a 32-bit int.
    pw_thread_loop_get_time(loop_, &deadline, static_cast<int64_t>(waitMs) * SPA_NSEC_PER_MSEC);
    WaitUntil(&deadline, [this] { return pictures_.Waiting() || gone_; });
    // The picture is tried before gone_, so a picture that came before a loss is still handed out;
    // kLost is returned only when none waits.
    if (pictures_.Take(picture)) {
        return StreamTake::kPicture;
    }
    return gone_ ? StreamTake::kLost : StreamTake::kNothing;
}

void Stream::OnCoreDone(void* data, uint32_t id, int seq) {
    auto& self = *static_cast<Stream*>(data);
    // Only the reply to the listing's own sync counts; other done events leave listed_ alone.
    if (id == PW_ID_CORE && seq == self.listSeq_) {
        self.listed_ = true;
        pw_thread_loop_signal(self.loop_, false);
    }
}

void Stream::OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto& self = *static_cast<Stream*>(data);
    // Only a broken connection (the daemon went away) ends the stream here; other errors, such
    // as a late request about our node once the session removed it, show in the stream's state.
    if (id == PW_ID_CORE && res == -EPIPE) {
        self.error_ = message != nullptr ? message : spa_strerror(res);
        self.gone_ = true;
        pw_thread_loop_signal(self.loop_, false);
    }
}

void Stream::OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                      const spa_dict* props) {
    auto& self = *static_cast<Stream*>(data);
    // Links are checked on every global, including ones announced after the listing, because the
    // stream's link appears only once the session makes it.
    if (props != nullptr && std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        self.WatchLink(id, *props);
    }
    if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) {
        return;
    }
    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
    // Only video sources that have a node name are kept as cameras.
    if (mediaClass == nullptr || std::strcmp(mediaClass, "Video/Source") != 0 || name == nullptr) {
        return;
    }
    const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
    self.cameras_.push_back({name, description != nullptr ? description : ""});
}

void Stream::WatchLink(uint32_t id, const spa_dict& props) {
    const char* input = spa_dict_lookup(&props, PW_KEY_LINK_INPUT_NODE);
    // The link's input node property is a decimal string, so our node id is compared as text;
    // links are ignored until stream_ exists.
    if (stream_ == nullptr || input == nullptr ||
        std::to_string(pw_stream_get_node_id(stream_)) != input) {
        return;
    }
    static const pw_link_events linkEvents = [] {
        pw_link_events events = {};
        events.version = PW_VERSION_LINK_EVENTS;
        events.info = OnLinkInfo;
        return events;
    }();
    // A newer link into our node replaces the one being watched, and the old proxy is destroyed.
    if (link_ != nullptr) {
        pw_proxy_destroy(link_);
    }
    linkId_ = id;
    link_ = static_cast<pw_proxy*>(
        pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, 0));
    // The hook is cleared before it is added to the new proxy.
    linkListener_ = {};
    pw_proxy_add_object_listener(link_, &linkListener_, &linkEvents, this);
}

void Stream::OnGlobalRemoved(void* data, uint32_t id) {
    auto& self = *static_cast<Stream*>(data);
    // The session may remove a failed link before our request for its state is answered; then
    // only the removal tells that the link failed.
    if (id == self.linkId_ && self.linkError_.empty() && self.state_ != PW_STREAM_STATE_STREAMING) {
        self.linkError_ = "the session removed the link before it carried a picture";
    }
}

void Stream::OnLinkInfo(void* data, const pw_link_info* info) {
    auto& self = *static_cast<Stream*>(data);
    // A failed link ends the stream, because our node has nothing else to feed it.
    if (info->state == PW_LINK_STATE_ERROR) {
        self.linkError_ = info->error != nullptr ? info->error : "unknown error";
        self.gone_ = true;
        pw_thread_loop_signal(self.loop_, false);
    }
}

void Stream::OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& self = *static_cast<Stream*>(data);
    self.state_ = state;
    if (error != nullptr && *error != '\0') {
        self.error_ = error;
    }
    // A connected stream falls back to unconnected only when its camera has gone: with
    // node.dont-reconnect the session destroys our node instead of moving it elsewhere.
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
        self.gone_ = true;
    }
    pw_thread_loop_signal(self.loop_, false);
}

// A null format means the format was cleared; it is ignored, and the last one agreed stays.
void Stream::OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto& self = *static_cast<Stream*>(data);
    if (id == SPA_PARAM_Format && param != nullptr) {
        self.pictures_.Agree(*param);
    }
}

void Stream::OnProcess(void* data) {
    auto& self = *static_cast<Stream*>(data);
    // Only the newest picture counts: older ones still queued go straight back.
    pw_buffer* newest = nullptr;
    // Every queued buffer is dequeued; each older one goes back as soon as a newer one is found,
    // so at most one is held at a time.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream_)) {
        if (newest != nullptr) {
            pw_stream_queue_buffer(self.stream_, newest);
        }
        newest = buffer;
    }
    if (newest == nullptr) {
        return;
    }
    // Keep copies what it needs, so the buffer can go back right after, whether or not it held a
    // whole picture.
    if (self.pictures_.Keep(*newest->buffer)) {
        pw_thread_loop_signal(self.loop_, false);
    }
    pw_stream_queue_buffer(self.stream_, newest);
}

}  // namespace

// A failed Open leaves partly made objects behind; the unique_ptr's destructor destroys them when
// nullptr is returned.
std::unique_ptr<PipeWireCameraStream> PipeWireCameraStream::Open(const std::string& wanted,
                                                                 bool untilStreaming,
                                                                 std::string* reason) {
    auto stream = std::make_unique<Stream>();
    if (!stream->Open(wanted, untilStreaming, reason)) {
        return nullptr;
    }
    return stream;
}

}  // namespace morvala::drivers
