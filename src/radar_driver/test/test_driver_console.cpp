// The driver's point table on the console and the moving-points CSV.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver_harness.h"

using namespace driver_test;
using namespace radar_driver;

namespace
{

// The expected console text has to match byte for byte, so each colour is written out as its
// escape sequence: a reset followed by bold blue or bold cyan.
const std::string kBlue = "\033[0m\033[1;34m";
const std::string kCyan = "\033[0m\033[1;36m";
const std::string kReset = "\033[0m";

// If the file cannot be opened, the first getline fails and the result is empty. A missing CSV
// then fails the row-count assertion instead of the read.
std::vector<std::string> readLines(const std::string& path)
{
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A driver in socket mode with its ROS_HOME in a fresh directory.
struct ConsoleDriver
{
  // Members are initialised in declaration order, so port is set before sender(port) uses it.
  // ROS_HOME is set only around startDriver, so the child inherits it and later drivers in this
  // process do not.
  ConsoleDriver(const std::string& radarNum, std::vector<Param> extra)
    : home(radar_test_support::makeTempDir("driver_home")),
      port(radar_test_support::freeLoopbackPort(SOCK_DGRAM)),
      sender(port)
  {
    std::vector<Param> params{{"receive_method", "socket"}, {"localIp", "127.0.0.1"},
                              {"localPort", std::to_string(port)}, {"radar_num", radarNum},
                              {"freq_check", std::vector<double>{10, 0}}};
    // The case's own parameters go after the socket defaults.
    params.insert(params.end(), extra.begin(), extra.end());
    ::setenv("ROS_HOME", home.c_str(), 1);
    node = startDriver("console_" + radarNum, params);
    ::unsetenv("ROS_HOME");
  }
  std::string home;
  uint16_t port;
  UdpSender sender;
  std::unique_ptr<ChildProcess> node;
};

TEST(DriverConsole, OldLayoutTableAndMovingPoints)
{
  ros::NodeHandle nh;
  // output_trigger 1 turns on the moving-points CSV, and parse_filter_v 0.5 is the speed limit for
  // a moving point.
  ConsoleDriver driver("61", {{"debug_print", 1}, {"setp", 61}, {"output_trigger", 1}, {"parse_filter_v", 0.5}});
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_61");
  ASSERT_TRUE(driver.node->waitForOutput(" *** start receive **** ", 30)) << driver.node->output();
  EXPECT_NE(driver.node->output().find("RD_61 moving points are written to " + driver.home + "/moving_points.csv\n"),
            std::string::npos) << driver.node->output();
  ASSERT_TRUE(spinUntil([&] { return points.connected(); }));

  FrameDescription f;
  f.setLayout(FrameLayout::Old);
  f.header.frameId = 3;
  f.header.pointCount = 4;
  f.header.cfarCount = 3;
  std::vector<OldPointRecord> records(4);
  // The CSV shows each field divided by 100, so record 1 gives -2.5,0.1,0,-0.51. The fourth
  // value's magnitude is compared with 0.5: records 0 (0.50) and 3 (0) stay out, and records 1 and
  // 2 count, which gives the 2 in the table and two CSV rows.
  records[0] = OldPointRecord{123, -45, 6, 50, 1000, -200, 3000, 4000, 0, 9, 0, 0};  // |v| = limit: not moving
  records[1] = OldPointRecord{-250, 10, 0, -51, 0, 0, 0, 0, 0, 9, 0, 0};
  records[2] = OldPointRecord{1, 2, 3, 100, 5, 6, 7, 8, 0, 9, 0, 0};
  records[3] = OldPointRecord{0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0};
  f.sections.push_back(oldPointSection(records));
  driver.sender.send(encodeFrame(f));
  ASSERT_TRUE(points.waitFor(1)) << driver.node->output();

  // In the old layout a 115-dash rule frames the heading and the row.
  const std::string rule = kBlue + std::string(115, '-') + "\n" + kReset;
  const std::string table =
      rule + kBlue + "---\tRadar\t|\tcfarObjCount\t|\tobject_number\t|\treset_count\t|\tobj_no_v>0.50\t---\n" + kReset +
      rule + kCyan + "---\t61\t|\t3\t\t|\t4\t\t|\t9\t\t|\t2\t\t---\n" + kReset + rule;
  ASSERT_TRUE(driver.node->waitForOutput(table, 30)) << driver.node->output();

  const std::vector<std::string> rows = readLines(driver.home + "/moving_points.csv");
  ASSERT_EQ(rows.size(), 2u);
  std::ostringstream stamp;
  stamp << points.messages()[0].header.stamp;
  // Each CSV row starts with the published message's header stamp, followed by the record's scaled
  // fields.
  EXPECT_EQ(rows[0], stamp.str() + ",-2.5,0.1,0,-0.51,0,0,0,0,9");
  EXPECT_EQ(rows[1], stamp.str() + ",0.01,0.02,0.03,1,0.05,0.06,0.07,0.08,9");
  EXPECT_EQ(stamp.str().size() - stamp.str().find('.'), 10u);  // nine-digit nanoseconds
}

TEST(DriverConsole, NewLayoutRowWithoutHeadingAndNoCsv)
{
  ros::NodeHandle nh;
  ConsoleDriver driver("62", {{"debug_print", 1}, {"setp", 61}, {"parse_filter_v", 0.5}});
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_62");
  ASSERT_TRUE(driver.node->waitForOutput(" *** start receive **** ", 30)) << driver.node->output();
  ASSERT_TRUE(spinUntil([&] { return points.connected(); }));

  // The heading row is checked for absence below, so only the cyan row and its rule are matched
  // here.
  FrameDescription f = newLayoutFrame(8, 1, 2);
  f.header.cfarCount = 5;
  driver.sender.send(encodeFrame(f));
  ASSERT_TRUE(points.waitFor(1)) << driver.node->output();
  // The new-layout row has two columns, so its rule is 67 dashes.
  const std::string rule = kBlue + std::string(67, '-') + "\n" + kReset;
  ASSERT_TRUE(driver.node->waitForOutput(kCyan + "---\t62\t|\t5\t\t|\t2\t\t---\n" + kReset + rule, 30))
      << driver.node->output();
  EXPECT_EQ(driver.node->output().find("---\tRadar\t|"), std::string::npos);
  std::ifstream csv(driver.home + "/moving_points.csv");
  // Without output_trigger the file is never created, so the stream does not open.
  EXPECT_FALSE(csv.good()) << "no CSV without output_trigger";
}

}  // namespace
