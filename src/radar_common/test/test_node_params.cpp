// Text, number and list parameters of every type through a private master.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <cmath>
#include <string>
#include <vector>

#include <radar_test_support/processes.h>

#include "radar_common/node_params.h"

namespace
{

TEST(TextParam, NumbersBecomeTheirTextOtherTypesKeepTheFallback)
{
  XmlRpc::XmlRpcValue list;
  // Assigning by index makes the value an XmlRpc array of two integers.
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
  // Integers of any sign become their decimal text and text is kept as it is. A real, a boolean or
  // a list is refused with a message and the fallback, and an unset name gets the fallback
  // silently.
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
    // The preset value shows that textParam always writes, either the stored text or the fallback.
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

XmlRpc::XmlRpcValue list(const std::vector<XmlRpc::XmlRpcValue>& items)
{
  XmlRpc::XmlRpcValue value;
  // setSize(0) makes the value an array even when no items follow, so list({}) is an empty list.
  value.setSize(0);
  for (std::size_t i = 0; i < items.size(); ++i) value[static_cast<int>(i)] = items[i];
  return value;
}

// The readers as the nodes use them, each with its own fallback.
enum class Reader
{
  Int,
  Float,
  Double,
  IntList,
  DoubleList
};

struct Outcome
{
  bool taken;
  std::string value;
  std::string console;
};

template <typename T>
Outcome readWith(ros::NodeHandle& nh, const std::string& name, const T& fallback)
{
  // The value starts at the fallback and is turned into text by detail::text, so every type can be
  // compared as a string.
  T value = fallback;
  testing::internal::CaptureStdout();
  const bool taken = radar_common::numberParam(nh, name, value, fallback);
  const std::string console = testing::internal::GetCapturedStdout();
  return {taken, radar_common::detail::text(value), console};
}

Outcome readAs(Reader reader, ros::NodeHandle& nh, const std::string& name)
{
  switch (reader)
  {
    // These fallbacks are 7, -1.5, 0.25, [9] and [0.5], the same texts refusal() expects after
    // "using".
    case Reader::Int: return readWith(nh, name, 7);
    case Reader::Float: return readWith(nh, name, -1.5f);
    case Reader::Double: return readWith(nh, name, 0.25);
    case Reader::IntList: return readWith(nh, name, std::vector<int>{9});
    case Reader::DoubleList: return readWith(nh, name, std::vector<double>{0.5});
  }
  return {};
}

// What each reader says after "is not" and "using" when it refuses a value.
std::string refusal(Reader reader)
{
  switch (reader)
  {
    case Reader::Int: return "an integer; using 7";
    case Reader::Float: return "a number; using -1.5";
    case Reader::Double: return "a number; using 0.25";
    case Reader::IntList: return "a list of integers; using [9]";
    case Reader::DoubleList: return "a list of numbers; using [0.5]";
  }
  return "";
}

TEST(NumberParam, WrongTypesAreReportedWithTheFallback)
{
  const XmlRpc::XmlRpcValue nan(std::nan(""));
  const XmlRpc::XmlRpcValue notSet;
  struct Case
  {
    const char* name;
    XmlRpc::XmlRpcValue stored;
    Reader reader;
    std::string value;  // "" when the fallback is used
  };
  // A whole real counts as an integer, as 10.0 gives 10, but a fraction or 1e10 is refused. An
  // integer counts as a float, and -1e300 becomes -inf rather than being refused. NaN and text are
  // refused, and list items follow the same rules.
  const Case cases[] = {
      {"integer", XmlRpc::XmlRpcValue(3), Reader::Int, "3"},
      {"negative integer", XmlRpc::XmlRpcValue(-2), Reader::Int, "-2"},
      {"whole real for an integer", XmlRpc::XmlRpcValue(10.0), Reader::Int, "10"},
      {"real with a fraction for an integer", XmlRpc::XmlRpcValue(2.5), Reader::Int, ""},
      {"whole real beyond int", XmlRpc::XmlRpcValue(1e10), Reader::Int, ""},
      {"text of digits for an integer", XmlRpc::XmlRpcValue("3"), Reader::Int, ""},
      {"true for an integer", XmlRpc::XmlRpcValue(true), Reader::Int, ""},
      {"list for an integer", list({3, 4}), Reader::Int, ""},
      {"integer for a float", XmlRpc::XmlRpcValue(2), Reader::Float, "2"},
      {"real for a float", XmlRpc::XmlRpcValue(0.25), Reader::Float, "0.25"},
      {"real beyond float", XmlRpc::XmlRpcValue(-1e300), Reader::Float, "-inf"},
      {"not a number for a float", nan, Reader::Float, ""},
      {"text for a float", XmlRpc::XmlRpcValue("fast"), Reader::Float, ""},
      {"false for a float", XmlRpc::XmlRpcValue(false), Reader::Float, ""},
      {"list for a float", list({1.5}), Reader::Float, ""},
      {"integer for a double", XmlRpc::XmlRpcValue(3), Reader::Double, "3"},
      {"real for a double", XmlRpc::XmlRpcValue(-60.5), Reader::Double, "-60.5"},
      {"not a number for a double", nan, Reader::Double, ""},
      {"text for a double", XmlRpc::XmlRpcValue("1.5"), Reader::Double, ""},
      {"list of integers", list({3, 4}), Reader::IntList, "[3, 4]"},
      {"empty list", list({}), Reader::IntList, "[]"},
      {"whole reals in an integer list", list({1, 2.0}), Reader::IntList, "[1, 2]"},
      {"a fraction in an integer list", list({1, 2.5}), Reader::IntList, ""},
      {"text in an integer list", list({1, "a"}), Reader::IntList, ""},
      {"integer for a list", XmlRpc::XmlRpcValue(3), Reader::IntList, ""},
      {"list as text", XmlRpc::XmlRpcValue("[1, 2]"), Reader::IntList, ""},
      {"integers in a real list", list({0, 10, -5, 5}), Reader::DoubleList, "[0, 10, -5, 5]"},
      {"reals in a real list", list({1.5, -2.25}), Reader::DoubleList, "[1.5, -2.25]"},
      {"not a number in a real list", list({1.0, nan}), Reader::DoubleList, ""},
      {"list of lists", list({list({1.0})}), Reader::DoubleList, ""},
      {"real for a list", XmlRpc::XmlRpcValue(4.0), Reader::DoubleList, ""},
  };
  ros::NodeHandle pnh("~");
  int n = 0;
  for (const Case& c : cases)
  {
    const std::string name = "number_param_" + std::to_string(n++);
    pnh.setParam(name, c.stored);
    const Outcome got = readAs(c.reader, pnh, name);
    // An empty expected value marks a refusal: the result must equal what an unset name gives, and
    // the message must name the type and the fallback.
    if (c.value.empty())
    {
      EXPECT_FALSE(got.taken) << c.name;
      // Reading a name that was never set gives the fallback's text without writing it out again
      // here.
      EXPECT_EQ(readAs(c.reader, pnh, "never_set").value, got.value) << c.name;
      EXPECT_EQ("parameter " + pnh.resolveName(name) + " is not " + refusal(c.reader) + "\n", got.console) << c.name;
    }
    else
    {
      EXPECT_TRUE(got.taken) << c.name;
      EXPECT_EQ(c.value, got.value) << c.name;
      EXPECT_EQ("", got.console) << c.name;
    }
  }

  // Absent: the fallback, quietly.
  for (Reader reader : {Reader::Int, Reader::Float, Reader::Double, Reader::IntList, Reader::DoubleList})
  {
    const Outcome got = readAs(reader, pnh, "never_set");
    EXPECT_FALSE(got.taken);
    EXPECT_EQ("", got.console);
    // For Reader::Int, refusal is "an integer; using 7", and the text after "using " is "7".
    EXPECT_EQ(refusal(reader).substr(refusal(reader).find("using ") + 6), got.value);
  }
}

TEST(NumberParam, ValueMayBeItsOwnFallback)
{
  ros::NodeHandle pnh("~");
  pnh.setParam("own_fallback_used", 4.5);
  pnh.setParam("own_fallback_refused", "high");
  double used = 1.0, refused = 1.0, absent = 1.0;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(radar_common::numberParam(pnh, "own_fallback_used", used, used));
  // The refused value keeps 1.0, its own fallback, and the message prints it as "using 1".
  EXPECT_FALSE(radar_common::numberParam(pnh, "own_fallback_refused", refused, refused));
  EXPECT_FALSE(radar_common::numberParam(pnh, "own_fallback_absent", absent, absent));
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(4.5, used);
  EXPECT_EQ(1.0, refused);
  EXPECT_EQ(1.0, absent);
  EXPECT_EQ("parameter " + pnh.resolveName("own_fallback_refused") + " is not a number; using 1\n", console);
}

TEST(NumberParam, WithoutAFallbackAnUnusableValueCountsAsNotSet)
{
  ros::NodeHandle pnh("~");
  // With the two-argument form there is no fallback. An unusable value leaves the variable
  // untouched and is reported as "treated as not set", and an absent name stays silent.
  pnh.setParam("no_fallback_window", 3);
  pnh.setParam("no_fallback_text", "three");
  struct Case
  {
    std::string name;
    bool taken;
    int window;
    std::string console;
  };
  const std::vector<Case> cases{
      {"no_fallback_window", true, 3, ""},
      {"no_fallback_text", false, -1, "parameter " + pnh.resolveName("no_fallback_text") +
                                          " is not an integer; treated as not set\n"},
      {"no_fallback_absent", false, -1, ""},
  };
  for (const Case& c : cases)
  {
    int window = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.taken, radar_common::numberParam(pnh, c.name, window)) << c.name;
    EXPECT_EQ(c.console, testing::internal::GetCapturedStdout()) << c.name;
    EXPECT_EQ(c.window, window) << c.name;
  }

  // An integer is not a list, so it is refused and limits keeps its {-1.0}.
  pnh.setParam("no_fallback_limits", 4);
  std::vector<double> limits{-1.0};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(radar_common::numberParam(pnh, "no_fallback_limits", limits));
  EXPECT_EQ("parameter " + pnh.resolveName("no_fallback_limits") + " is not a list of numbers; treated as not set\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(std::vector<double>{-1.0}, limits);
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The private master has to run before ros::init so the node can reach it. AnonymousName adds a
  // unique suffix to the node name, and NoSigintHandler leaves SIGINT to the default.
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_node_params", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  // ros::shutdown runs before master goes out of scope at the end of main.
  ros::shutdown();
  return result;
}
