// The status text as a marker beside its radar.
#include <gtest/gtest.h>

#include <cmath>

#include "status_marker.h"

namespace
{

// Each case gives a mounting in metres with yaw in degrees and the expected point: 14 m out along
// the yaw and 9 m above the mounting height.
TEST(StatusMarker, StandsOutwardFromItsRadarAndAboveIt)
{
  // The rear radar at x = -1 looking back lands at -1 - 14 = -15; the left-looking one lands at y
  // = 0.8 + 14 = 14.8.
  const struct
  {
    float x, y, z, yawDeg;
    double px, py, pz;
  } cases[] = {
      {3.8f, 0.0f, 0.6f, 0.0f, 17.8, 0.0, 9.6},     // front, looking ahead
      {-1.0f, 0.0f, 0.6f, 180.0f, -15.0, 0.0, 9.6},  // rear, looking back
      {3.6f, 0.8f, 0.6f, 90.0f, 3.6, 14.8, 9.6},     // looking left
  };
  for (const auto& c : cases)
  {
    RadarCalibConfig_ mounting;
    mounting.valid = true;
    mounting.x = c.x;
    mounting.y = c.y;
    mounting.z = c.z;
    // statusMarkerPosition takes radians; converting in float leaves small errors, hence the 1e-5
    // tolerance.
    mounting.yaw = c.yawDeg * static_cast<float>(M_PI / 180.0);
    const geometry_msgs::Point p = statusMarkerPosition(&mounting);
    EXPECT_NEAR(p.x, c.px, 1e-5) << c.yawDeg;
    EXPECT_NEAR(p.y, c.py, 1e-5) << c.yawDeg;
    EXPECT_NEAR(p.z, c.pz, 1e-5) << c.yawDeg;
  }
  // A null mounting leaves x and y at zero and z at 9.
  const geometry_msgs::Point origin = statusMarkerPosition(nullptr);
  EXPECT_EQ(origin.x, 0.0);
  EXPECT_EQ(origin.y, 0.0);
  EXPECT_EQ(origin.z, 9.0);
}

TEST(StatusMarker, TextFacingTheViewerInTheCarFrame)
{
  geometry_msgs::Point p;
  p.x = 1;
  p.y = 2;
  p.z = 3;
  visualization_msgs::Marker m;
  fillStatusMarker("RD_2\nFrame id:\t5\n", "car", "2", p, 0.3, m);
  EXPECT_EQ(m.type, visualization_msgs::Marker::TEXT_VIEW_FACING);
  EXPECT_EQ(m.action, visualization_msgs::Marker::ADD);
  EXPECT_EQ(m.header.frame_id, "car");
  // A zero stamp asks RViz for the latest transform of the frame.
  EXPECT_TRUE(m.header.stamp.isZero());
  EXPECT_EQ(m.ns, "status_overlay_2");
  EXPECT_EQ(m.pose.position.y, 2.0);
  EXPECT_EQ(m.pose.orientation.w, 1.0);
  EXPECT_EQ(m.scale.z, 0.3);
  EXPECT_FLOAT_EQ(m.color.a, 1.0f);
  EXPECT_FLOAT_EQ(m.color.g, 1.0f);
  EXPECT_EQ(m.text, "RD_2\nFrame id:\t5\n");

  // Each tab becomes exactly one blank, so "freq: \t" turns into two blanks.
  EXPECT_EQ(markerText("Frame id:\t5\nUDP freq: \t9.98\n"), "Frame id: 5\nUDP freq:  9.98\n");
  m.text = staleMarkerText(m.text, 12.4);
  markStale(m);
  // 12.4 s rounds to 12, and the stale line comes before the unchanged text.
  EXPECT_EQ(m.text, "no statistics for 12 s\nRD_2\nFrame id:\t5\n");
  EXPECT_FLOAT_EQ(m.color.r, 1.0f);
  EXPECT_FLOAT_EQ(m.color.a, 1.0f);
}

}  // namespace
