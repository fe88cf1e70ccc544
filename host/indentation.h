#pragma once

#include <atomic>

namespace corvane::host {

// The process-wide indentation switch of the page writer: off when the process starts,
// switched on by the application start and never off again, so a relaxed flag suffices.
inline std::atomic<bool> indentation_switch{false};

inline void switch_indentation_on() { indentation_switch.store(true, std::memory_order_relaxed); }
inline bool indentation_is_on() { return indentation_switch.load(std::memory_order_relaxed); }

}  // namespace corvane::host
