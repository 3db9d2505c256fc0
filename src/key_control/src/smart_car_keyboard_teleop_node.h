// Reads single key presses from the terminal on a worker thread and publishes
// a Keyboard command on "kb_" for every byte.
#pragma once

#include <radar_msgs/Keyboard.h>
#include <ros/ros.h>

class SmartCarKeyboardTeleopNode
{
public:
  SmartCarKeyboardTeleopNode();
  ~SmartCarKeyboardTeleopNode();

  // Switches the terminal to unbuffered, silent input and reads until the
  // thread is interrupted, input ends or reading fails.
  void keyboardLoop();

  // Puts the terminal attributes found at start back; harmless to repeat.
  void stopKeyboardCtrl();

private:
  radar_msgs::Keyboard msg;
  ros::NodeHandle n_;
  ros::Publisher pub_;
};
