#pragma once

#include <span>

#include "host/dispatch.h"

namespace corvane::app {

// Every web item of the application with its handlers.
std::span<const host::WebItem> web_items();

}  // namespace corvane::app
