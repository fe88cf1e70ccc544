#pragma once

#include "data/text.h"

namespace corvane::quickview {

using data::same_text;
using data::split;

}  // namespace corvane::quickview
