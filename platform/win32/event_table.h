// The kernel's events as the subset keeps them. Unlike the window operations, events may be
// set from any thread (a capture driver may deliver its frames on its own), hence the lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32.h"

namespace morvala::win32 {

struct Event {
    bool manualReset;
    bool signalled;
};

// Events live until the subset is reset: the program never closes one.
struct EventTable {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events;  // the handle's value gives the index
    std::map<std::string, HANDLE> named;
};

}  // namespace morvala::win32
