// Boxes, labels and signboard markers from both object forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "object_markers.h"

namespace
{
// One object for both message builders; yawDeg only reaches the column form, since the record
// builder writes a fixed orientation.
struct Obj
{
  uint32_t id;
  float x, y, z, vx, vy, vz;
  uint8_t type, motion;
  float yawDeg;
};

// Column form: every per-object field is its own array, filled in step for each object, with a
// fixed 4.5 x 1.8 x 1.5 size and objNum equal to the count.
radar_msgs::TrackingObj trackingObj(const std::vector<Obj>& objs)
{
  radar_msgs::TrackingObj m;
  m.objNum = static_cast<uint32_t>(objs.size());
  for (const Obj& o : objs)
  {
    m.object_ID.push_back(o.id);
    m.position_x.push_back(o.x);
    m.position_y.push_back(o.y);
    m.position_z.push_back(o.z);
    m.velocity_x.push_back(o.vx);
    m.velocity_y.push_back(o.vy);
    m.velocity_z.push_back(o.vz);
    m.type.push_back(o.type);
    m.motion_state.push_back(o.motion);
    m.orientation.push_back(o.yawDeg);
    m.length.push_back(4.5f);
    m.width.push_back(1.8f);
    m.height.push_back(1.5f);
  }
  return m;
}

// Record form: one Od per object, with the same size, an orientation of z 0.6, w 0.8 whatever
// yawDeg says, and objNum equal to the count.
radar_msgs::OdArray odArray(const std::vector<Obj>& objs)
{
  radar_msgs::OdArray m;
  m.objNum = static_cast<uint32_t>(objs.size());
  for (const Obj& o : objs)
  {
    radar_msgs::Od od;
    od.object_ID = o.id;
    od.pose.position.x = o.x;
    od.pose.position.y = o.y;
    od.pose.position.z = o.z;
    od.pose.orientation.z = 0.6;
    od.pose.orientation.w = 0.8;
    od.velocity.linear.x = o.vx;
    od.velocity.linear.y = o.vy;
    od.velocity.linear.z = o.vz;
    od.type = o.type;
    od.motion_state = o.motion;
    od.dimensions.x = 4.5;
    od.dimensions.y = 1.8;
    od.dimensions.z = 1.5;
    m.odArray.push_back(od);
  }
  return m;
}

// A fixed frame "map" and stamp (50 s, 7 ns) let the tests compare headers exactly.
ObjectDisplay show(const std::vector<ObjectItem>& items) { return buildObjectDisplay(items, "map", ros::Time(50, 7)); }

// kSign matches kTypeSignboard; kCar is any other type.
const uint8_t kCar = 0, kSign = 4;
}  // namespace

TEST(ObjectLabel, ThreeSignificantDigits)
{
  // 12.345 keeps three digits as 12.3, 5.0 drops its zeros to "5", 1234.5 needs an exponent,
  // "1.23e+03", and the ID is printed as a full unsigned number.
  EXPECT_EQ("17\n12.3m -3.2m 0.5m\n5m/s", objectLabel(17, 12.345, -3.2, 0.5, 5.0f));
  EXPECT_EQ("4000000000\n1.23e+03m 0m -0.01m\n4.99m/s", objectLabel(4000000000u, 1234.5, 0, -0.01, 4.99f));
}

// Only the label position depends on the form and motion state; the expected y is -10 in three
// cases and the object's own y of 2 for a moving record-form object.
TEST(ObjectDisplay, LabelPositionsOfBothForms)
{
  struct Case
  {
    const char* name;
    bool columnForm;
    uint8_t motion;
    double labelY;
  };
  const Case cases[] = {
      {"column form, moving", true, 1, -10},
      {"column form, static", true, 0, -10},
      {"record form, moving", false, 1, 2},
      {"record form, static", false, 0, -10},
  };
  for (const Case& c : cases)
  {
    // Object 17 at (10, 2, 0) moving at (3, 4, 0), so its speed is sqrt(9 + 16) = 5 m/s.
    const std::vector<Obj> objs = {{17, 10, 2, 0, 3, 4, 0, kCar, c.motion, 0}};
    const ObjectDisplay d = show(c.columnForm ? objectItems(trackingObj(objs)) : objectItems(odArray(objs)));
    // Motion state 1 selects the moving arrays and 0 the static ones; the other pair must stay
    // empty.
    const auto& labels = c.motion == 1 ? d.dynamicInfo : d.staticInfo;
    const auto& others = c.motion == 1 ? d.staticInfo : d.dynamicInfo;
    const auto& boxes = c.motion == 1 ? d.dynamicBoxes : d.staticBoxes;
    const auto& otherBoxes = c.motion == 1 ? d.staticBoxes : d.dynamicBoxes;
    ASSERT_EQ(1u, labels.markers.size()) << c.name;
    EXPECT_TRUE(others.markers.empty()) << c.name;
    EXPECT_TRUE(otherBoxes.boxes.empty()) << c.name;
    EXPECT_TRUE(d.signboard.markers.empty()) << c.name;

    const visualization_msgs::Marker& m = labels.markers[0];
    // Whatever the form, the label keeps the object's x of 10 and stands at z 0.
    EXPECT_DOUBLE_EQ(10, m.pose.position.x) << c.name;
    EXPECT_DOUBLE_EQ(c.labelY, m.pose.position.y) << c.name;
    EXPECT_DOUBLE_EQ(0, m.pose.position.z) << c.name;
    EXPECT_EQ("17\n10m 2m 0m\n5m/s", m.text) << c.name;
    EXPECT_EQ(c.motion == 1 ? "od/dynamic_info" : "od/static_info", m.ns) << c.name;
    EXPECT_EQ(visualization_msgs::Marker::TEXT_VIEW_FACING, m.type);
    EXPECT_EQ(visualization_msgs::Marker::ADD, m.action);
    EXPECT_EQ("map", m.header.frame_id);
    EXPECT_EQ(ros::Time(50, 7), m.header.stamp);
    // Labels last 0.08 s, are 3 units high and fully opaque red.
    EXPECT_EQ(ros::Duration(0.08), m.lifetime);
    EXPECT_DOUBLE_EQ(3.0, m.scale.z);
    EXPECT_FLOAT_EQ(1.0f, m.color.r);
    EXPECT_FLOAT_EQ(0.0f, m.color.g);
    EXPECT_FLOAT_EQ(1.0f, m.color.a);

    ASSERT_EQ(1u, boxes.boxes.size()) << c.name;
    const jsk_recognition_msgs::BoundingBox& b = boxes.boxes[0];
    // The box itself stays at the object's y of 2 even when the label is moved.
    EXPECT_DOUBLE_EQ(2, b.pose.position.y) << c.name;
    EXPECT_DOUBLE_EQ(4.5, static_cast<float>(b.dimensions.x)) << c.name;
    EXPECT_EQ(17u, b.label);
    // The box's label is the object ID and its value the speed, 5.
    EXPECT_FLOAT_EQ(5.0f, b.value);
    EXPECT_EQ("map", b.header.frame_id);
    if (!c.columnForm)
    {
      // A record-form box takes the record's orientation as it stands.
      EXPECT_DOUBLE_EQ(0.6, b.pose.orientation.z) << "record orientation copied";
    }
  }
}

// Type 4 is drawn as a signboard text whatever its motion state, and never as a box; a label still
// follows the motion state, so motion state 2 gives a signboard only, and a car with state 2 gives
// nothing.
TEST(ObjectDisplay, SignboardsGetAMarkerAndNoBox)
{
  const std::vector<Obj> objs = {
      {1, 5, 6, 7, 0, 0, 0, kSign, 0, 0},   // static signboard
      {2, 8, 9, 1, 0, 0, 0, kSign, 1, 0},   // moving signboard
      {3, 1, 1, 1, 0, 0, 0, kSign, 2, 0},   // neither static nor moving
      {4, 1, 1, 1, 0, 0, 0, kCar, 2, 0},    // neither: nothing at all
  };
  for (const ObjectDisplay& d : {show(objectItems(trackingObj(objs))), show(objectItems(odArray(objs)))})
  {
    EXPECT_TRUE(d.staticBoxes.boxes.empty());
    EXPECT_TRUE(d.dynamicBoxes.boxes.empty());
    ASSERT_EQ(1u, d.staticInfo.markers.size());
    ASSERT_EQ(1u, d.dynamicInfo.markers.size());
    // Label IDs are the object's index in the message: the static signboard is first, the moving
    // one second.
    EXPECT_EQ(0, d.staticInfo.markers[0].id);
    EXPECT_EQ(1, d.dynamicInfo.markers[0].id);

    ASSERT_EQ(3u, d.signboard.markers.size());
    const int ids[] = {0, 1, 2};  // index in the message, not the object ID
    for (int k = 0; k < 3; ++k)
    {
      const visualization_msgs::Marker& m = d.signboard.markers[k];
      EXPECT_EQ(ids[k], m.id);
      EXPECT_EQ("|===|", m.text);
      EXPECT_EQ("od/signboard", m.ns);
      // Signboards last 0.09 s, a little longer than the 0.08 s of labels and boxes, and are
      // green.
      EXPECT_EQ(ros::Duration(0.09), m.lifetime);
      EXPECT_FLOAT_EQ(0.0f, m.color.r);
      EXPECT_FLOAT_EQ(1.0f, m.color.g);
    }
    // The signboard text stands at the object's centre, y 6, not beside it.
    EXPECT_DOUBLE_EQ(6, d.signboard.markers[0].pose.position.y);  // at the centre
  }
}

TEST(ObjectDisplay, BoxValueIsTheTruncatedSpeed)
{
  // Speeds 4.99 and |-0.6| = 0.6 m/s.
  const std::vector<Obj> objs = {{9, 1, 1, 1, 4.99f, 0, 0, kCar, 1, 0}, {10, 1, 1, 1, 0, -0.6f, 0, kCar, 1, 0}};
  for (const ObjectDisplay& d : {show(objectItems(trackingObj(objs))), show(objectItems(odArray(objs)))})
  {
    ASSERT_EQ(2u, d.dynamicBoxes.boxes.size());
    // The box value drops the fraction, 4.99 gives 4 and 0.6 gives 0, while the label text keeps
    // 4.99.
    EXPECT_FLOAT_EQ(4.0f, d.dynamicBoxes.boxes[0].value);
    EXPECT_FLOAT_EQ(0.0f, d.dynamicBoxes.boxes[1].value);
    const std::string& text = d.dynamicInfo.markers[0].text;
    EXPECT_EQ("4.99m/s", text.substr(text.size() - 7));
  }
}

// Column-form yaw in degrees becomes a rotation about z alone, z = sin(yaw / 2) and w = cos(yaw /
// 2) after the angle is wrapped: 90 gives 0.707 for both, while 270 wraps to -90 and gives z
// -0.707.
TEST(ObjectDisplay, ColumnFormYawQuaternion)
{
  struct Case
  {
    float yawDeg, z, w;
  };
  // 180 degrees gives the float just above pi, which wraps to just above -pi.
  const Case cases[] = {{270, -0.707107f, 0.707107f}, {90, 0.707107f, 0.707107f}, {0, 0, 1},
                        {-90, -0.707107f, 0.707107f}, {180, -1, 0},       {179.99998f, 1, 0},
                        {540, 1, 0}};
  for (const Case& c : cases)
  {
    const ObjectDisplay d = show(objectItems(trackingObj({{1, 0, 0, 0, 0, 0, 0, kCar, 0, c.yawDeg}})));
    ASSERT_EQ(1u, d.staticBoxes.boxes.size());
    const geometry_msgs::Quaternion& q = d.staticBoxes.boxes[0].pose.orientation;
    // A pure yaw leaves x and y exactly zero.
    EXPECT_EQ(0.0, q.x);
    EXPECT_EQ(0.0, q.y);
    EXPECT_NEAR(c.z, q.z, 1e-6) << c.yawDeg;
    EXPECT_NEAR(c.w, q.w, 1e-6) << c.yawDeg;
  }
}

// An empty message still yields both box arrays with frame and stamp, so displays can clear old
// boxes; the marker arrays are simply empty.
TEST(ObjectDisplay, NoObjectsStillGivesFiveStampedMessages)
{
  const ObjectDisplay d = show(objectItems(odArray({})));
  for (const jsk_recognition_msgs::BoundingBoxArray* boxes : {&d.staticBoxes, &d.dynamicBoxes})
  {
    EXPECT_EQ("map", boxes->header.frame_id);
    EXPECT_EQ(ros::Time(50, 7), boxes->header.stamp);
    EXPECT_TRUE(boxes->boxes.empty());
  }
  EXPECT_TRUE(d.dynamicInfo.markers.empty());
  EXPECT_TRUE(d.staticInfo.markers.empty());
  EXPECT_TRUE(d.signboard.markers.empty());
}

// objNum 3 with two entries per column reads 2 objects; cutting the height column to one entry
// reads 1, so the shortest column bounds the count.
TEST(ObjectDisplay, ShortColumnsLimitTheObjectsRead)
{
  radar_msgs::TrackingObj columns = trackingObj({{1, 0, 0, 0, 0, 0, 0, kCar, 1, 0}, {2, 0, 0, 0, 0, 0, 0, kCar, 1, 0}});
  columns.objNum = 3;
  EXPECT_EQ(2u, objectItems(columns).size());
  columns.height.resize(1);
  EXPECT_EQ(1u, objectItems(columns).size());

  // For records the smaller of objNum and the array length wins: 4 announced with 1 record gives
  // 1, 0 announced gives none.
  radar_msgs::OdArray records = odArray({{1, 0, 0, 0, 0, 0, 0, kCar, 1, 0}});
  records.objNum = 4;
  EXPECT_EQ(1u, objectItems(records).size());
  records.objNum = 0;  // the count rules when it is smaller
  EXPECT_TRUE(objectItems(records).empty());
}

// Plain displays draw the boxes from the markers: every box of both arrays,
// with its frame, stamp, pose and size, coloured by its kind.
TEST(ObjectDisplay, BoxMarkersRepeatTheBoxesOfBothForms)
{
  // One static and two moving cars have boxes, so three box markers are expected: the static one
  // first, then the two moving ones in message order.
  const std::vector<Obj> objs = {
      {11, 10, 2, 0.5f, 3, 4, 0, kCar, 1, 30},   // moving
      {12, -4, 7, 0, 0, 0, 0, kCar, 0, 270},     // static
      {13, 20, -3, 1, 0, 0, 0, kSign, 0, 0},     // signboard: no box
      {14, 6, 1, 0, 1, 0, 0, kCar, 1, -45},      // moving
      {15, 1, 1, 1, 0, 0, 0, kCar, 2, 0},        // neither: no box
  };
  for (const bool columnForm : {true, false})
  {
    const ObjectDisplay d = show(columnForm ? objectItems(trackingObj(objs)) : objectItems(odArray(objs)));
    ASSERT_EQ(1u, d.staticBoxes.boxes.size());
    ASSERT_EQ(2u, d.dynamicBoxes.boxes.size());
    ASSERT_EQ(3u, d.boxMarkers.markers.size()) << columnForm;

    struct Expected
    {
      const jsk_recognition_msgs::BoundingBox* box;
      const char* ns;
      int id;
    };
    // Marker IDs count within their own array, 0 for the static box and 0 and 1 for the moving
    // ones, not the object's message index.
    const Expected expected[] = {{&d.staticBoxes.boxes[0], "od/static_box", 0},
                                 {&d.dynamicBoxes.boxes[0], "od/dynamic_box", 0},
                                 {&d.dynamicBoxes.boxes[1], "od/dynamic_box", 1}};
    for (std::size_t k = 0; k < 3; ++k)
    {
      const visualization_msgs::Marker& m = d.boxMarkers.markers[k];
      const jsk_recognition_msgs::BoundingBox& b = *expected[k].box;
      EXPECT_EQ(visualization_msgs::Marker::CUBE, m.type);
      EXPECT_EQ(visualization_msgs::Marker::ADD, m.action);
      EXPECT_EQ(expected[k].ns, m.ns);
      EXPECT_EQ(expected[k].id, m.id);
      EXPECT_EQ(b.header.frame_id, m.header.frame_id);
      EXPECT_EQ(b.header.stamp, m.header.stamp);
      // Pose and scale must equal the box's pose and dimensions exactly, for both forms and every
      // yaw.
      EXPECT_EQ(b.pose, m.pose) << columnForm << " " << k;
      EXPECT_EQ(b.dimensions, m.scale) << columnForm << " " << k;
      EXPECT_EQ(ros::Duration(0.08), m.lifetime);
      // Box markers are translucent, alpha strictly between 0 and 1.
      EXPECT_GT(m.color.a, 0.0f);
      EXPECT_LT(m.color.a, 1.0f);
    }
    // The two kinds differ in colour; boxes of one kind share it.
    const visualization_msgs::Marker& still = d.boxMarkers.markers[0];
    const visualization_msgs::Marker& moving = d.boxMarkers.markers[1];
    EXPECT_FALSE(still.color.r == moving.color.r && still.color.g == moving.color.g && still.color.b == moving.color.b);
    EXPECT_EQ(moving.color, d.boxMarkers.markers[2].color);
    EXPECT_EQ("map", still.header.frame_id);
    EXPECT_DOUBLE_EQ(-4, still.pose.position.x);
    EXPECT_DOUBLE_EQ(4.5, static_cast<float>(moving.scale.x));
  }
  // No objects, no box markers.
  EXPECT_TRUE(show(objectItems(odArray({}))).boxMarkers.markers.empty());
}

// The small labels: the same text as the label markers, one per labelled
// object (signboards too), standing on the object instead of 12 m beside
// it, a fraction of the size.
TEST(ObjectDisplay, LabelMarkersStandSmallOnTheirObjects)
{
  // Three of the four objects get a small label, the signboard included; motion state 2 gets none,
  // and the small labels follow message order, so the k-th marker matches objs[k].
  const std::vector<Obj> objs = {
      {11, 10, 2, 0.5f, 3, 4, 0, kCar, 1, 30},   // moving
      {12, -4, 7, 0, 0, 0, 0, kCar, 0, 270},     // static
      {13, 20, -3, 1, 0, 0, 0, kSign, 0, 0},     // signboard: labelled
      {15, 1, 1, 1, 0, 0, 0, kCar, 2, 0},        // neither: no label
  };
  for (const bool columnForm : {true, false})
  {
    // Tags each failure with the form under test.
    SCOPED_TRACE(columnForm ? "TrackingObj" : "OdArray");
    const ObjectDisplay d = show(columnForm ? objectItems(trackingObj(objs)) : objectItems(odArray(objs)));
    ASSERT_EQ(3u, d.labelMarkers.markers.size());
    const visualization_msgs::Marker* big[] = {&d.dynamicInfo.markers[0], &d.staticInfo.markers[0],
                                               &d.staticInfo.markers[1]};
    for (std::size_t k = 0; k < 3; ++k)
    {
      const visualization_msgs::Marker& m = d.labelMarkers.markers[k];
      EXPECT_EQ(big[k]->text, m.text) << k;
      EXPECT_EQ(big[k]->id, m.id) << k;
      EXPECT_EQ(k == 0 ? "od/dynamic_label" : "od/static_label", m.ns);
      EXPECT_EQ(visualization_msgs::Marker::TEXT_VIEW_FACING, m.type);
      EXPECT_EQ("map", m.header.frame_id);
      EXPECT_EQ(ros::Time(50, 7), m.header.stamp);
      EXPECT_EQ(ros::Duration(0.08), m.lifetime);
      // At most a third of the 3-unit height of the big label.
      EXPECT_LE(m.scale.z, big[k]->scale.z / 3);
      EXPECT_FLOAT_EQ(objs[k].x, static_cast<float>(m.pose.position.x));
      EXPECT_FLOAT_EQ(objs[k].y, static_cast<float>(m.pose.position.y));
      // Above the object's top (height 1.5 m), below the status texts 9 m up.
      EXPECT_GT(m.pose.position.z - 1.5 * m.scale.z, objs[k].z + 0.75);
      EXPECT_LT(m.pose.position.z + 1.5 * m.scale.z, objs[k].z + 9);
      EXPECT_EQ(1.0f, m.color.a);
    }
  }
}

// No ros::init: the functions under test take frame and time as arguments.
int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
