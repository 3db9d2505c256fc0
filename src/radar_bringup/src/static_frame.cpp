// Publishes one fixed transform between two frames on /tf_static, so RViz can
// draw the object viewer's "map" markers together with the "car" clouds.
#include <geometry_msgs/TransformStamped.h>
#include <radar_common/units.h>
#include <ros/ros.h>
#include <tf2/LinearMath/Quaternion.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <cmath>
#include <string>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "static_frame");
  // The private handle reads the parameters from this node's namespace; when none is set the
  // result is an identity map → car transform.
  ros::NodeHandle priv("~");

  std::string parent;
  std::string child;
  double x, y, z, yawDeg, pitchDeg, rollDeg;
  priv.param<std::string>("parent_frame", parent, "map");
  priv.param<std::string>("child_frame", child, "car");
  priv.param("x", x, 0.0);
  priv.param("y", y, 0.0);
  priv.param("z", z, 0.0);
  priv.param("yaw", yawDeg, 0.0);
  priv.param("pitch", pitchDeg, 0.0);
  priv.param("roll", rollDeg, 0.0);

  geometry_msgs::TransformStamped t;
  t.header.stamp = ros::Time::now();
  t.header.frame_id = parent;
  t.child_frame_id = child;
  t.transform.translation.x = x;
  t.transform.translation.y = y;
  t.transform.translation.z = z;
  // The parameters are in degrees; setRPY takes radians in the order roll, pitch, yaw, so a yaw of
  // 90 becomes π/2.
  const double degToRad = radar_common::kRadiansPerDegree;
  tf2::Quaternion q;
  q.setRPY(rollDeg * degToRad, pitchDeg * degToRad, yawDeg * degToRad);
  t.transform.rotation.x = q.x();
  t.transform.rotation.y = q.y();
  t.transform.rotation.z = q.z();
  t.transform.rotation.w = q.w();

  ROS_INFO("static frame %s -> %s: translation (%g, %g, %g) m, yaw %g pitch %g roll %g deg",
           parent.c_str(), child.c_str(), x, y, z, yawDeg, pitchDeg, rollDeg);

  tf2_ros::StaticTransformBroadcaster broadcaster;
  // Sent once: /tf_static is latched, so late subscribers still receive it.
  broadcaster.sendTransform(t);
  // Spinning keeps the node and its latched publication alive until shutdown.
  ros::spin();
  return 0;
}
