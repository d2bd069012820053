#pragma once

// Waits of the bookshelf window that must not last for ever (closing and
// signing out): a step on a thread of its own, or a join, each with a time
// limit. What does not end in time is let go with a log line.

#include <cstdint>
#include <functional>

namespace lumvel {

class WorkerThread;

// The longest any one step is waited for.
inline constexpr uint32_t kBoundedStepMs = 5000;

// Runs `work` on a thread of its own and waits for it at most `limitMs`; a
// step that does not end in time finishes on its own (or with the process).
// False when it was let go.
bool RunBounded(const char* name, std::function<void()> work, uint32_t limitMs = kBoundedStepMs);

// Joins `thread` within the limit, else lets it go (false).
bool JoinBounded(const char* name, WorkerThread& thread, uint32_t limitMs = kBoundedStepMs);

}  // namespace lumvel
