// Cameras: the focal length of a field of view, and fields of view that give none.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VARKO_import_c4d_Camera.h"

namespace
{
TEST(CameraTest, FocalLengthFollowsTheFieldOfViewAndRefusesTheImpossibleOnes)
{
  constexpr Float pi = 3.14159265358979323846;
  struct Case
  {
    Float fieldOfView;
    Bool usable;
    Float focalLength;
  };
  const Case cases[] = {
      {pi / 2, true, 18.0},
      {2 * std::atan(0.5), true, 36.0},
      {0.0, false, 0.0},
      {-0.5, false, 0.0},
      {pi, false, 0.0},
      {4.0, false, 0.0},
      {std::numeric_limits<Float>::quiet_NaN(), false, 0.0},
      {std::numeric_limits<Float>::infinity(), false, 0.0},
  };
  for (const Case& c : cases)
  {
    Float focalLength = -1.0;
    EXPECT_EQ(FocalLengthOf(c.fieldOfView, focalLength), c.usable) << c.fieldOfView;
    if (c.usable)
      EXPECT_NEAR(focalLength, c.focalLength, 1e-9) << c.fieldOfView;
    else
      EXPECT_EQ(focalLength, -1.0) << "untouched";
  }
}
}  // namespace
