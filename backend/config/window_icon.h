// The default window icon of the window "main": 32 x 32 RGBA pixels (red,
// green, blue, alpha; rows from the top), a black drop above a short bar on
// a transparent background. Computed at compile time into read-only data.
#pragma once

#include <array>
#include <cstddef>

namespace penmoor {

inline constexpr int kWindowIconSize = 32;

const std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4>& default_window_icon();

}  // namespace penmoor
