// The driver as a nodelet: several radars' drivers and their viewers in one
// process, the messages handed over as shared pointers without
// serialization.
#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include <memory>

#include "radar_driver/receive_udp_data.h"

namespace radar_driver
{

class DriverNodelet : public nodelet::Nodelet
{
private:
  void onInit() override
  {
    driver_.reset(new ReceiveUDPData(getNodeHandle(), getPrivateNodeHandle(), Publishing::SharedMessages));
  }

  std::unique_ptr<ReceiveUDPData> driver_;
};

}  // namespace radar_driver

PLUGINLIB_EXPORT_CLASS(radar_driver::DriverNodelet, nodelet::Nodelet)
