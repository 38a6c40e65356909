#include "config/window_icon.h"

#include <gtest/gtest.h>

namespace penmoor {
namespace {

int alpha(int x, int y) { return default_window_icon()[(y * kWindowIconSize + x) * 4 + 3]; }

TEST(WindowIcon, BlackDropAboveABarOnTransparency) {
  const auto& px = default_window_icon();
  EXPECT_EQ(px.size(), 4096u);
  for (size_t i = 0; i < px.size(); i += 4) {
    EXPECT_EQ(px[i] | px[i + 1] | px[i + 2], 0) << "pixel " << i / 4 << " is not black";
  }
  EXPECT_EQ(alpha(0, 0), 0);  // corners are clear
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);  // body of the drop
  EXPECT_EQ(alpha(16, 28), 255);  // the bar
  EXPECT_EQ(alpha(16, 25), 0);    // the gap between them
  EXPECT_GT(alpha(16, 4), 0);     // the point
  EXPECT_EQ(alpha(10, 4), 0);     // narrow at the top
}

}  // namespace
}  // namespace penmoor
