/*
 * Converts two kinds of tracked-object message into one ObjectItem list: TrackingObj, which holds
 * parallel arrays, and OdArray, which holds one struct per object. buildObjectDisplay then turns
 * that list into text, box and signboard markers and jsk bounding box arrays for a single frame.
 * Both converters read only as many objects as every array holds. Most markers live for 0.08 s, so
 * they vanish unless the next frame renews them. Marker ids are indices into the item list.
 */
#include "object_markers.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <radar_common/units.h>

namespace
{
const float kLabelShiftY = 12.0f;  // m; the label sits beside the object
const double kLabelLifetime = 0.08;  // s; a label vanishes unless the next frame renews it
const double kSmallLabelHeight = 1.0;  // m, of one text line of the label markers

geometry_msgs::Point point(double x, double y, double z)
{
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

// Fills only the fields shared by every text marker; callers set the id, text, pose, scale and
// colour.
visualization_msgs::Marker textTemplate(const char* ns, const std::string& frame, const ros::Time& now)
{
  visualization_msgs::Marker m;
  m.header.frame_id = frame;
  m.header.stamp = now;
  m.ns = ns;
  m.type = visualization_msgs::Marker::TEXT_VIEW_FACING;
  m.action = visualization_msgs::Marker::ADD;
  return m;
}

void setMarker(visualization_msgs::Marker& m, int id, const std::string& text, double lifetime,
               const geometry_msgs::Point& position, float r, float g, float b)
{
  m.id = id;
  m.text = text;
  m.lifetime = ros::Duration(lifetime);
  m.pose.position = position;
  // Text 3 m tall for the info and signboard markers.
  m.scale.z = 3.0;
  m.color.r = r;
  m.color.g = g;
  m.color.b = b;
  m.color.a = 1.0f;
}
}  // namespace

// Example: objNum 5, velocity_z with 4 entries and every other array with 6 gives 4, so no array
// is indexed past its end.
std::size_t usableObjectCount(const radar_msgs::TrackingObj& m)
{
  const std::size_t sizes[] = {m.object_ID.size(),  m.motion_state.size(), m.position_x.size(), m.position_y.size(),
                               m.position_z.size(), m.velocity_x.size(),   m.velocity_y.size(), m.velocity_z.size(),
                               m.orientation.size(), m.type.size(),        m.length.size(),     m.width.size(),
                               m.height.size()};
  std::size_t n = m.objNum;
  for (const std::size_t s : sizes) n = std::min(n, s);
  return n;
}

std::size_t usableObjectCount(const radar_msgs::OdArray& m)
{
  return std::min<std::size_t>(m.objNum, m.odArray.size());
}

std::vector<ObjectItem> objectItems(const radar_msgs::TrackingObj& m)
{
  // One default item per usable object, filled in place.
  std::vector<ObjectItem> items(usableObjectCount(m));
  for (std::size_t i = 0; i < items.size(); ++i)
  {
    ObjectItem& o = items[i];
    const float x = m.position_x[i], y = m.position_y[i], z = m.position_z[i];
    const float vx = m.velocity_x[i], vy = m.velocity_y[i], vz = m.velocity_z[i];
    o.id = m.object_ID[i];
    o.centre = point(x, y, z);
    // For TrackingObj both labels sit kLabelShiftY below the centre's y; y = 20 puts them at y =
    // 8.
    o.dynamicLabel = point(x, y - kLabelShiftY, z);
    o.staticLabel = o.dynamicLabel;
    // The speed is the 3D norm of the velocity; (3, 4, 0) gives 5 m/s.
    o.speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    o.type = m.type[i];
    o.motionState = m.motion_state[i];
    o.dimensions.x = m.length[i];
    o.dimensions.y = m.width[i];
    o.dimensions.z = m.height[i];
    // For TrackingObj the orientation is a yaw in degrees.
    o.orientation = yawQuaternion(m.orientation[i]);
  }
  return items;
}

std::vector<ObjectItem> objectItems(const radar_msgs::OdArray& m)
{
  std::vector<ObjectItem> items(usableObjectCount(m));
  for (std::size_t i = 0; i < items.size(); ++i)
  {
    const radar_msgs::Od& od = m.odArray[i];
    const geometry_msgs::Point& c = od.pose.position;
    const geometry_msgs::Vector3& v = od.velocity.linear;
    ObjectItem& o = items[i];
    o.id = od.object_ID;
    o.centre = c;
    // For OdArray only the static label is shifted; the dynamic label sits on the centre.
    o.dynamicLabel = c;
    o.staticLabel = point(c.x, c.y - static_cast<double>(kLabelShiftY), c.z);
    // The squared sum is narrowed to float before the root, so the speed has the same float type
    // as on the TrackingObj path.
    o.speed = std::sqrt(static_cast<float>(v.x * v.x + v.y * v.y + v.z * v.z));
    o.type = od.type;
    o.motionState = od.motion_state;
    o.dimensions = od.dimensions;
    o.orientation = od.pose.orientation;
  }
  return items;
}

std::string objectLabel(uint32_t id, double x, double y, double z, float speed)
{
  std::ostringstream text;
  // Three significant digits, since the format is not fixed: 12.345 prints as 12.3 and 0.0456 as
  // 0.0456.
  text.precision(3);
  text << id << "\n" << x << "m " << y << "m " << z << "m\n" << speed << "m/s";
  return text.str();
}

geometry_msgs::Quaternion yawQuaternion(float yawDeg)
{
  // The angle is kept in single precision but compared with pi itself: the
  // float nearest to pi lies above it, so 180 degrees wraps to -180.
  float psi = static_cast<float>(radar_common::kPi * yawDeg / 180.0);
  // Wraps only above pi: 270 degrees is about 4.712 rad and becomes about -1.571, while -270
  // degrees stays as it is.
  if (static_cast<double>(psi) > radar_common::kPi) psi = static_cast<float>(psi - 2.0 * radar_common::kPi);
  geometry_msgs::Quaternion q;
  q.x = 0.0;
  q.y = 0.0;
  // A pure rotation about z, using sin and cos of half the angle; 90 degrees gives z = w ≈ 0.707.
  q.z = std::sin(psi / 2.0f);
  q.w = std::cos(psi / 2.0f);
  return q;
}

visualization_msgs::Marker boxMarker(const jsk_recognition_msgs::BoundingBox& box, bool moving, int id)
{
  visualization_msgs::Marker m;
  m.header = box.header;
  // Separate namespaces, so the same index k can serve as the id of both a static and a dynamic
  // box.
  m.ns = moving ? "od/dynamic_box" : "od/static_box";
  m.id = id;
  m.type = visualization_msgs::Marker::CUBE;
  m.action = visualization_msgs::Marker::ADD;
  m.pose = box.pose;
  m.scale = box.dimensions;
  // Half transparent, so that points and labels inside stay visible: moving
  // boxes orange, static ones blue.
  m.color.r = moving ? 1.0f : 0.2f;
  m.color.g = moving ? 0.45f : 0.55f;
  m.color.b = moving ? 0.0f : 1.0f;
  m.color.a = 0.5f;
  m.lifetime = ros::Duration(kLabelLifetime);
  return m;
}

visualization_msgs::Marker labelMarker(const ObjectItem& o, const std::string& text, int id, const std::string& frame,
                                       const ros::Time& now)
{
  // Only the dynamic state gets the orange tones; any other state uses the static namespace and
  // blue tones.
  const bool moving = o.motionState == kMotionDynamic;
  visualization_msgs::Marker m = textTemplate(moving ? "od/dynamic_label" : "od/static_label", frame, now);
  m.id = id;
  m.text = text;
  m.lifetime = ros::Duration(kLabelLifetime);
  // The text's centre: its three lines stand on top of the object.
  m.pose.position = point(o.centre.x, o.centre.y, o.centre.z + std::abs(o.dimensions.z) / 2 + 2 * kSmallLabelHeight);
  m.pose.orientation.w = 1.0;
  m.scale.z = kSmallLabelHeight;
  // The box colours, lighter and opaque.
  m.color.r = moving ? 1.0f : 0.6f;
  m.color.g = moving ? 0.75f : 0.8f;
  m.color.b = moving ? 0.4f : 1.0f;
  m.color.a = 1.0f;
  return m;
}

ObjectDisplay buildObjectDisplay(const std::vector<ObjectItem>& objects, const std::string& frame,
                                 const ros::Time& now)
{
  ObjectDisplay out;
  // Working markers reused for every object: setMarker overwrites id, text, pose and colour before
  // each copy is pushed.
  visualization_msgs::Marker dynamicInfo = textTemplate("od/dynamic_info", frame, now);
  visualization_msgs::Marker staticInfo = textTemplate("od/static_info", frame, now);
  visualization_msgs::Marker signboard = textTemplate("od/signboard", frame, now);

  for (std::size_t i = 0; i < objects.size(); ++i)
  {
    const ObjectItem& o = objects[i];
    // The item index is the marker id in every namespace, so ids are unique within each one.
    const int id = static_cast<int>(i);
    const bool isStatic = o.motionState == kMotionStatic;
    const bool isDynamic = o.motionState == kMotionDynamic;
    const bool isSignboard = o.type == kTypeSignboard;

    // Objects in any other motion state get no info, label or box, though a signboard among them
    // still gets its marker.
    if (isStatic || isDynamic)
    {
      const std::string label = objectLabel(o.id, o.centre.x, o.centre.y, o.centre.z, o.speed);
      visualization_msgs::Marker& info = isDynamic ? dynamicInfo : staticInfo;
      setMarker(info, id, label, kLabelLifetime, isDynamic ? o.dynamicLabel : o.staticLabel, 1, 0, 0);
      (isDynamic ? out.dynamicInfo : out.staticInfo).markers.push_back(info);
      out.labelMarkers.markers.push_back(labelMarker(o, label, id, frame, now));

      // Signboards in a static or dynamic state still get labels, but no box.
      if (!isSignboard)
      {
        jsk_recognition_msgs::BoundingBox box;
        box.header.frame_id = frame;
        box.header.stamp = now;
        box.pose.position = o.centre;
        box.pose.orientation = o.orientation;
        box.dimensions = o.dimensions;
        // value holds the speed truncated toward zero; 7.9 m/s gives 7.
        box.value = std::trunc(o.speed);
        box.label = o.id;
        (isDynamic ? out.dynamicBoxes : out.staticBoxes).boxes.push_back(box);
      }
    }
    if (isSignboard)
    {
      // Green, and 0.09 s, a little longer than the 0.08 s the other markers live.
      setMarker(signboard, id, "|===|", 0.09, o.centre, 0, 1, 0);
      out.signboard.markers.push_back(signboard);
    }
  }

  // The headers are set even when no box was added, so empty arrays still carry a frame and stamp.
  for (jsk_recognition_msgs::BoundingBoxArray* boxes : {&out.staticBoxes, &out.dynamicBoxes})
  {
    boxes->header.frame_id = frame;
    boxes->header.stamp = now;
  }
  // Box markers are built once all boxes exist, static first; the id k restarts in each namespace.
  for (const bool moving : {false, true})
  {
    const std::vector<jsk_recognition_msgs::BoundingBox>& boxes = (moving ? out.dynamicBoxes : out.staticBoxes).boxes;
    for (std::size_t k = 0; k < boxes.size(); ++k)
      out.boxMarkers.markers.push_back(boxMarker(boxes[k], moving, static_cast<int>(k)));
  }
  return out;
}
