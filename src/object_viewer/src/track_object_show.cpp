/*
 * Turns one radar's object messages into box arrays and text marker arrays and republishes them.
 * The constructor reads the private parameters, advertises five publishers plus up to two optional
 * marker publishers, and only then subscribes to one object topic chosen by "od_sw". Each message
 * goes through objectItems, then show, which builds every output with one stamp and publishes each
 * part. A standalone viewer reaches show through the static self pointer and static callbacks; a
 * nodelet viewer uses lambdas capturing this and publishes shared messages.
 */
#include "track_object_show.h"

#include <jsk_recognition_msgs/BoundingBoxArray.h>
#include <radar_common/node_params.h>
#include <radar_common/publish_message.h>
#include <radar_common/radar_topics.h>
#include <visualization_msgs/MarkerArray.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

// Only a viewer built without shared messages sets this; the static callbacks dereference it, and
// they are only subscribed after it is set.
Track_Object_Show* Track_Object_Show::self = nullptr;

Track_Object_Show::Track_Object_Show(ros::NodeHandle nh, ros::NodeHandle pnh) : Track_Object_Show(nh, pnh, false) {}

Track_Object_Show::Track_Object_Show(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages)
  : sharedMessages_(sharedMessages)
{
  // Set before any subscription, so a static callback arriving on another thread already finds
  // this viewer.
  if (!sharedMessages_) self = this;
  radar_common::textParam(pnh, "radar_num", radarNum_, "1");
  // A radar number the topic helper rejects ends a standalone process with status 1; a nodelet
  // returns with no publishers and no subscriber, so it stays idle instead.
  if (!radar_common::radarNumFitsTopic(radarNum_, radar_common::objectsTopic(radarNum_)))
  {
    if (!sharedMessages_) std::exit(1);
    return;
  }
  radar_common::textParam(pnh, "obj_basic_name", objBasicName_, "car");
  radar_common::numberParam(pnh, "debug_print", debugPrint_, 0);
  radar_common::textParam(pnh, "od_sw", odSwitch_, "new");
  // Only the exact value 1 advertises an optional topic; 0 or any other number leaves that
  // publisher empty.
  radar_common::numberParam(pnh, "box_markers", boxMarkers_, 1);
  radar_common::numberParam(pnh, "label_markers", labelMarkers_, 1);

  // Topic names are relative to nh and end in the radar number, e.g. "Static_Track_Radar_2" for
  // radar 2; box arrays queue 5 messages, marker arrays 100.
  staticBoxPub_ = nh.advertise<jsk_recognition_msgs::BoundingBoxArray>("Static_Track_Radar_" + radarNum_, 5);
  dynamicBoxPub_ = nh.advertise<jsk_recognition_msgs::BoundingBoxArray>("Dynamic_Track_Radar_" + radarNum_, 5);
  dynamicInfoPub_ = nh.advertise<visualization_msgs::MarkerArray>("Dynamic_od_info_" + radarNum_, 100);
  staticInfoPub_ = nh.advertise<visualization_msgs::MarkerArray>("Static_od_info_" + radarNum_, 100);
  signboardPub_ = nh.advertise<visualization_msgs::MarkerArray>("Signboard_" + radarNum_, 100);
  if (boxMarkers_ == 1) boxMarkerPub_ = nh.advertise<visualization_msgs::MarkerArray>("Box_markers_" + radarNum_, 100);
  if (labelMarkers_ == 1)
    labelMarkerPub_ = nh.advertise<visualization_msgs::MarkerArray>("Label_markers_" + radarNum_, 100);

  // Subscribed last: in a nodelet manager the callback may run at once on
  // another thread, and it publishes on the publishers above.
  if (sharedMessages_)
  {
    // "old" reads the column-form TrackingObj, "new" the record-form OdArray; any other value
    // subscribes nothing, which is reported below. Each lambda passes the message's objNum so show
    // can compare it with the objects actually read.
    if (odSwitch_ == "old")
      sub_ = nh.subscribe<radar_msgs::TrackingObj>(
          radar_common::trackTopic(radarNum_), 1000,
          [this](const radar_msgs::TrackingObj::ConstPtr& msg) { show(objectItems(*msg), msg->objNum); });
    else if (odSwitch_ == "new")
      sub_ = nh.subscribe<radar_msgs::OdArray>(
          radar_common::objectsTopic(radarNum_), 1000,
          [this](const radar_msgs::OdArray::ConstPtr& msg) { show(objectItems(*msg), msg->objNum); });
  }
  else if (odSwitch_ == "old")
    sub_ = nh.subscribe(radar_common::trackTopic(radarNum_), 1000, &Track_Object_Show::refreshTrackObj);
  else if (odSwitch_ == "new")
    sub_ = nh.subscribe(radar_common::objectsTopic(radarNum_), 1000, &Track_Object_Show::refreshOdArray);

  // An empty subscriber tests false, which is how an unknown "od_sw" is detected here.
  if (sub_)
    printf("RD_%s object viewer: showing %s objects from %s in frame %s\n", radarNum_.c_str(), odSwitch_.c_str(),
           sub_.getTopic().c_str(), frameName_.c_str());
  else
    printf("RD_%s object viewer: od_sw is \"%s\", not \"old\" or \"new\"; no object topic subscribed\n",
           radarNum_.c_str(), odSwitch_.c_str());
  if (boxMarkerPub_)
    printf("RD_%s object viewer: boxes also as markers on %s\n", radarNum_.c_str(), boxMarkerPub_.getTopic().c_str());
  if (labelMarkerPub_)
    printf("RD_%s object viewer: small labels on %s\n", radarNum_.c_str(), labelMarkerPub_.getTopic().c_str());
  // Flushed at once so a parent reading the pipe sees the start-up lines without waiting for
  // buffered output.
  fflush(stdout);
}

void Track_Object_Show::refreshTrackObj(const radar_msgs::TrackingObj& msg)
{
  // Works only after a standalone viewer has set self.
  self->show(objectItems(msg), msg.objNum);
}

void Track_Object_Show::refreshOdArray(const radar_msgs::OdArray& msg) { self->show(objectItems(msg), msg.objNum); }

void Track_Object_Show::show(const std::vector<ObjectItem>& objects, std::size_t announced)
{
  // objectItems stops at the shortest column or the record count, so a message announcing 3
  // objects with 2 complete entries shows 2 and logs this, at most once every 5 s.
  if (objects.size() < announced)
    ROS_WARN_THROTTLE(5.0, "RD_%s: object message announces %zu objects but holds only %zu; showing those",
                      radarNum_.c_str(), announced, objects.size());

  // One call to ros::Time::now, so all published parts carry the same stamp.
  ObjectDisplay display = buildObjectDisplay(objects, frameName_, ros::Time::now());
  // Each part is moved out of the display; it is not read again after publishing.
  radar_common::publishMessage(staticBoxPub_, std::move(display.staticBoxes), sharedMessages_);
  radar_common::publishMessage(dynamicBoxPub_, std::move(display.dynamicBoxes), sharedMessages_);
  radar_common::publishMessage(dynamicInfoPub_, std::move(display.dynamicInfo), sharedMessages_);
  radar_common::publishMessage(staticInfoPub_, std::move(display.staticInfo), sharedMessages_);
  radar_common::publishMessage(signboardPub_, std::move(display.signboard), sharedMessages_);
  // The marker arrays are always built, but they are only published when their topic was
  // advertised.
  if (boxMarkerPub_) radar_common::publishMessage(boxMarkerPub_, std::move(display.boxMarkers), sharedMessages_);
  if (labelMarkerPub_) radar_common::publishMessage(labelMarkerPub_, std::move(display.labelMarkers), sharedMessages_);
}
