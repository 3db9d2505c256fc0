/*
 * Reads raw key bytes from standard input on a worker thread and publishes a Keyboard message for
 * each one. It uses file-scope terminal state that keyboardLoop saves and stopKeyboardCtrl puts
 * back.
 */
#include "smart_car_keyboard_teleop_node.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include <boost/thread/thread.hpp>

#include "key_control/key_words.h"

namespace
{
const int kfd = 0;
struct termios cooked;
struct termios raw;
int cnt = 0;
// Atomic because the worker thread sets it in keyboardLoop while stopKeyboardCtrl reads it from
// the main thread or the destructor.
std::atomic<bool> cookedSaved(false);

// The poll timeout, so the loop reaches its interruption point at least every 250 ms even with no
// key typed.
const int kWaitMs = 250;
}  // namespace

SmartCarKeyboardTeleopNode::SmartCarKeyboardTeleopNode()
{
  pub_ = n_.advertise<radar_msgs::Keyboard>("kb_", 1);
}

SmartCarKeyboardTeleopNode::~SmartCarKeyboardTeleopNode()
{
  stopKeyboardCtrl();
}

void SmartCarKeyboardTeleopNode::stopKeyboardCtrl()
{
  if (cookedSaved) tcsetattr(kfd, TCSANOW, &cooked);
}

void SmartCarKeyboardTeleopNode::keyboardLoop()
{
  if (tcgetattr(kfd, &cooked) == 0)
  {
    cookedSaved = true;
    raw = cooked;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VEOL] = 1;
    raw.c_cc[VEOF] = 2;
    tcsetattr(kfd, TCSANOW, &raw);
  }
  else
  {
    std::cout << "Standard input is not a terminal: bytes are read as they arrive" << std::endl;
  }

  std::cout << "Reading from keyboard" << std::endl;

  for (;;)
  {
    boost::this_thread::interruption_point();

    struct pollfd pfd;
    pfd.fd = kfd;
    pfd.events = POLLIN;
    pfd.revents = 0;
    const int ready = poll(&pfd, 1, kWaitMs);
    if (ready < 0)
    {
      if (errno == EINTR) continue;
      perror("poll():");
      return;
    }
    // Timed out with no byte, so loop back to check for interruption.
    if (ready == 0) continue;

    char c = 0;
    const ssize_t n = read(kfd, &c, 1);
    if (n < 0)
    {
      if (errno == EINTR) continue;
      perror("read():");
      return;
    }
    if (n == 0)
    {
      std::cout << "End of input: no more keys can be read, shutting down" << std::endl;
      ros::requestShutdown();
      return;
    }

    // Every byte publishes a message; a byte other than space sends the previous key again, which
    // starts out empty.
    applyKeyByte(c, cnt, msg.key);
    pub_.publish(msg);
  }
}
