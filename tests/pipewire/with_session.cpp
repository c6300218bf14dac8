// Runs a command inside a private PipeWire session that holds one camera, for the real
// program's tests and measurements:
//   with_pipewire_session [--camera FORMAT WIDTH HEIGHT] NODE-NAME COMMAND [ARGS...]
// The camera is PipeWire's own test pattern, or with --camera a test camera of that format and
// size (tests/pipewire/test_camera.cpp). Exits with the command's status, or 77 (a skipped test)
// when no session can be started.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pipewire/pipewire_session.h"

int main(int argc, char** argv) {
    const char* usage = "usage: %s [--camera FORMAT WIDTH HEIGHT] NODE-NAME COMMAND [ARGS...]\n";
    int first = 1;
    std::vector<std::string> camera;  // format, width, height
    if (argc > 1 && std::strcmp(argv[1], "--camera") == 0) {
        camera.assign(argv + 2, argv + std::min(argc, 5));
        first = 5;
    }
    if (argc < first + 2 || (!camera.empty() && camera.size() != 3)) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    const char* node = argv[first];
    morvala::fixtures::PipeWireSession session;
    std::string reason;
    if (!session.Start(&reason)) {
        std::printf("skipped: no private PipeWire session can be started here: %s\n",
                    reason.c_str());
        return 77;
    }
    bool appeared = camera.empty() ? session.CreateTestPattern(node)
                                   : session.StartCamera(node, "Test camera", camera[0],
                                                         std::atoi(camera[1].c_str()),
                                                         std::atoi(camera[2].c_str()));
    if (!appeared) {
        std::fprintf(stderr, "%s: the camera %s did not appear\n", argv[0], node);
        return 1;
    }
    pid_t command = fork();
    if (command == 0) {
        execvp(argv[first + 1], argv + first + 1);
        std::perror(argv[first + 1]);
        _exit(127);
    }
    int status = 0;
    waitpid(command, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
