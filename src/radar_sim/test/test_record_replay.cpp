// Recording and decoding again, against a live run of the real driver fed by
// the simulated radar (with lost and foreign datagrams): a capture written by
// radar_sim --pcap and converted with radar_convert gives the live run's
// messages; the raw frame topic recorded with `rosbag record` and played with
// `rosbag play` into a driver in topic mode gives them too; two conversions
// give equal bags; radar_convert --pcd writes the PCD recorder's files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <radar_driver/driver_topics.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/bringup_config.h>
#include <radar_test_support/processes.h>
#include <ros/master.h>
#include <ros/ros.h>
#include <rosbag/bag.h>
#include <rosbag/view.h>
#include <topic_tools/shape_shifter.h>
#include <xmlrpcpp/XmlRpcClient.h>

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{

using Bytes = std::vector<uint8_t>;
using Streams = std::map<std::string, std::vector<Bytes>>;  // topic -> serialized messages in order

bool spinUntil(const std::function<bool()>& condition, double seconds)
{
  return waitUntil(condition, seconds, [] { ros::spinOnce(); });
}

// Every message of some topics, whatever their type, serialized.
class TopicLog
{
public:
  TopicLog(ros::NodeHandle& nh, const std::vector<std::string>& topics)
  {
    for (const std::string& topic : topics)
      subs_.push_back(nh.subscribe<topic_tools::ShapeShifter>(
          topic, 1000, [this, topic](const topic_tools::ShapeShifter::ConstPtr& m) {
            Bytes b(m->size());
            ros::serialization::OStream out(b.data(), static_cast<uint32_t>(b.size()));
            m->write(out);
            std::lock_guard<std::mutex> lock(mutex_);
            streams_[topic].push_back(std::move(b));
          }));
  }
  bool connected() const
  {
    return std::all_of(subs_.begin(), subs_.end(), [](const ros::Subscriber& s) { return s.getNumPublishers() > 0; });
  }
  size_t count(const std::string& topic)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_[topic].size();
  }
  Streams streams()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Streams s;
    for (const auto& t : streams_)
      if (!t.second.empty()) s.insert(t);
    return s;
  }

private:
  std::vector<ros::Subscriber> subs_;
  std::mutex mutex_;
  Streams streams_;
};

Streams readBag(const std::string& path, const std::string& dropPrefix = "")
{
  Streams s;
  rosbag::Bag bag(path, rosbag::bagmode::Read);
  for (const rosbag::MessageInstance& m : rosbag::View(bag))
  {
    Bytes b(m.size());
    ros::serialization::OStream out(b.data(), static_cast<uint32_t>(b.size()));
    m.write(out);
    std::string topic = m.getTopic();
    if (!dropPrefix.empty() && topic.compare(0, dropPrefix.size(), dropPrefix) == 0) topic = topic.substr(dropPrefix.size());
    s[topic].push_back(std::move(b));
  }
  return s;
}

// The driver's topics for radar `n` with the heat map on, under `ns`.
std::vector<std::string> driverTopics(const std::string& n, const std::string& ns = "")
{
  radar_driver::DriverParameters p;
  p.radar_num = n;
  p.hm_sw = 1;
  std::vector<std::string> all;
  for (const std::string& topic : radar_driver::driverTopicNames(p)) all.push_back(ns + "/" + topic);
  return all;
}

int32_t stampSec(const Bytes& b) { return static_cast<int32_t>(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24); }
uint32_t stampNsec(const Bytes& b) { return static_cast<uint32_t>(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24); }

// Every topic with the same messages in the same order, field for field
// except header.seq (the first four bytes, which roscpp numbers itself).
// `looseStampTopic` may differ in its header stamp by up to `tolerance` s.
void expectSameStreams(const Streams& expected, const Streams& actual, const std::string& what,
                       const std::string& looseStampTopic = "", double tolerance = 0)
{
  std::vector<std::string> expectedTopics, actualTopics;
  for (const auto& t : expected) expectedTopics.push_back(t.first);
  for (const auto& t : actual) actualTopics.push_back(t.first);
  EXPECT_EQ(actualTopics, expectedTopics) << what;
  for (const auto& t : expected)
  {
    const auto found = actual.find(t.first);
    if (found == actual.end()) continue;
    ASSERT_EQ(found->second.size(), t.second.size()) << what << " " << t.first;
    for (size_t i = 0; i < t.second.size(); ++i)
    {
      Bytes a = t.second[i], b = found->second[i];
      ASSERT_GE(a.size(), 12u);
      ASSERT_GE(b.size(), 12u);
      std::fill(a.begin(), a.begin() + 4, 0);
      std::fill(b.begin(), b.begin() + 4, 0);
      if (t.first == looseStampTopic)
      {
        const double da = stampSec(a) + stampNsec(a) * 1e-9, db = stampSec(b) + stampNsec(b) * 1e-9;
        EXPECT_NEAR(da, db, tolerance) << what << " " << t.first << " message " << i;
        std::fill(a.begin() + 4, a.begin() + 12, 0);
        std::fill(b.begin() + 4, b.begin() + 12, 0);
      }
      EXPECT_TRUE(a == b) << what << " " << t.first << " message " << i << " differs";
    }
  }
}

// Whether node `publisher` has a connected subscriber `subscriber` on `topic`
// (its bus information, as `rosnode info` shows it).
bool hasSubscriber(const std::string& publisher, const std::string& topic, const std::string& subscriber)
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  args[1] = publisher;
  if (!ros::master::execute("lookupNode", args, result, payload, false)) return false;
  const std::string uri = payload;
  const size_t hostAt = uri.find("://") + 3, portAt = uri.find(':', hostAt);
  XmlRpc::XmlRpcClient client(uri.substr(hostAt, portAt - hostAt).c_str(), std::atoi(uri.c_str() + portAt + 1), "/");
  XmlRpc::XmlRpcValue request, response;
  request[0] = ros::this_node::getName();
  if (!client.execute("getBusInfo", request, response) || response.size() < 3) return false;
  XmlRpc::XmlRpcValue& bus = response[2];
  for (int i = 0; i < bus.size(); ++i)
    if (static_cast<std::string>(bus[i][4]) == topic && static_cast<std::string>(bus[i][1]) == subscriber) return true;
  return false;
}

std::string recorderProgram()
{
  for (const char* path : {"/usr/lib/rosbag/record", "/opt/ros/noetic/lib/rosbag/record"})
    if (::access(path, X_OK) == 0) return path;
  return "/usr/lib/rosbag/record";
}

// The driver program in socket mode on a free loopback port, or in topic mode.
std::unique_ptr<ChildProcess> startDriver(const std::string& node, const std::string& ns, const std::string& radarNum,
                                          const std::string& method, int rawFrames, uint16_t& port)
{
  const std::string p = ns + "/" + node + "/";
  port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  ros::param::set(p + "freq_check", std::vector<double>{10.0, 1.0});
  ros::param::set(p + "radar_num", radarNum);
  ros::param::set(p + "receive_method", method);
  ros::param::set(p + "localIp", std::string("127.0.0.1"));
  ros::param::set(p + "localPort", std::to_string(port));
  ros::param::set(p + "hm_sw", 1);
  ros::param::set(p + "raw_frames", rawFrames);
  std::vector<std::string> args{"__name:=" + node};
  if (!ns.empty()) args.push_back("__ns:=" + ns);
  return std::unique_ptr<ChildProcess>(new ChildProcess(DRIVER_PROGRAM, args));
}

// Frames the simulator sent whole, from its closing line.
size_t wholeFrames(const std::string& simOutput)
{
  const size_t at = simOutput.find(" whole)");
  if (at == std::string::npos) return 0;
  const size_t open = simOutput.rfind('(', at);
  return std::strtoul(simOutput.c_str() + open + 1, nullptr, 10);
}

const std::vector<std::string> kSimFaults = {"--rate", "20", "--frames", "60", "--loss", "0.004", "--foreign", "0.01",
                                             "--clean-edges", "2", "--seed", "11"};

// The simulator sends to a live driver in socket mode (and writes the
// capture `pcap` when given); `log` holds what the driver published.
void liveRun(const std::string& radarNum, const std::string& pcap, TopicLog& log, ChildProcess& driver, uint16_t port)
{
  const std::string infoTopic = "/radar_info_" + radarNum;
  ASSERT_TRUE(driver.waitForOutput("start receive", 60)) << driver.output();
  ASSERT_TRUE(spinUntil([&] { return log.connected(); }, 60)) << driver.output();
  std::vector<std::string> args{"--port", std::to_string(port)};
  args.insert(args.end(), kSimFaults.begin(), kSimFaults.end());
  if (!pcap.empty()) args.insert(args.end(), {"--pcap", pcap});
  ChildProcess sim(SIM_PROGRAM, args);
  ASSERT_EQ(sim.waitExit(120), 0) << sim.output();
  const size_t whole = wholeFrames(sim.output());
  ASSERT_GT(whole, 40u) << sim.output();
  EXPECT_TRUE(spinUntil([&] { return log.count(infoTopic) >= whole; }, 60)) << driver.output();
  waitUntil([] { return false; }, 0.5, [] { ros::spinOnce(); });
  EXPECT_EQ(log.count(infoTopic), whole) << sim.output();
}

TEST(RecordReplay, ConvertedCaptureEqualsTheLiveRun)
{
  const std::string dir = radar_test_support::makeTempDir("record_convert");
  const std::string pcap = dir + "/drive.pcap";
  ros::NodeHandle nh;
  TopicLog live(nh, driverTopics("52"));
  uint16_t port = 0;
  auto driver = startDriver("live_driver_52", "", "52", "socket", 0, port);
  liveRun("52", pcap, live, *driver, port);
  driver->stop();

  const std::string bag = dir + "/drive.bag";
  ChildProcess convert(CONVERT_PROGRAM, {pcap, "--bag", bag, "--radar_num", "52", "--hm_sw", "1", "--freq_check", "10,1"});
  ASSERT_EQ(convert.waitExit(120), 0) << convert.output();
  EXPECT_NE(convert.output().find("datagrams refused: "), std::string::npos);
  EXPECT_EQ(convert.output().find("datagrams refused: none"), std::string::npos) << "the capture has faults";
  // The radar time is synchronised, so every stamp is the radar's, except
  // the heat map's: the host time of decoding, for radar_convert the capture
  // time of the frame's last datagram.
  expectSameStreams(live.streams(), readBag(bag), "converted", "/heatMap_52", 5.0);

  // A second conversion gives the same bag.
  const std::string again = dir + "/again.bag";
  ChildProcess second(CONVERT_PROGRAM, {pcap, "--bag", again, "--radar_num", "52", "--hm_sw", "1", "--freq_check", "10,1"});
  ASSERT_EQ(second.waitExit(120), 0) << second.output();
  const Streams first = readBag(bag), other = readBag(again);
  expectSameStreams(first, other, "converted twice");
  std::ifstream a(bag, std::ios::binary), b(again, std::ios::binary);
  const std::string bytesA((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  const std::string bytesB((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytesA == bytesB) << "the two bag files differ";
}

TEST(RecordReplay, RawBagPlayedIntoTopicModeEqualsTheLiveRun)
{
  const std::string dir = radar_test_support::makeTempDir("record_raw");
  const std::string rawBag = dir + "/raw.bag";
  ros::NodeHandle nh;
  // rosbag's recorder itself: `rosbag record` runs it as a child, which ends
  // the wrapper before the bag is closed when both get Ctrl-C.
  ChildProcess recorder(recorderProgram(), {"-O", rawBag, "/radar_raw_53", "__name:=raw_recorder"});
  TopicLog live(nh, driverTopics("53"));
  uint16_t port = 0;
  auto driver = startDriver("live_driver_53", "", "53", "socket", 1, port);
  ASSERT_TRUE(driver->waitForOutput("raw frames are published on radar_raw_53", 60)) << driver->output();
  ASSERT_TRUE(spinUntil([&] { return hasSubscriber("/live_driver_53", "/radar_raw_53", "/raw_recorder"); }, 60))
      << recorder.output();
  liveRun("53", "", live, *driver, port);
  EXPECT_EQ(recorder.stop(30), 0) << recorder.output();  // Ctrl-C: rosbag closes the bag
  ASSERT_EQ(::access(rawBag.c_str(), R_OK), 0) << recorder.output();
  driver->stop();

  // The same frames, decoded again by a driver in topic mode under /replay.
  TopicLog replayed(nh, driverTopics("53", "/replay"));
  auto topicDriver = startDriver("topic_driver_53", "/replay", "53", "topic", 0, port);
  ASSERT_TRUE(topicDriver->waitForOutput("decoding the raw frames of topic /replay/radar_raw_53", 60))
      << topicDriver->output();
  ASSERT_TRUE(spinUntil([&] { return replayed.connected(); }, 60)) << topicDriver->output();
  ChildProcess play("/usr/bin/rosbag",
                    {"play", "--wait-for-subscribers", rawBag, "/radar_raw_53:=/replay/radar_raw_53"});
  ASSERT_EQ(play.waitExit(120), 0) << play.output();
  EXPECT_NE(play.output().find("Done."), std::string::npos) << play.output();
  const size_t frames = live.count("/radar_info_53");
  EXPECT_TRUE(spinUntil([&] { return replayed.count("/replay/radar_info_53") >= frames; }, 60)) << topicDriver->output();
  waitUntil([] { return false; }, 0.5, [] { ros::spinOnce(); });

  Streams again;
  for (const auto& t : replayed.streams()) again[t.first.substr(std::string("/replay").size())] = t.second;
  expectSameStreams(live.streams(), again, "raw bag replayed");
}

// Files below `dir` (the recorder may keep them in a folder of its own).
std::map<std::string, std::string> pcdFiles(const std::string& dir)
{
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d))
  {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st{};
    stat(path.c_str(), &st);
    if (S_ISDIR(st.st_mode))
    {
      for (const auto& f : pcdFiles(path)) files.insert(f);
    }
    else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pcd") == 0)
    {
      std::ifstream in(path, std::ios::binary);
      files[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  closedir(d);
  return files;
}

TEST(RecordReplay, PcdFilesAreTheRecordersFiles)
{
  const std::string dir = radar_test_support::makeTempDir("record_pcd");
  const std::string pcap = dir + "/drive.pcap", bag = dir + "/drive.bag";
  const std::string calib = radar_test_support::bringupConfig("six_radars.conf"),
                    zero = radar_test_support::bringupConfig("zero.conf");
  ChildProcess sim(SIM_PROGRAM, {"--pcap", pcap, "--no-send", "--frames", "12", "--rate", "10", "--calib", calib,
                                 "--radar", "2"});
  ASSERT_EQ(sim.waitExit(60), 0) << sim.output();
  const std::string converted = dir + "/converted";
  ChildProcess convert(CONVERT_PROGRAM, {pcap, "--bag", bag, "--pcd", converted, "--radar_num", "2", "--calib", calib});
  ASSERT_EQ(convert.waitExit(60), 0) << convert.output();

  // The recorder, fed the converter's RadarTarget messages one cycle at a time.
  const std::string recorded = dir + "/recorded";
  ASSERT_EQ(mkdir(recorded.c_str(), 0775), 0);
  ros::param::set("/pcd_recorder/calib_file_path", calib);
  ros::param::set("/pcd_recorder/calib_file_reversed_path", zero);
  ros::param::set("/pcd_recorder/output_path", recorded);
  ros::param::set("/pcd_recorder/rd_num", 1);
  ros::param::set("/pcd_recorder/pcd_recorder", 1);
  ChildProcess recorder(RECORDER_PROGRAM, {"__name:=pcd_recorder"});
  ros::NodeHandle nh;
  ros::Publisher pub = nh.advertise<radar_msgs::RadarTarget>("/Radar_point_2", 10);
  ASSERT_TRUE(spinUntil([&] { return pub.getNumSubscribers() > 0; }, 60)) << recorder.output();
  rosbag::Bag in(bag, rosbag::bagmode::Read);
  size_t frames = 0;
  for (const rosbag::MessageInstance& m : rosbag::View(in, rosbag::TopicQuery("/Radar_point_2")))
  {
    const radar_msgs::RadarTarget::ConstPtr frame = m.instantiate<radar_msgs::RadarTarget>();
    ASSERT_TRUE(frame);
    ++frames;
    pub.publish(*frame);
    EXPECT_TRUE(spinUntil([&] { return pcdFiles(recorded).size() >= frames; }, 30)) << recorder.output();
  }
  EXPECT_EQ(frames, 12u);
  const std::map<std::string, std::string> expected = pcdFiles(recorded), actual = pcdFiles(converted);
  ASSERT_EQ(actual.size(), expected.size());
  for (auto e = expected.begin(), a = actual.begin(); e != expected.end(); ++e, ++a)
  {
    EXPECT_EQ(a->first, e->first);
    EXPECT_TRUE(a->second == e->second) << e->first << " differs";
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "record_replay_test", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
