#include "config/window_icon.h"

namespace penmoor {

namespace {

constexpr int kSamples = 4;  // per axis, for smooth edges

// The drop is the convex hull of its tip and its round bottom: inside the
// circle, or inside the cone from the tip that touches it. Squared terms
// only, so it stays a constant expression.
constexpr bool in_drop(double x, double y) {
  constexpr double tx = 16.0, ty = 2.5;   // tip
  constexpr double cx = 16.0, cy = 16.5;  // centre of the bottom
  constexpr double r = 7.5;
  const double dx = x - cx, dy = y - cy;
  if (dx * dx + dy * dy <= r * r) return true;
  const double ax = cx - tx, ay = cy - ty;  // axis from the tip
  const double vx = x - tx, vy = y - ty;
  const double d2 = ax * ax + ay * ay;
  const double dot = vx * ax + vy * ay;
  if (dot < 0 || dot > d2 - r * r) return false;
  return dot * dot >= (vx * vx + vy * vy) * (d2 - r * r);
}

constexpr bool in_bar(double x, double y) {
  return x >= 8.0 && x <= 24.0 && y >= 27.0 && y <= 30.0;
}

constexpr std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4> make_icon() {
  std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4> px{};
  for (int row = 0; row < kWindowIconSize; ++row) {
    for (int col = 0; col < kWindowIconSize; ++col) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = col + (sx + 0.5) / kSamples;
          double y = row + (sy + 0.5) / kSamples;
          if (in_drop(x, y) || in_bar(x, y)) ++covered;
        }
      }
      // Black: red, green and blue stay 0.
      px[(row * kWindowIconSize + col) * 4 + 3] =
          static_cast<unsigned char>(covered * 255 / (kSamples * kSamples));
    }
  }
  return px;
}

constexpr auto kIcon = make_icon();

}  // namespace

const std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4>& default_window_icon() {
  return kIcon;
}

}  // namespace penmoor
