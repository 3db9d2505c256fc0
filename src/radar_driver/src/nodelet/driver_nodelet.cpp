// The driver as a nodelet: several radars' drivers and their viewers in one
// process, the messages handed over as shared pointers without
// serialization.
#include <pluginlib/class_list_macros.hpp>
#include <radar_common/node_nodelet.h>

#include "radar_driver/receive_udp_data.h"

namespace radar_driver
{
using DriverNodelet = radar_common::NodeNodelet<ReceiveUDPData>;
}  // namespace radar_driver

PLUGINLIB_EXPORT_CLASS(radar_driver::DriverNodelet, nodelet::Nodelet)
