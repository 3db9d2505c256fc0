// A radar message travels through a private master to a node in another
// process and back, unchanged.
#include <gtest/gtest.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/processes.h>
#include <ros/ros.h>

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

TEST(MessageRoundTrip, RadarTargetComesBackUnchanged)
{
  // This node registers with the private master that main starts before ros::init.
  ros::NodeHandle nh;
  // Set by the subscriber callback, which runs inside ros::spinOnce on this thread.
  radar_msgs::RadarTarget::ConstPtr received;
  ros::Subscriber sub = nh.subscribe<radar_msgs::RadarTarget>(
      "echo_out", 10, [&](const radar_msgs::RadarTarget::ConstPtr& m) { received = m; });
  ros::Publisher pub = nh.advertise<radar_msgs::RadarTarget>("echo_in", 10);

  // The echo starts only after this side has subscribed and advertised. The wait polls for up to
  // 30 s, spinning between checks, until both topic links exist; on timeout the echo's output is
  // printed.
  ChildProcess echo(ECHO_PROGRAM, {});
  auto spin = [] { ros::spinOnce(); };
  ASSERT_TRUE(waitUntil([&] { return pub.getNumSubscribers() > 0 && sub.getNumPublishers() > 0; }, 30, spin))
      << echo.output();

  radar_msgs::RadarTarget sent;
  sent.header.frame_id = "RD_1";
  sent.header.seq = 41;
  sent.header.stamp = ros::Time(1700000000, 123456789);
  sent.radarID = 1;
  sent.targetNum = 2;
  // A fractional value and a negative one, a negative count and 32767. The y array is left empty
  // on purpose.
  sent.x = {1.5f, -2.25f};
  sent.existance_probability = {100, 7};
  sent.odTimeoutCnt = {-3, 32767};

  // Publishes again on every poll until one message comes back, because a message sent before the
  // echo's link carries data may be dropped.
  ASSERT_TRUE(waitUntil([&] { pub.publish(sent); return received != nullptr; }, 30, spin));
  EXPECT_EQ(received->header.frame_id, sent.header.frame_id);
  EXPECT_EQ(received->header.stamp, sent.header.stamp);
  EXPECT_EQ(received->radarID, sent.radarID);
  EXPECT_EQ(received->targetNum, sent.targetNum);
  EXPECT_EQ(received->x, sent.x);
  EXPECT_EQ(received->existance_probability, sent.existance_probability);
  EXPECT_EQ(received->odTimeoutCnt, sent.odTimeoutCnt);
  // An array that was never filled must come back empty, not padded.
  EXPECT_TRUE(received->y.empty());
}

TEST(ChildProcess, ReportsExitCodeAndOutput)
{
  ChildProcess ok("/bin/sh", {"-c", "echo hello; exit 3"});
  EXPECT_EQ(ok.waitExit(10), 3);
  EXPECT_EQ(ok.output(), "hello\n");

  ChildProcess sleeper("/bin/sleep", {"60"});
  EXPECT_TRUE(sleeper.running());
  EXPECT_EQ(sleeper.stop(), -1);  // ended by the interrupt, not by itself
  EXPECT_FALSE(sleeper.running());
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The master must exist before ros::init so the node finds it. NoSigintHandler leaves interrupts
  // to the test process, and AnonymousName keeps two concurrent runs from clashing on the node
  // name.
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_message_round_trip",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
