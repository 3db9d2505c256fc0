// The node's inputs that need ROS besides publishing: capture file replay
// (waiting for subscribers, /clock) and the raw frame topic.
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <ros/master.h>
#include <radar_common/radar_topics.h>
#include <rosgraph_msgs/Clock.h>

#include "radar_driver/capture_file_source.h"
#include "radar_driver/raw_topic_source.h"
#include "radar_driver/receive_udp_data.h"
#include "radar_driver/ros_publishers.h"

using namespace radar_driver;

namespace
{

// Subscribers the master knows of, per topic.
std::map<std::string, int> registeredSubscribers()
{
  std::map<std::string, int> counts;
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  if (!ros::master::execute("getSystemState", args, result, payload, false)) return counts;
  if (payload.getType() != XmlRpc::XmlRpcValue::TypeArray || payload.size() < 2) return counts;
  XmlRpc::XmlRpcValue& subscribers = payload[1];
  if (subscribers.getType() != XmlRpc::XmlRpcValue::TypeArray) return counts;
  for (int i = 0; i < subscribers.size(); ++i)
  {
    XmlRpc::XmlRpcValue& entry = subscribers[i];
    if (entry.getType() != XmlRpc::XmlRpcValue::TypeArray || entry.size() < 2 ||
        entry[0].getType() != XmlRpc::XmlRpcValue::TypeString || entry[1].getType() != XmlRpc::XmlRpcValue::TypeArray)
      continue;
    counts[static_cast<std::string>(entry[0])] = entry[1].size();
  }
  return counts;
}

}  // namespace

PacketSource* ReceiveUDPData::makeReplaySource()
{
  ReplaySettings s;
  s.path = params_.replay_file;
  s.filter = params_.replay_filter;
  s.paced = params_.replay_paced != 0;
  s.rate = params_.replay_rate;
  s.startDelay = params_.replay_start_delay;
  s.loop = params_.replay_loop != 0;
  s.captureStamps = params_.replay_clock != 0;
  CaptureFileSource* source = new CaptureFileSource(s, params_.radar_num, decoder_->throttle());
  // A replayed frame is stamped on the replay's time line (receive times),
  // never with the radar time it carries: that lies in the past of the
  // recording and repeats on every pass.
  decoder_->stampWithReceiveTimes();
  // A new pass starts the frame IDs over as at start-up: no loss, no reset.
  source->onPassStart = [this](uint64_t) { decoder_->restartFrameIds(); };
  source->beforeFirst = [this] { waitForReplaySubscribers(); };
  if (params_.replay_clock != 0)
  {
    clockPub_ = nh_.advertise<rosgraph_msgs::Clock>("/clock", 100);
    source->onClock = [this](const CaptureTime& t) {
      rosgraph_msgs::Clock clock;
      clock.clock = ros::Time(t.sec < 0 ? 0 : static_cast<uint32_t>(t.sec), t.sec < 0 ? 0 : t.nsec);
      clockPub_.publish(clock);
    };
  }
  return source;
}

PacketSource* ReceiveUDPData::makeRawTopicSource()
{
  return new RawTopicSource(nh_, radar_common::rawFramesTopic(params_.radar_num), params_.radar_num, decoder_->throttle());
}

// Every subscriber the master lists for the node's topics (and /clock) has
// connected, and the point topic has one: then a subscriber that started
// first misses no frame. At most replay_subscriber_wait seconds.
void ReceiveUDPData::waitForReplaySubscribers()
{
  const double limit = params_.replay_subscriber_wait;
  if (!(limit > 0) || !publishers_) return;
  std::vector<ros::Publisher> pubs = publishers_->publishers();
  if (clockPub_) pubs.push_back(clockPub_);
  const ros::Publisher& points = publishers_->pointPublisher();
  printf("RD_%s waiting up to %g s for the subscribers of %s and the other topics to connect\n",
         params_.radar_num.c_str(), limit, points.getTopic().c_str());
  fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(limit));
  while (ros::ok() && !source_->stopping())
  {
    const std::map<std::string, int> registered = registeredSubscribers();
    std::string missing;
    if (points.getNumSubscribers() == 0) missing = points.getTopic() + " has no subscriber";
    for (const ros::Publisher& pub : pubs)
    {
      if (!missing.empty()) break;
      const auto found = registered.find(pub.getTopic());
      const int wanted = found == registered.end() ? 0 : found->second;
      const int connected = static_cast<int>(pub.getNumSubscribers());
      if (connected < wanted)
        missing = pub.getTopic() + " has " + std::to_string(connected) + " of " + std::to_string(wanted) +
                  " subscribers connected";
    }
    if (missing.empty())
    {
      printf("RD_%s subscribers connected; replay starts\n", params_.radar_num.c_str());
      fflush(stdout);
      return;
    }
    if (std::chrono::steady_clock::now() > deadline)
    {
      printf("RD_%s replay starts after waiting %g s: %s\n", params_.radar_num.c_str(), limit, missing.c_str());
      fflush(stdout);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
