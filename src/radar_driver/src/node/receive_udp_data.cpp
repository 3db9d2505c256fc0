// Start-up of the driver node: parameters, start-up lines, topics, packet
// input and the receive thread.
#include "radar_driver/receive_udp_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iomanip>
#include <iostream>

#include <radar_common/node_params.h>
#include <radar_common/radar_number.h>
#include <radar_common/radar_topics.h>

#include "radar_driver/driver_diagnostics.h"
#include "radar_driver/live_capture_source.h"
#include "radar_driver/ros_publishers.h"
#include "radar_driver/udp_socket_source.h"

using namespace radar_driver;
using radar_common::numberParam;
using radar_common::textParam;

// Set in the constructor only when messages are not shared, and cleared in the destructor only if
// it still points at that object.
ReceiveUDPData* ReceiveUDPData::self = nullptr;

namespace
{

// A decimal port number 1..65535 with nothing else around it.
bool parsePort(const std::string& text, int& port)
{
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // end must reach the terminator, so "80x" and "80 " fail; strtol skips leading blanks, so " 80"
  // passes. "0" and "70000" fail the range check, and errno catches values too large for long.
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < 1 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// Where the moving-points CSV goes: $ROS_HOME, else ~/.ros, else the
// working directory.
std::string movingPointsPath()
{
  std::string dir;
  // ROS_HOME wins over HOME; a set but empty ROS_HOME leaves dir empty, so the file goes to the
  // working directory without HOME being checked.
  if (const char* rosHome = std::getenv("ROS_HOME")) dir = rosHome;
  else if (const char* home = std::getenv("HOME")) dir = std::string(home) + "/.ros";
  if (dir.empty()) return "moving_points.csv";
  ::mkdir(dir.c_str(), 0775);
  return dir + "/moving_points.csv";
}

// Reads the node's parameters from its private namespace.
DriverParameters readDriverParameters(ros::NodeHandle& p, bool sharedMessages)
{
  DriverParameters d;
  // This only changes the default; a latch_topics parameter read further down still overrides it.
  if (sharedMessages) d.latch_topics = 0;
  // Each call passes the field's current value as the default, so an absent parameter leaves the
  // DriverParameters default in place.
  textParam(p, "fliter_role", d.fliter_role, d.fliter_role);
  textParam(p, "net_work_name", d.net_work_name, d.net_work_name);
  textParam(p, "radar_num", d.radar_num, d.radar_num);
  textParam(p, "receive_method", d.receive_method, d.receive_method);
  numberParam(p, "hm_sw", d.hm_sw, d.hm_sw);
  textParam(p, "od_sw", d.od_sw, d.od_sw);
  numberParam(p, "ego_x", d.ego_x, d.ego_x);
  numberParam(p, "ego_y", d.ego_y, d.ego_y);
  numberParam(p, "ego_z", d.ego_z, d.ego_z);
  numberParam(p, "ego_yaw", d.ego_yaw, d.ego_yaw);
  numberParam(p, "ego_pitch", d.ego_pitch, d.ego_pitch);
  numberParam(p, "ego_roll", d.ego_roll, d.ego_roll);
  numberParam(p, "parse_filter_v", d.parse_filter_v, d.parse_filter_v);
  numberParam(p, "output_trigger", d.output_trigger, d.output_trigger);
  numberParam(p, "ipv", d.ipv, d.ipv);
  numberParam(p, "debug_print", d.debug_print, d.debug_print);
  numberParam(p, "setp", d.setp, d.setp);
  std::vector<double> freqCheck;
  // The !(x >= 0) form also rejects a NaN window; the second entry, the lowest rate, is not
  // range-checked.
  if (!p.getParam("freq_check", freqCheck) || freqCheck.size() < 2 || !(freqCheck[0] >= 0) || freqCheck[0] > 1e6)
  {
    std::cout << "RD_" << d.radar_num << " parameter freq_check is missing or not a list [window, lowest Hz] with a "
              << "window of 0 to 1000000; using [" << d.freq_check[0] << ", " << d.freq_check[1]
              << "] (no low-rate report)" << std::endl;
  }
  else
  {
    d.freq_check = freqCheck;
  }
  numberParam(p, "time_offset_s", d.time_offset_s);
  numberParam(p, "time_offset_ns", d.time_offset_ns);
  // localIp and localPort are read only for socket input; otherwise they keep their defaults,
  // which parsePort still checks later.
  if (d.receive_method == "socket")
  {
    textParam(p, "localIp", d.localIp, d.localIp);
    textParam(p, "localPort", d.localPort, d.localPort);
  }
  textParam(p, "radar_address", d.radar_address, d.radar_address);
  numberParam(p, "receive_buffer", d.receive_buffer, d.receive_buffer);
  textParam(p, "replay_file", d.replay_file, d.replay_file);
  numberParam(p, "replay_paced", d.replay_paced, d.replay_paced);
  textParam(p, "replay_filter", d.replay_filter, d.replay_filter);
  numberParam(p, "replay_rate", d.replay_rate, d.replay_rate);
  numberParam(p, "replay_start_delay", d.replay_start_delay, d.replay_start_delay);
  numberParam(p, "replay_loop", d.replay_loop, d.replay_loop);
  numberParam(p, "replay_clock", d.replay_clock, d.replay_clock);
  numberParam(p, "replay_subscriber_wait", d.replay_subscriber_wait, d.replay_subscriber_wait);
  numberParam(p, "raw_frames", d.raw_frames, d.raw_frames);
  numberParam(p, "latch_topics", d.latch_topics, d.latch_topics);
  return d;
}

// The decoder's reports in ROS logging too, each kind at most every 5 s.
void logWarning(DecoderWarning kind, const std::string& text)
{
  // All three kinds log alike, but each ROS_WARN_THROTTLE call site has its own throttle, so a
  // burst of one kind does not hold back the others.
  switch (kind)
  {
    case DecoderWarning::LostPackets: ROS_WARN_THROTTLE(5.0, "%s", text.c_str()); break;
    case DecoderWarning::LostFrames: ROS_WARN_THROTTLE(5.0, "%s", text.c_str()); break;
    case DecoderWarning::LowRate: ROS_WARN_THROTTLE(5.0, "%s", text.c_str()); break;
  }
}

}  // namespace

ReceiveUDPData::ReceiveUDPData(ros::NodeHandle nh, ros::NodeHandle privateNh)
  : ReceiveUDPData(nh, privateNh, false)
{
}

// Publishers, decoder, moving-points file and diagnostics are all set up before the input is
// opened and the receive thread starts, so the thread finds every member ready.
ReceiveUDPData::ReceiveUDPData(ros::NodeHandle nh, ros::NodeHandle privateNh, bool sharedMessages)
  : params_(readDriverParameters(privateNh, sharedMessages)), nh_(nh)
{
  if (!sharedMessages) self = this;
  // A radar number no topic name can carry ends the program; a nodelet
  // leaves its manager running and stays idle.
  if (!radar_common::radarNumFitsTopic(params_.radar_num, radar_common::pointsTopic(params_.radar_num)))
  {
    // Standalone, the process exits; with shared messages the constructor returns early, leaving
    // no publishers, decoder or thread.
    if (!sharedMessages) std::exit(1);
    return;
  }
  localPortValid_ = parsePort(params_.localPort, localPort_);
  // An empty radar_address counts as valid and leaves radarAddress_ empty, which later turns the
  // sender check off.
  radarAddressValid_ = params_.radar_address.empty() || SenderAddress::parse(params_.radar_address, radarAddress_);
  std::cout << "RD_" << params_.radar_num << " UDP data frequency check number and limit: "
            << static_cast<unsigned int>(params_.freq_check[0]) << ", " << params_.freq_check[1] << std::endl;
  std::cout << "RD_" << params_.radar_num << " Time offset: " << std::fixed << std::setprecision(9)
            << (params_.time_offset_ns / 1e9 + params_.time_offset_s) << " s" << std::endl;
  // Restores default float notation for later output after the fixed-point time offset.
  std::cout.unsetf(std::ios::fixed);

  publishers_.reset(new RosPublishers(nh, params_, sharedMessages));
  decoder_.reset(new FrameDecoder(params_, *publishers_));
  decoder_->onWarning(&logWarning);
  // Only the value 1 is announced; with topic input it is reported as ignored.
  if (params_.raw_frames == 1 && params_.receive_method != "topic")
    std::cout << "RD_" << params_.radar_num << " raw frames are published on "
              << radar_common::rawFramesTopic(params_.radar_num) << std::endl;
  else if (params_.raw_frames == 1)
    std::cout << "RD_" << params_.radar_num << " raw_frames 1 is ignored with receive_method topic" << std::endl;
  if (params_.latch_topics != 1)
    std::cout << "RD_" << params_.radar_num << " topics are not latched (latch_topics " << params_.latch_topics << ")"
              << std::endl;

  std::cout << "-----\tThe Radar ID is: " << params_.radar_num << " !!!!!\t-----" << std::endl;
  if (params_.receive_method == "socket" && params_.replay_file.empty()) std::cout << "socket" << std::endl;

  openMovingPointsFile();

  diagnostics_.reset(new DriverDiagnostics(nh, privateNh, params_, decoder_->counters()));
  // A negative initUDP result marks the input Failed and no thread starts. The no-input case
  // returns 0, so a thread does start, but it returns at once because source_ is null.
  if (initUDP() >= 0)
    startReceive();
  else
    decoder_->counters().input.store(InputState::Failed);
}

ReceiveUDPData::~ReceiveUDPData()
{
  // The thread is stopped and joined before any member it uses is destroyed.
  stopReceive();
  if (self == this) self = nullptr;
}

void ReceiveUDPData::openMovingPointsFile()
{
  // Only the old layout writes rows, and only when asked to.
  if (params_.output_trigger == 0) return;
  const std::string path = movingPointsPath();
  if (decoder_->openMovingPoints(path))
    std::cout << "RD_" << params_.radar_num << " moving points are written to " << path << std::endl;
  else
    std::cout << "RD_" << params_.radar_num << " cannot open " << path << "; moving points are not written" << std::endl;
}

int ReceiveUDPData::initUDP()
{
  // A replay file overrides receive_method; an invalid radar_address blocks only socket and pcap
  // input, never replay or topic input.
  if (!params_.replay_file.empty())
  {
    source_.reset(makeReplaySource());
  }
  else if (params_.receive_method == "topic")
  {
    source_.reset(makeRawTopicSource());
  }
  else if (!radarAddressValid_ && (params_.receive_method == "socket" || params_.receive_method == "pcap"))
  {
    std::cout << "RD_" << params_.radar_num << " radar_address \"" << params_.radar_address
              << "\" is not an IPv4 or IPv6 address; no input is opened" << std::endl;
    return -1;
  }
  else if (params_.receive_method == "socket")
  {
    if (!localPortValid_)
    {
      std::cout << "RD_" << params_.radar_num << " localPort \"" << params_.localPort
                << "\" is not a port number (1 to 65535); no input is opened" << std::endl;
      return -1;
    }
    source_.reset(new UdpSocketSource(params_.localIp.find(':') == std::string::npos, params_.localIp, localPort_,
                                      params_.receive_buffer, radarAddress_));
  }
  else if (params_.receive_method == "pcap")
  {
    source_.reset(new LiveCaptureSource(params_.fliter_role, params_.ipv, params_.radar_num, params_.receive_buffer, decoder_->throttle()));
  }
  else
  {
    decoder_->counters().input.store(InputState::NoInput);
    return 0;
  }
  // Datagrams are filtered by sender only for live socket or pcap input with a radar_address set.
  decoder_->counters().inputCounters.sendersChecked.store(!radarAddress_.empty() && params_.replay_file.empty() &&
                                               params_.receive_method != "topic");
  source_->setCounters(&decoder_->counters().inputCounters);
  const int result = source_->open();
  std::cout.flush();
  return result;
}

void ReceiveUDPData::startReceive()
{
  // Ctrl-C and the like go to the threads roscpp handles them in, never to
  // the receive thread: one delivered to it as it ends could be lost.
  sigset_t termination, previous;
  sigemptyset(&termination);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&termination, sig);
  // pthread_create copies the calling thread's mask into the new thread, so the signals are
  // blocked only in the receive thread once the old mask is restored.
  pthread_sigmask(SIG_BLOCK, &termination, &previous);
  // This flag alone decides whether stopReceive joins, so a failed create is never joined.
  receiveThreadStarted_ = pthread_create(&receiveThread_, nullptr, &ReceiveUDPData::receiveThreadHelper, this) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ReceiveUDPData::stopReceive()
{
  if (!receiveThreadStarted_) return;
  // stop is called before the join, because the thread ends only when next returns End.
  if (source_) source_->stop();
  pthread_join(receiveThread_, nullptr);
  receiveThreadStarted_ = false;
}

void* ReceiveUDPData::receiveThreadHelper(void* arg)
{
  static_cast<ReceiveUDPData*>(arg)->receiveThread();
  return nullptr;
}

void ReceiveUDPData::receiveThread()
{
  if (!source_) return;
  decoder_->counters().input.store(InputState::Receiving);
  source_->announce();
  std::cout.flush();
  for (;;)
  {
    size_t length = 0;
    // udpPacket_ is one buffer reused for every datagram, and its data size is the capacity each
    // read may fill.
    const PacketSource::Read r = source_->next(udpPacket_.data.data(), udpPacket_.data.size(), length);
    if (r == PacketSource::Read::End) break;
    // Skipped reads and datagrams from other senders never reach the decoder.
    if (r == PacketSource::Read::Skipped || fromStranger()) continue;
    uint32_t sec = 0, nsec = 0;
    DatagramTimes times;
    times.recorded = source_->receiveTime(sec, nsec);
    // When the source has no recorded time, the datagram is stamped with the time it is handled.
    udpPacket_.header.stamp = times.recorded ? ros::Time(sec, nsec) : ros::Time::now();
    times.haveDecodeTime = source_->decodeTime(sec, nsec);
    if (times.haveDecodeTime) times.decodeTime = ros::Time(sec, nsec);
    udpPacket_.length = static_cast<uint32_t>(length);
    decoder_->parseRadar(udpPacket_, times);
  }
  decoder_->counters().input.store(InputState::Ended);
  source_->finish(decoder_->framesDecoded());
}

bool ReceiveUDPData::fromStranger()
{
  // The flag is stored in initUDP before the thread is created, so a relaxed load on this thread
  // sees it.
  if (!decoder_->counters().inputCounters.sendersChecked.load(std::memory_order_relaxed)) return false;
  SenderAddress sender;
  // A datagram whose sender the source cannot give is accepted, not counted as a stranger.
  if (!source_->sender(sender) || sender == radarAddress_) return false;
  decoder_->counters().inputCounters.strangers.count(sender);
  return true;
}
