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
  // Socket and live capture: the radar's IPv4 or IPv6 address; datagrams of
  // any other sender are refused. Empty: every sender's are taken.
  std::string radar_address;
  // Kernel receive buffer asked for the socket or capture, in bytes.
  int receive_buffer = 32 * 1024 * 1024;
  // Offline replay: a capture file read instead of the network.
  std::string replay_file;
  int replay_paced = 1;
  std::string replay_filter;
  double replay_rate = 1.0;              // 1: as recorded; 10: ten times faster
  double replay_start_delay = 0.0;       // s before the first datagram
  int replay_loop = 0;                   // 1: start the file again at its end
  int replay_clock = 0;                  // 1: publish /clock and stamp with the capture time
  double replay_subscriber_wait = 10.0;  // s to wait for subscribers to connect; 0: none
  // 1: publish every complete frame's datagrams on "radar_raw_" + radar number.
  int raw_frames = 0;
  // 1: every topic but the raw frames keeps its last message for late
  // subscribers. A latched topic serializes each message it publishes, also
  // for subscribers in the same process, so a nodelet defaults to 0.
  int latch_topics = 1;
};

}  // namespace radar_driver
