// Programs against their nodelets: capture files of simulated radars for
// both, and what both publish, collected and compared field by field.
#pragma once

#include <gtest/gtest.h>

#include <ros/ros.h>
#include <radar_test_support/bringup_config.h>
#include <radar_test_support/processes.h>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nodelet_runs
{
const char kNodelet[] = "/usr/lib/nodelet/nodelet";

// Messages of one type on one topic with roscpp's wire sequence number
// cleared (the publishers number their messages themselves): by stamp, and
// in arrival order after `clear` (for messages stamped when they were built:
// what they take from the host clock).
template <typename M>
class Collected
{
public:
  Collected(ros::NodeHandle& nh, const std::string& topic, std::function<void(M&)> clear = nullptr)
    : sub_(nh.subscribe<M>(topic, 100, [this, clear](const typename M::ConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        M copy = *m;
        if constexpr (ros::message_traits::HasHeader<M>::value)
        {
          copy.header.seq = 0;
          byStamp_[copy.header.stamp] = copy;
        }
        if (clear) clear(copy);
        inOrder_.push_back(copy);
      }))
  {
  }
  std::size_t size()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return byStamp_.size();
  }
  std::size_t received()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return inOrder_.size();
  }
  std::map<ros::Time, M> all()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return byStamp_;
  }
  std::vector<M> inOrder()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return inOrder_;
  }
  bool linked() const { return sub_.getNumPublishers() > 0; }

private:
  std::mutex mutex_;
  std::map<ros::Time, M> byStamp_;
  std::vector<M> inOrder_;
  ros::Subscriber sub_;
};

inline void setDriverParameters(const std::string& node, const std::string& radar, const std::string& capture)
{
  ros::param::set(node + "/radar_num", radar);
  ros::param::set(node + "/freq_check", std::vector<double>{10.0, 1.0});
  ros::param::set(node + "/replay_file", capture);
  ros::param::set(node + "/replay_subscriber_wait", 60.0);
  // Stamped with the capture time, the frames of both runs pair up by stamp
  // (the host time of two replays differs).
  ros::param::set(node + "/replay_clock", 1);
}

// One capture file per radar, radar + N + ".pcap" in `dir`, of `frames`
// simulated frames at 20 Hz with the radars' mountings in six_radars.conf.
inline void makeCaptures(const std::string& dir, const std::vector<std::string>& radars, int frames)
{
  for (const std::string& n : radars)
  {
    const std::string calib = radar_test_support::bringupConfig("six_radars.conf");
    radar_test_support::ChildProcess sim(SIM_PROGRAM, {"--pcap", dir + "/radar" + n + ".pcap", "--no-send", "--frames",
                                                       std::to_string(frames), "--rate", "20", "--calib", calib,
                                                       "--radar", n});
    ASSERT_EQ(0, sim.waitExit(120)) << sim.output();
  }
}

template <typename M>
void expectSame(std::map<ros::Time, M> solo, std::map<ros::Time, M> shared, const std::string& what)
{
  ASSERT_EQ(solo.size(), shared.size()) << what;
  for (const auto& s : solo)
  {
    ASSERT_EQ(1u, shared.count(s.first)) << what << " stamp " << s.first;
    EXPECT_TRUE(s.second == shared[s.first]) << what << " stamp " << s.first;
  }
}

// The first `count` messages of both runs, one for one.
template <typename M>
void expectSameFirst(const std::vector<M>& solo, const std::vector<M>& shared, std::size_t count,
                     const std::string& what)
{
  ASSERT_GE(solo.size(), count) << what;
  ASSERT_GE(shared.size(), count) << what;
  for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(solo[i] == shared[i]) << what << " message " << i;
}

}  // namespace nodelet_runs
