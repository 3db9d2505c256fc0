// The PCD recorder as a nodelet: the radars' drivers hand it their points
// as shared pointers without serialization. The program's cycle loop
// becomes two timers on the nodelet's own callback queue, which also runs
// the subscriptions, so the frame queues are never touched concurrently and
// no callback of the manager's threads sleeps.
#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include <memory>

#include "pcd_recorder.h"

namespace pcd_recorder
{

class RecorderNodelet : public nodelet::Nodelet
{
private:
  void onInit() override
  {
    ros::NodeHandle& nh = getNodeHandle();
    ros::NodeHandle& pnh = getPrivateNodeHandle();
    recorder_.reset(new PCD_Recorder(nh, pnh, true));
    // A cycle rate that is no rate leaves the recorder idle (the error is
    // printed) instead of ending the manager.
    if (!recorder_->readCycleRate(pnh)) return;

    period_ = ros::Duration(1.0 / recorder_->rdFreq);
    secondLookTimer_ = nh.createTimer(ros::Duration(PCD_Recorder::kSecondLookDelay), &RecorderNodelet::secondLook,
                                      this, true, false);
    cycleTimer_ = nh.createTimer(period_, &RecorderNodelet::cycle, this);
  }

  void cycle(const ros::TimerEvent& event)
  {
    // A cycle still waiting for its second look has overrun its period; it
    // reports that when it ends.
    if (waiting_) return;
    cycleStart_ = event.current_expected;
    if (recorder_->startCycle())
      endCycle();
    else
    {
      waiting_ = true;
      secondLookTimer_.stop();
      secondLookTimer_.start();
    }
  }

  void secondLook(const ros::TimerEvent&)
  {
    waiting_ = false;
    recorder_->finishCycle();
    endCycle();
  }

  void endCycle()
  {
    if (ros::Time::now() >= cycleStart_ + period_ && ros::ok()) recorder_->reportSlowCycle();
  }

  std::unique_ptr<PCD_Recorder> recorder_;
  ros::Duration period_;
  ros::Time cycleStart_;
  bool waiting_ = false;
  ros::Timer cycleTimer_, secondLookTimer_;
};

}  // namespace pcd_recorder

PLUGINLIB_EXPORT_CLASS(pcd_recorder::RecorderNodelet, nodelet::Nodelet)
