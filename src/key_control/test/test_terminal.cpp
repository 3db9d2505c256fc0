// The key_control program on a pseudo-terminal against a real master: key
// bytes in, Keyboard messages out, terminal attributes back at exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <radar_msgs/Keyboard.h>
#include <radar_test_support/processes.h>
#include <ros/master.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <xmlrpcpp/XmlRpc.h>

using radar_test_support::waitUntil;

namespace
{
// The node program as the foreground job of its own pseudo-terminal.
class TerminalSession
{
public:
  // Opens a pseudo-terminal and forks. The child becomes a session leader, takes the slave as its
  // controlling terminal and standard streams, then runs the node, so a Ctrl-C typed on the master
  // raises SIGINT in it.
  TerminalSession()
  {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    ::tcgetattr(slave_, &initial_);
    pid_ = ::fork();
    if (pid_ == 0)
    {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::dup2(slave_, STDERR_FILENO);
      ::close(master_);
      ::close(slave_);
      ::execl(NODE_PROGRAM, NODE_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~TerminalSession()
  {
    // If the test never saw the node exit, its whole process group is killed (the child leads its
    // own session) and then reaped.
    if (!exited_)
    {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);
  }

  // Drains everything readable from the non-blocking master into output_, so the text builds up
  // across calls.
  const std::string& output()
  {
    char buf[512];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof(buf))) > 0) output_.append(buf, static_cast<std::size_t>(n));
    return output_;
  }

  bool waitForOutput(const std::string& text, double seconds)
  {
    return waitUntil([&] { return output().find(text) != std::string::npos; }, seconds);
  }

  void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

  // Exit code once the program has ended, -1 if it is still running after `seconds`.
  int waitExit(double seconds)
  {
    // Each check also drains the output, so text written just before the exit is kept for the
    // report.
    waitUntil([&] {
      output();
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
      {
        exited_ = true;
        // A death by signal gives -1, the same as still running.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        radar_test_support::reportChildProblem(NODE_PROGRAM, pid_, output());
      }
      return exited_;
    }, seconds);
    return exited_ ? code_ : -1;
  }

  struct termios initial() const { return initial_; }
  // Read on the slave side, which is the node's standard input and the terminal it changes.
  struct termios current() const
  {
    struct termios t;
    ::tcgetattr(slave_, &t);
    return t;
  }

private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
  struct termios initial_;
  std::string output_;
};

// True once a node named "/tbk..." has an outgoing connection on `topic`, as
// the node itself reports it. The subscriber's own count of publishers also
// includes connections still being set up, on which messages can be lost.
bool keyNodeConnected(const std::string& topic)
{
  // getSystemState answers [publishers, subscribers, services], each a list of [topic, [node
  // names]].
  XmlRpc::XmlRpcValue request, response, state;
  request[0] = ros::this_node::getName();
  if (!ros::master::execute("getSystemState", request, response, state, false)) return false;
  XmlRpc::XmlRpcValue& publishers = state[0];
  for (int t = 0; t < publishers.size(); ++t)
  {
    if (static_cast<std::string>(publishers[t][0]) != topic) continue;
    for (int n = 0; n < publishers[t][1].size(); ++n)
    {
      const std::string node = publishers[t][1][n];
      // Only node names that begin with /tbk; the program registers anonymously under tbk, so a
      // suffix follows.
      if (node.compare(0, 4, "/tbk") != 0) continue;
      XmlRpc::XmlRpcValue lookup, lookupResponse, uri;
      lookup[0] = ros::this_node::getName();
      lookup[1] = node;
      if (!ros::master::execute("lookupNode", lookup, lookupResponse, uri, false)) continue;
      std::string host;
      uint32_t port = 0;
      if (!ros::network::splitURI(uri, host, port)) continue;
      XmlRpc::XmlRpcClient client(host.c_str(), static_cast<int>(port), "/");
      XmlRpc::XmlRpcValue params, info;
      params[0] = ros::this_node::getName();
      // getBusInfo answers [code, message, connections]; anything shorter is no usable answer.
      if (!client.execute("getBusInfo", params, info) || info.getType() != XmlRpc::XmlRpcValue::TypeArray ||
          info.size() < 3)
        continue;
      XmlRpc::XmlRpcValue& connections = info[2];
      // Each connection entry is [id, destination, direction, transport, topic, ...], and
      // direction "o" marks an outgoing connection.
      for (int c = 0; c < connections.size(); ++c)
        if (static_cast<std::string>(connections[c][2]) == "o" && static_cast<std::string>(connections[c][4]) == topic)
          return true;
    }
  }
  return false;
}

bool sameAttributes(const struct termios& a, const struct termios& b)
{
  // Compares the mode flags and control characters only, not the line speeds.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
}
}  // namespace

TEST(KeyControlTerminal, EveryByteIsPublishedAndCtrlCRestoresTheTerminal)
{
  struct Case
  {
    std::string bytes;
    std::vector<std::string> keys;
  };
  // Each case runs a fresh program, so the space count starts at 0 every time.
  const std::vector<Case> cases{
      {"   ", {"pause", "continue", "pause"}},
      {"a", {""}},
      {" a", {"pause", "pause"}},
      {"\x1b[A", {"", "", ""}},  // an arrow key: one message per byte
  };

  ros::NodeHandle nh;
  std::vector<std::string> keys;
  ros::Subscriber sub = nh.subscribe<radar_msgs::Keyboard>(
      "kb_", 100, [&](const radar_msgs::Keyboard::ConstPtr& m) { keys.push_back(m->key); });

  for (const Case& c : cases)
  {
    SCOPED_TRACE("bytes \"" + c.bytes + "\"");
    keys.clear();
    TerminalSession session;
    ASSERT_TRUE(session.waitForOutput("Reading from keyboard", 30)) << session.output();
    // Waits for the node itself to report an outgoing kb_ connection, so the first typed byte is
    // not lost on a half-built link.
    ASSERT_TRUE(waitUntil([&] { return keyNodeConnected("/kb_"); }, 30, [] { ros::spinOnce(); }));

    const struct termios raw = session.current();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_cc[VEOL], 1);
    EXPECT_EQ(raw.c_cc[VEOF], 2);
    // Because ISIG is left on, typing 0x03 later makes the terminal send SIGINT.
    EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl-C still raises SIGINT";

    for (std::size_t k = 0; k < c.bytes.size(); ++k)
    {
      // Types one byte at a time and waits for its message, so the keys are compared in order.
      session.type(c.bytes.substr(k, 1));
      ASSERT_TRUE(waitUntil([&] { return keys.size() > k; }, 30, [] { ros::spinOnce(); })) << session.output();
    }
    EXPECT_EQ(keys, c.keys);

    // 0x03 is Ctrl-C. The node's handler asks ROS to shut down, and its main thread then restores
    // the terminal and joins the worker.
    session.type("\x03");
    EXPECT_EQ(session.waitExit(30), 0) << session.output();
    // The attributes must be back to the ones openpty created.
    EXPECT_TRUE(sameAttributes(session.current(), session.initial()));
    // find and rfind agree only if the text appears once, that is, if a single keyboard loop ran.
    EXPECT_EQ(session.output().find("Reading from keyboard"), session.output().rfind("Reading from keyboard"));
    ros::spinOnce();
    // A spin after the exit picks up anything late; the count must still match, so the 0x03 byte
    // produced no message.
    EXPECT_EQ(keys.size(), c.keys.size()) << "Ctrl-C itself is not published";
  }
}

TEST(KeyControlTerminal, EndOfInputEndsTheProgram)
{
  radar_test_support::ChildProcess node(NODE_PROGRAM, {});  // standard input is /dev/null
  // tcgetattr fails on /dev/null and the first read returns 0, so the loop requests shutdown and
  // the program exits with 0.
  EXPECT_EQ(node.waitExit(60), 0) << node.output();
  EXPECT_NE(node.output().find("End of input"), std::string::npos) << node.output();
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // A private master for this process and the programs it starts.
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_key_control", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // Keeps one node handle alive for the whole run, so the ROS node stays up between tests.
  ros::NodeHandle keepAlive;
  return RUN_ALL_TESTS();
}
