// Text parameters of every type through a private master, and the radar
// number as the end of a topic name.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>

#include <radar_test_support/processes.h>

#include "radar_common/node_params.h"

namespace
{

TEST(TextParam, NumbersBecomeTheirTextOtherTypesKeepTheFallback)
{
  XmlRpc::XmlRpcValue list;
  list[0] = 3;
  list[1] = 4;
  struct Case
  {
    const char* name;
    XmlRpc::XmlRpcValue stored;
    bool set;
    std::string value;
    bool complains;
  };
  const Case cases[] = {
      {"text", XmlRpc::XmlRpcValue("front_left"), true, "front_left", false},
      {"text of digits", XmlRpc::XmlRpcValue("3"), true, "3", false},
      {"empty text", XmlRpc::XmlRpcValue(""), true, "", false},
      {"integer", XmlRpc::XmlRpcValue(3), true, "3", false},
      {"port number", XmlRpc::XmlRpcValue(9504), true, "9504", false},
      {"negative integer", XmlRpc::XmlRpcValue(-2), true, "-2", false},
      {"zero", XmlRpc::XmlRpcValue(0), true, "0", false},
      {"real number", XmlRpc::XmlRpcValue(2.5), true, "fallback", true},
      {"true", XmlRpc::XmlRpcValue(true), true, "fallback", true},
      {"list", list, true, "fallback", true},
      {"not set", XmlRpc::XmlRpcValue(), false, "fallback", false},
  };
  ros::NodeHandle pnh("~");
  int n = 0;
  for (const Case& c : cases)
  {
    const std::string name = "text_param_" + std::to_string(n++);
    if (c.set) pnh.setParam(name, c.stored);
    std::string value = "left over";
    testing::internal::CaptureStdout();
    radar_common::textParam(pnh, name, value, "fallback");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.value, value) << c.name;
    if (c.complains)
      EXPECT_EQ("parameter " + pnh.resolveName(name) + " is not text; using \"fallback\"\n", console) << c.name;
    else
      EXPECT_EQ("", console) << c.name;
  }
}

TEST(RadarNumFitsTopic, NamesThatCannotEndATopicAreReported)
{
  struct Case
  {
    std::string radarNum;
    bool fits;
  };
  const Case cases[] = {{"3", true},           {"10", true},         {"front_left", true}, {"", true},
                        {"front-left", false}, {"front left", false}, {"3.5", false}};
  for (const Case& c : cases)
  {
    testing::internal::CaptureStdout();
    const bool fits = radar_common::radarNumFitsTopic(c.radarNum, "Radar_point_" + c.radarNum);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.fits, fits) << c.radarNum;
    if (c.fits)
    {
      EXPECT_EQ("", console) << c.radarNum;
      continue;
    }
    const std::string start = "radar_num \"" + c.radarNum + "\" cannot be part of a topic name (";
    const std::string end = "); stopping\n";
    ASSERT_GT(console.size(), start.size() + end.size()) << console;
    EXPECT_EQ(start, console.substr(0, start.size())) << console;
    EXPECT_EQ(end, console.substr(console.size() - end.size())) << console;
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_node_params", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
