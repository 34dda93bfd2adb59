#pragma once

#include <mutex>

namespace zuv::platform {

// Inheritable handles exist only inside this lock, so a child started by
// another thread never receives a handle that belongs to this one.
std::mutex& spawn_lock();

}  // namespace zuv::platform
