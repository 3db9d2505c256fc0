/*
 * Builds the static tf transform for a radar mounting from the same MountingTransform that the
 * viewer's calibration uses, so tf and the published clouds place points alike. The rotation
 * matrix becomes a normalized quaternion, and the translation is copied unchanged.
 */
#include "point_viewer/mounting_frame.h"

#include <tf2/LinearMath/Matrix3x3.h>
#include <tf2/LinearMath/Quaternion.h>

#include <radar_common/mounting_transform.h>

geometry_msgs::TransformStamped mountingFrame(const RadarCalibConfig_& c, const std::string& parent,
                                              const std::string& child, const ros::Time& stamp)
{
  const radar_common::MountingTransform mounting(c.x, c.y, c.z, c.yaw, c.pitch, c.roll);
  float r[3][3];
  mounting.rotationMatrix(r);
  const tf2::Matrix3x3 rotation(r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]);
  tf2::Quaternion q;
  rotation.getRotation(q);
  // The matrix entries are floats, so the quaternion read from them is only close to unit length.
  q.normalize();

  geometry_msgs::TransformStamped t;
  t.header.stamp = stamp;
  t.header.frame_id = parent;
  t.child_frame_id = child;
  t.transform.translation.x = mounting.translationX();
  t.transform.translation.y = mounting.translationY();
  t.transform.translation.z = mounting.translationZ();
  t.transform.rotation.x = q.x();
  t.transform.rotation.y = q.y();
  t.transform.rotation.z = q.z();
  t.transform.rotation.w = q.w();
  return t;
}
