// Start-up of the driver node: parameters, start-up lines, topics, packet
// input and the receive thread.
#include "radar_driver/receive_udp_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iomanip>
#include <iostream>

#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/OccupiedGrid.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>
#include <radar_msgs/TrackingObj.h>

#include <radar_common/mounting_transform.h>
#include <radar_common/node_params.h>

#include "radar_driver/capture_file_source.h"
#include "radar_driver/live_capture_source.h"
#include "radar_driver/udp_socket_source.h"

using namespace radar_driver;
using radar_common::degreesToRadians;
using radar_common::textParam;

ReceiveUDPData* ReceiveUDPData::self = nullptr;

namespace
{

constexpr unsigned kDefaultRateWindow = 10;
constexpr double kDefaultLowestRate = 0.0;

// A decimal port number 1..65535 with nothing else around it.
bool parsePort(const std::string& text, int& port)
{
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < 1 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// Where the moving-points CSV goes: $ROS_HOME, else ~/.ros, else the
// working directory.
std::string movingPointsPath()
{
  std::string dir;
  if (const char* rosHome = std::getenv("ROS_HOME")) dir = rosHome;
  else if (const char* home = std::getenv("HOME")) dir = std::string(home) + "/.ros";
  if (dir.empty()) return "moving_points.csv";
  ::mkdir(dir.c_str(), 0775);
  return dir + "/moving_points.csv";
}

}  // namespace

ReceiveUDPData::ReceiveUDPData(ros::NodeHandle nh, ros::NodeHandle privateNh)
  : throttle_(""), assembler_(kFrameBufferSize)
{
  self = this;
  readParameters(privateNh);
  frameIdText_ = "RD_" + radar_num_;
  throttle_.setPrefix(frameIdText_ + " ");

  std::cout << "RD_" << radar_num_ << " UDP data frequency check number and limit: "
            << static_cast<unsigned int>(freq_check_[0]) << ", " << freq_check_[1] << std::endl;
  std::cout << "RD_" << radar_num_ << " Time offset: " << std::fixed << std::setprecision(9)
            << (time_offset_ns_ / 1e9 + time_offset_s_) << " s" << std::endl;
  std::cout.unsetf(std::ios::fixed);

  ego_yaw_ = degreesToRadians(ego_yaw_);
  ego_pitch_ = degreesToRadians(ego_pitch_);
  ego_roll_ = degreesToRadians(ego_roll_);

  advertiseTopics(nh);

  radarID_ = radar_num_.empty() ? 0 : radar_num_.back() - '0';
  std::cout << "-----\tThe Radar ID is: " << radar_num_ << " !!!!!\t-----" << std::endl;

  if (receive_method_ == "socket")
  {
    std::cout << "socket" << std::endl;
    textParam(privateNh, "localIp", localIp_, "192.168.1.255");
    textParam(privateNh, "localPort", localPortText_, "9504");
    localPortValid_ = parsePort(localPortText_, localPort_);
    isIPv4_ = localIp_.find(':') == std::string::npos;
  }

  openMovingPointsFile();

  if (initUDP() >= 0) startReceive();
}

ReceiveUDPData::~ReceiveUDPData() = default;

void ReceiveUDPData::readParameters(ros::NodeHandle& p)
{
  textParam(p, "fliter_role", fliter_role_, "src port 9504 and dst port 9504 and dst host 192.168.1.203");
  textParam(p, "net_work_name", net_work_name_, "any");
  textParam(p, "radar_num", radar_num_, "1");
  textParam(p, "receive_method", receive_method_, "pcap");
  p.param("hm_sw", hm_sw_, 0);
  textParam(p, "od_sw", od_sw_, "new");
  p.param("ego_x", ego_x_, 0.0f);
  p.param("ego_y", ego_y_, 0.0f);
  p.param("ego_z", ego_z_, 0.0f);
  p.param("ego_yaw", ego_yaw_, 0.0f);
  p.param("ego_pitch", ego_pitch_, 0.0f);
  p.param("ego_roll", ego_roll_, 0.0f);
  p.param("parse_filter_v", parse_filter_v_, 0.0f);
  p.param("output_trigger", output_trigger_, 0);
  p.param("ipv", ipv_, 4);
  p.param("debug_print", debug_print_, 0);
  p.param("setp", setp_, 0);
  if (!p.getParam("freq_check", freq_check_) || freq_check_.size() < 2 || !(freq_check_[0] >= 0) ||
      freq_check_[0] > 1e6)
  {
    std::cout << "RD_" << radar_num_ << " parameter freq_check is missing or not a list [window, lowest Hz] with a "
              << "window of 0 to 1000000; using [" << kDefaultRateWindow << ", " << kDefaultLowestRate
              << "] (no low-rate report)" << std::endl;
    freq_check_ = {static_cast<double>(kDefaultRateWindow), kDefaultLowestRate};
  }
  rateWindow_.reset(new FrameRateWindow(static_cast<unsigned>(freq_check_[0]), freq_check_[1]));
  p.getParam("time_offset_s", time_offset_s_);
  p.getParam("time_offset_ns", time_offset_ns_);
  // Offline replay: a capture file read instead of the network.
  textParam(p, "replay_file", replay_file_, "");
  p.param("replay_paced", replay_paced_, 1);
  textParam(p, "replay_filter", replay_filter_, "");
}

void ReceiveUDPData::advertiseTopics(ros::NodeHandle& nh)
{
  const std::string& n = radar_num_;
  radarPointPub_ = nh.advertise<radar_msgs::RadarTarget>("Radar_point_" + n, 10, true);
  if (od_sw_ == "old") trackPub_ = nh.advertise<radar_msgs::TrackingObj>("Radar_track_" + n, 10, true);
  if (od_sw_ == "new") odPub_ = nh.advertise<radar_msgs::OdArray>("Radar_od_" + n, 10, true);
  systemInfoPub_ = nh.advertise<radar_msgs::SystemInfo>("Radar_point_" + n + "_system_info", 10, true);
  systemStatePub_ = nh.advertise<radar_msgs::SystemStateWoPtp>("Radar_point_" + n + "_system_state", 10, true);
  systemStateNewPub_ = nh.advertise<radar_msgs::SystemStateNew>("Radar_point_" + n + "_System_State", 10, true);
  if (hm_sw_ == 1) heatMapPub_ = nh.advertise<radar_msgs::FloatVecType>("heatMap_" + n, 1000, true);
  rdInfoPub_ = nh.advertise<radar_msgs::RdInfo>("radar_info_" + n, 1000, true);
  occupiedGridPub_ = nh.advertise<radar_msgs::OccupiedGrid>("occupiedGrid_" + n, 100, true);
  processStatusPub_ = nh.advertise<radar_msgs::ProcessStatus>("process_status_" + n, 100, true);
  alarmStatusPub_ = nh.advertise<radar_msgs::AlarmStatus>("alarm_status_" + n, 100, true);
  installInfoPub_ = nh.advertise<radar_msgs::InstallInfo>("install_info_" + n, 100, true);
  rfStatusPub_ = nh.advertise<radar_msgs::RfStatus>("rf_status_" + n, 100, true);
}

void ReceiveUDPData::openMovingPointsFile()
{
  // Only the old layout writes rows, and only when asked to.
  if (output_trigger_ == 0) return;
  const std::string path = movingPointsPath();
  movingPointsFile_.open(path, std::ios::out | std::ios::trunc);
  if (movingPointsFile_.is_open())
    std::cout << "RD_" << radar_num_ << " moving points are written to " << path << std::endl;
  else
    std::cout << "RD_" << radar_num_ << " cannot open " << path << "; moving points are not written" << std::endl;
}

int ReceiveUDPData::initUDP()
{
  if (!replay_file_.empty())
  {
    source_.reset(new CaptureFileSource(replay_file_, replay_paced_ != 0, replay_filter_, radar_num_, throttle_));
  }
  else if (receive_method_ == "socket")
  {
    if (!localPortValid_)
    {
      std::cout << "RD_" << radar_num_ << " localPort \"" << localPortText_
                << "\" is not a port number (1 to 65535); no input is opened" << std::endl;
      return -1;
    }
    source_.reset(new UdpSocketSource(isIPv4_, localIp_, localPort_));
  }
  else if (receive_method_ == "pcap")
  {
    source_.reset(new LiveCaptureSource(fliter_role_, ipv_, radar_num_, throttle_));
  }
  else
  {
    return 0;
  }
  const int result = source_->open();
  std::cout.flush();
  return result;
}

void ReceiveUDPData::startReceive()
{
  pthread_create(&receiveThread_, nullptr, &ReceiveUDPData::receiveThreadHelper, this);
}

void* ReceiveUDPData::receiveThreadHelper(void* arg)
{
  static_cast<ReceiveUDPData*>(arg)->receiveThread();
  return nullptr;
}

void ReceiveUDPData::receiveThread()
{
  if (!source_) return;
  source_->announce();
  std::cout.flush();
  for (;;)
  {
    size_t length = 0;
    const PacketSource::Read r = source_->next(udpPacket_.data.data(), udpPacket_.data.size(), length);
    if (r == PacketSource::Read::End) break;
    if (r == PacketSource::Read::Skipped) continue;
    udpPacket_.header.stamp = ros::Time::now();
    udpPacket_.length = static_cast<uint32_t>(length);
    parseRadar(udpPacket_);
  }
  source_->finish(framesDecoded_);
}
