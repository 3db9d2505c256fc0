// The driver node's parameters, with the values used when one is absent.
#pragma once

#include <string>
#include <vector>

namespace radar_driver
{

struct DriverParameters
{
  std::string fliter_role = "src port 9504 and dst port 9504 and dst host 192.168.1.203";
  std::string net_work_name = "any";
  std::string radar_num = "1";
  std::string receive_method = "pcap";
  int hm_sw = 0;
  std::string od_sw = "new";
  // Mounting of the radar on the vehicle: metres and degrees.
  float ego_x = 0, ego_y = 0, ego_z = 0, ego_yaw = 0, ego_pitch = 0, ego_roll = 0;
  float parse_filter_v = 0;
  int output_trigger = 0;
  int ipv = 4;
  int debug_print = 0;
  int setp = 0;
  std::vector<double> freq_check = {10, 0};  // [window, lowest Hz]
  int time_offset_s = 0;
  int time_offset_ns = 0;
  // Socket input.
  std::string localIp = "192.168.1.255";
  std::string localPort = "9504";
  // Kernel receive buffer asked for the socket or capture, in bytes.
  int receive_buffer = 32 * 1024 * 1024;
  // Offline replay: a capture file read instead of the network.
  std::string replay_file;
  int replay_paced = 1;
  std::string replay_filter;
};

}  // namespace radar_driver
