// Keyboard control of the PCD player: the space bar alternates "pause" and
// "continue" on "kb_".
#include <signal.h>

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>
#include <ros/ros.h>

#include "smart_car_keyboard_teleop_node.h"

namespace
{
// Ctrl-C and termination end ros::spin() like a ROS shutdown, so the terminal
// attributes are restored before the program exits.
void onTerminationSignal(int)
{
  ros::requestShutdown();
}

void installTerminationHandler()
{
  struct sigaction action;
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "tbk", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  installTerminationHandler();

  SmartCarKeyboardTeleopNode node;
  boost::thread worker(boost::bind(&SmartCarKeyboardTeleopNode::keyboardLoop, &node));

  ros::spin();

  node.stopKeyboardCtrl();
  worker.interrupt();
  worker.join();
  return 0;
}
