// The driver node: reads its parameters, opens the packet input and runs the
// receive thread, which hands every datagram to the frame decoder; the
// decoder's messages go to the node's publishers.
#pragma once

#include <pthread.h>

#include <memory>
#include <string>

#include <radar_msgs/udp_packet.h>
#include <ros/ros.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/frame_decoder.h"
#include "radar_driver/packet_source.h"
#include "radar_driver/sender_address.h"

namespace radar_driver
{
class DriverDiagnostics;
class RosPublishers;
}

class ReceiveUDPData
{
public:
  // The node: reads its parameters, advertises the radar's topics, opens the
  // packet input and starts the receive thread.
  ReceiveUDPData(ros::NodeHandle nh, ros::NodeHandle privateNh);
  // The same with a choice of publishing. The program (`sharedMessages`
  // false) reuses its message objects, each publish serializes a copy; a
  // nodelet publishes every message as a new shared pointer to const that is
  // never changed again, so that subscribers in the same process get it
  // without serialization. Only the program's node becomes
  // ReceiveUDPData::self; nodes sharing a process share no state.
  ReceiveUDPData(ros::NodeHandle nh, ros::NodeHandle privateNh, bool sharedMessages);
  ~ReceiveUDPData();

  static ReceiveUDPData* self;

  // Packet input.
  int initUDP();
  void startReceive();
  static void* receiveThreadHelper(void* arg);
  void receiveThread();
  // Wakes the receive thread and waits for its end; the destructor calls it.
  void stopReceive();

private:
  // Inputs that need the node handle (replay_input.cpp).
  radar_driver::PacketSource* makeReplaySource();
  radar_driver::PacketSource* makeRawTopicSource();
  void waitForReplaySubscribers();
  void openMovingPointsFile();
  // True when the datagram just read comes from another sender than
  // "radar_address"; it is counted and not assembled.
  bool fromStranger();

  const radar_driver::DriverParameters params_;
  int localPort_ = 0;
  bool localPortValid_ = true;
  radar_driver::SenderAddress radarAddress_;  // empty: every sender's datagrams are taken
  bool radarAddressValid_ = true;

  ros::NodeHandle nh_;
  std::unique_ptr<radar_driver::RosPublishers> publishers_;
  ros::Publisher clockPub_;  // replay_clock 1
  std::unique_ptr<radar_driver::FrameDecoder> decoder_;
  std::unique_ptr<radar_driver::DriverDiagnostics> diagnostics_;

  // Packet input.
  std::unique_ptr<radar_driver::PacketSource> source_;
  radar_msgs::udp_packet udpPacket_;
  pthread_t receiveThread_{};
  bool receiveThreadStarted_ = false;
};
