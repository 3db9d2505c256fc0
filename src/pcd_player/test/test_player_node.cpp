// The player program against a real master: a directory of PCD files played
// on "pcd_"/"pcd2_", commands on "kb_".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <pcd_player/point_types.h>
#include <pcl/io/pcd_io.h>
#include <radar_msgs/Keyboard.h>
#include <radar_test_support/processes.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/point_cloud2_iterator.h>

using radar_test_support::ChildProcess;
using radar_test_support::countOf;
using radar_test_support::waitUntil;

namespace
{
// A recorder file with one point whose x and timestamp are `value`.
std::string recorderFile(double value)
{
  std::ostringstream s;
  // Field order is x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp. So
  // `value` lands in x, r_xoy and timestamp, and radarId is 3. For value 2 the data line is "2 0.5
  // 0.25 2 0 0 -1.5 1 40 20 3 2.000000".
  s << "# .PCD v0.7 - Point Cloud Data file format\n"
       "VERSION 0.7\n"
       "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
       "SIZE 4 4 4 4 4 4 4 4 4 4 4 8\n"
       "TYPE F F F F F F F U F F U F\n"
       "COUNT 1 1 1 1 1 1 1 1 1 1 1 1\n"
       "WIDTH 1\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 1\nDATA ascii\n"
    << value << " 0.5 0.25 " << value << " 0 0 -1.5 1 40 20 3 " << value << ".000000\n";
  return s.str();
}

// Second point layout, six float fields: `value` goes into x and intensity, and id is always 7,
// which is what the pcd2_ test checks.
std::string fawFile(double value)
{
  std::ostringstream s;
  s << "# .PCD v0.7 - Point Cloud Data file format\n"
       "VERSION 0.7\nFIELDS x y z intensity v id\nSIZE 4 4 4 4 4 4\nTYPE F F F F F F\nCOUNT 1 1 1 1 1 1\n"
       "WIDTH 1\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 1\nDATA ascii\n"
    << value << " 1 2 " << value << " 0.5 7\n";
  return s.str();
}

// (index, time) of every ">>> index of pcd: " line, in output order.
std::vector<std::pair<int, std::string>> indexLines(const std::string& output)
{
  std::vector<std::pair<int, std::string>> lines;
  // The index is captured as digits, the time as any run of non-space characters; the tests
  // compare it with the file's stamp.
  const std::regex line(">>> index of pcd: (\\d+) , time: (\\S*)");
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
    lines.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  return lines;
}

// Runs the player as a child process against the master started in main, reading a per-test
// temporary directory. TearDown destroys the child process object before it removes that
// directory.
class PlayerNode : public ::testing::Test
{
protected:
  void SetUp() override { dir = radar_test_support::makeTempDir("pcd_player"); }
  void TearDown() override
  {
    node.reset();
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
  }

  void put(const std::string& name, const std::string& content) { std::ofstream(dir + "/" + name) << content; }

  void start(const std::vector<std::string>& extra)
  {
    // A fresh node name each time: private parameters outlive their node on the master.
    static int run = 0;
    // The node name is remapped through __name and the directory set through the private data_path
    // parameter. A test's extra arguments follow these two.
    std::vector<std::string> args{"__name:=player_under_test_" + std::to_string(++run), "_data_path:=" + dir};
    args.insert(args.end(), extra.begin(), extra.end());
    node.reset(new ChildProcess(NODE_PROGRAM, args));
  }

  // Collects the x value of the first point of every cloud on `topic`.
  void listen(const std::string& topic)
  {
    // Callbacks run only inside ros::spinOnce, which received() and the waits call, so clouds and
    // played grow only while a test waits. An empty cloud is recorded as -1, so it still counts as
    // received.
    sub = nh.subscribe<sensor_msgs::PointCloud2>(topic, 100, [this](const sensor_msgs::PointCloud2::ConstPtr& m) {
      clouds.push_back(*m);
      sensor_msgs::PointCloud2ConstIterator<float> x(*m, "x");
      played.push_back(m->width > 0 ? static_cast<int>(*x) : -1);
    });
  }

  bool received(std::size_t n)
  {
    // ros::spinOnce is passed as the step between checks, so subscription callbacks are delivered
    // while waiting.
    return waitUntil([&] { return played.size() >= n; }, 60, [] { ros::spinOnce(); });
  }

  ros::NodeHandle nh;
  ros::Subscriber sub;
  std::vector<sensor_msgs::PointCloud2> clouds;
  std::vector<int> played;
  std::string dir;
  std::unique_ptr<ChildProcess> node;
};
}  // namespace

TEST_F(PlayerNode, PlaysEveryPcdFileInNameOrderAndLoops)
{
  // Written out of order, 3, 1, 2. notes.txt and x.PCD are not listed, so the total must be 3 and
  // x 99 must never play.
  for (int n : {3, 1, 2}) put(std::to_string(n) + ".pcd", recorderFile(n));
  put("notes.txt", "not a point cloud\n");
  put("x.PCD", recorderFile(99));
  listen("pcd_");
  start({"_frq:=8"});
  // Seven clouds are two full rounds of three plus one, so the wrap from 3 back to 1 is seen at
  // least once.
  ASSERT_TRUE(received(7)) << node->output();
  node->stop();

  // Whatever file the subscription started with, each is followed by the next in name order.
  for (std::size_t k = 1; k < played.size(); ++k)
    EXPECT_EQ(played[k], played[k - 1] % 3 + 1) << "cloud " << k;

  const std::string output = node->output();
  EXPECT_EQ(countOf(output, "total quantity of pcd: 3\n"), 1u) << output;
  const auto lines = indexLines(output);
  ASSERT_GE(lines.size(), 7u) << output;
  for (std::size_t k = 0; k < lines.size(); ++k)
  {
    EXPECT_EQ(lines[k].first, static_cast<int>(k % 3)) << output;
    EXPECT_EQ(lines[k].second, std::to_string(k % 3 + 1)) << output;
  }

  for (const sensor_msgs::PointCloud2& c : clouds)
  {
    EXPECT_EQ(c.header.frame_id, "car");
    EXPECT_TRUE(c.header.stamp.isZero());
    EXPECT_EQ(c.point_step, 64u);
    EXPECT_EQ(c.width, 1u);
    sensor_msgs::PointCloud2ConstIterator<double> stamp(c, "timestamp");
    sensor_msgs::PointCloud2ConstIterator<float> x(c, "x");
    sensor_msgs::PointCloud2ConstIterator<uint32_t> radarId(c, "radarId");
    // x (float) and timestamp (double) were both written as the same whole number, so they compare
    // equal only if every field came from the same file.
    EXPECT_EQ(*stamp, static_cast<double>(*x)) << "each file's content stays with it";
    EXPECT_EQ(*radarId, 3u);
  }
}

TEST_F(PlayerNode, BadFilesAreReportedAndSkipped)
{
  // Everything of a recorder file before WIDTH. The damaged files below share its fields, sizes
  // and types and differ only from WIDTH on.
  const std::string header = recorderFile(0).substr(0, recorderFile(0).find("WIDTH"));
  std::string junk;
  // 4096 bytes that do not form a PCD header. Only the "7.pcd: " prefix of the report is checked.
  for (int k = 0; k < 4096; ++k) junk += static_cast<char>(k * 37 % 256);
  struct File
  {
    std::string name;
    std::string content;  // empty: a directory of that name
    bool plays;
    std::string message;
  };
  // A file with plays set must show up in played. Any other file must produce its message
  // somewhere in the output.
  const std::vector<File> files{
      {"1.pcd", recorderFile(1), true, ""},
      {"2.pcd", "garbage\n", false, "2.pcd: unknown line \"garbage\" in the PCD header"},
      {"3.pcd", "", true, ""},  // written by PCL in binary below
      {"4.pcd", "", false, "4.pcd: not a regular file"},
      {"5.pcd", header + "WIDTH 3\nHEIGHT 1\nPOINTS 3\nDATA ascii\n5 0 0 0 0 0 0 1 0 0 3 5\n", false,
       "Number of points read (1) is different than expected (3)"},
      {"6.pcd", header + "WIDTH 100\nHEIGHT 1\nPOINTS 100\nDATA binary\n" + std::string(200, '\0'), false,
       "6.pcd: the PCD header announces more points than the file holds"},
      {"7.pcd", junk, false, "7.pcd: "},
      {"8.pcd", header + "WIDTH 4000000000\nHEIGHT 1\nPOINTS 4000000000\nDATA ascii\n8 0 0 0 0 0 0 1 0 0 3 8\n", false,
       "8.pcd: the PCD header announces more points than the file holds"},
      {"9.pcd", recorderFile(9), true, ""},
  };
  for (const File& f : files)
    if (!f.content.empty()) put(f.name, f.content);
  // 4.pcd is a directory: it is still counted in the total of 9, but reading it reports "not a
  // regular file".
  ASSERT_EQ(std::system(("mkdir " + dir + "/4.pcd").c_str()), 0);
  // 3.pcd is written by PCL in binary with x and timestamp 3, so a binary file plays between the
  // ASCII ones.
  pcl::PointCloud<PointRd> binary(1, 1);
  binary[0].x = 3;
  binary[0].timestamp = 3;
  ASSERT_EQ(pcl::io::savePCDFileBinary(dir + "/3.pcd", binary), 0);

  listen("pcd_");
  start({"_frq:=20"});
  ASSERT_TRUE(received(7)) << node->output();  // every readable file at least twice
  EXPECT_TRUE(node->running()) << node->output();
  node->stop();

  // With only 1, 3 and 9 readable, no two consecutive clouds may come from the same file.
  for (std::size_t k = 1; k < played.size(); ++k) EXPECT_NE(played[k], played[k - 1]) << "cloud " << k;
  for (int x : played) EXPECT_TRUE(x == 1 || x == 3 || x == 9) << x;
  const std::string output = node->output();
  EXPECT_EQ(countOf(output, "total quantity of pcd: 9\n"), 1u) << output;
  for (const File& f : files)
  {
    if (f.plays)
    {
      EXPECT_NE(std::find(played.begin(), played.end(), std::stoi(f.name)), played.end()) << f.name;
      continue;
    }
    EXPECT_NE(output.find(f.message), std::string::npos) << f.name << "\n" << output;
    // A message prefixed with the file name must appear exactly once over all rounds. The 5.pcd
    // message carries no such prefix, so for that file only its presence is checked.
    if (f.message.find(f.name + ": ") == 0)
    {
      EXPECT_EQ(countOf(output, f.name + ": "), 1u) << f.name << ": reported once, not on every turn";
    }
  }
  // Six unreadable files (2, 4, 5, 6, 7 and 8) each give this line at least once.
  EXPECT_GE(countOf(output, "Couldn't read PCD files!!!"), 6u) << output;
}

namespace
{
// A file of 663 recorder points whose x and timestamp are `value`, as PCL
// writes it in binary or compressed form.
std::string pclWrittenFile(const std::string& dir, double value, bool compressed)
{
  // 663 points share x and timestamp, while y runs 0 to 662. PCL writes them to a scratch file
  // whose bytes are read back, and the file is deleted before returning.
  pcl::PointCloud<PointRd> cloud(663, 1);
  for (std::size_t k = 0; k < cloud.size(); ++k)
  {
    cloud[k].x = static_cast<float>(value);
    cloud[k].y = static_cast<float>(k);
    cloud[k].timestamp = value;
  }
  const std::string path = dir + "/written.tmp";
  EXPECT_EQ(compressed ? pcl::io::savePCDFileBinaryCompressed(path, cloud) : pcl::io::savePCDFileBinary(path, cloud),
            0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  return bytes;
}

// Where the data of a file starts: after the end of its DATA line.
std::size_t dataStart(const std::string& file) { return file.find('\n', file.find("\nDATA ") + 1) + 1; }

// The file with the little-endian 32-bit word at `at` set to `value`.
std::string withWord(std::string file, std::size_t at, uint32_t value)
{
  // Least significant byte first: value 1 becomes the bytes 01 00 00 00 at `at`.
  for (int k = 0; k < 4; ++k) file[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
  return file;
}

uint32_t wordAt(const std::string& file, std::size_t at)
{
  uint32_t value = 0;
  // Reads from the highest byte down, so file[at] ends up lowest; the inverse of withWord.
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(file[at + k]);
  return value;
}

// The file with its POINTS line moved up to follow FIELDS.
std::string withPointsFirst(std::string file)
{
  // The POINTS line is taken with its newline and erased, and then reinserted after the FIELDS
  // line. FIELDS precedes POINTS, so erasing first does not shift the place where FIELDS ends.
  const std::size_t points = file.find("\nPOINTS ") + 1;
  const std::string line = file.substr(points, file.find('\n', points) + 1 - points);
  file.erase(points, line.size());
  const std::size_t afterFields = file.find('\n', file.find("\nFIELDS ") + 1) + 1;
  return file.insert(afterFields, line);
}
}  // namespace

// Each damaged file lies between two good ones; the player refuses it with
// its reason and "Couldn't read PCD files!!!" and plays on.
TEST_F(PlayerNode, DamagedBinaryAndCompressedFilesAreRefusedBetweenGoodOnes)
{
  // Both files hold 663 points of value 0. In the compressed one, the data starts with two size
  // words: the packed size at `at` and the unpacked size at `at + 4`.
  const std::string compressed = pclWrittenFile(dir, 0, true), binary = pclWrittenFile(dir, 0, false);
  const std::size_t at = dataStart(compressed);
  const uint32_t packed = wordAt(compressed, at), unpacked = wordAt(compressed, at + 4);
  // 663 points of 52 bytes are 34476. 52 is the sum of recorderFile's SIZE line: eleven 4-byte
  // fields plus an 8-byte timestamp.
  ASSERT_EQ(unpacked, 663u * 52u);
  const auto pastTheEnd = [](std::size_t bytes) {
    return "the compressed PCD data (" + std::to_string(bytes) + " bytes) runs past the end of the file";
  };
  struct Damage
  {
    std::string what;
    std::string content;
    std::string reason;
  };
  // The reasons follow from the sizes. Halving gives 34476 / 2 = 17238. Cutting the compressed
  // file in half keeps its packed-size word, so the reason names that packed size running past the
  // end. Keeping only 4 bytes after the header leaves the unpacked word out, so it has "no size
  // words".
  const std::vector<Damage> damages{
      {"unpacked size 0", withWord(compressed, at + 4, 0),
       "the unpacked size of the compressed PCD data is 0 bytes, the points of its header take 34476"},
      {"unpacked size halved", withWord(compressed, at + 4, unpacked / 2),
       "the unpacked size of the compressed PCD data is 17238 bytes"},
      {"packed size beyond the end of the file", withWord(compressed, at, static_cast<uint32_t>(compressed.size())),
       pastTheEnd(compressed.size())},
      {"packed size 0", withWord(compressed, at, 0), "the compressed PCD data (0 bytes) cannot unpack to 34476"},
      {"compressed file cut in half", compressed.substr(0, compressed.size() / 2), pastTheEnd(packed)},
      {"compressed file cut 4 bytes after the header", compressed.substr(0, at + 4),
       "the compressed PCD data has no size words"},
      {"binary file cut in half", binary.substr(0, binary.size() / 2),
       "the PCD header announces more points than the file holds"},
      {"binary file with POINTS before SIZE", withPointsFirst(binary), "POINTS before SIZE in the PCD header"},
      {"binary file with a second DATA line", binary.substr(0, dataStart(binary)) + "DATA binary\n" +
                                                  binary.substr(dataStart(binary)),
       "a PCD header line follows DATA"},
  };
  // Files 01, 03, ... are good (their points' x is their number), 02, 04, ... damaged.
  auto name = [](std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n) + ".pcd"; };
  std::vector<int> good;
  // With nine damages the files are 01 to 19. Even n takes damages[n / 2 - 1], so 02 is damages[0]
  // and 18 is damages[8]. Odd n with n % 4 == 1 (01, 05, 09...) are compressed, and the other odd
  // ones (03, 07...) are binary.
  for (std::size_t n = 1; n <= 2 * damages.size() + 1; ++n)
  {
    if (n % 2 == 0)
    {
      put(name(n), damages[n / 2 - 1].content);
      continue;
    }
    put(name(n), n % 4 == 1 ? pclWrittenFile(dir, n, true) : pclWrittenFile(dir, n, false));
    good.push_back(static_cast<int>(n));
  }

  listen("pcd_");
  start({"_frq:=20"});
  // More than 2 * 9 + 2 = 20 index lines is past a full round of 19 files, so each damaged file
  // has had at least one turn.
  const auto playedAll = [&] {
    return std::all_of(good.begin(), good.end(),
                       [&](int n) { return std::find(played.begin(), played.end(), n) != played.end(); }) &&
           indexLines(node->output()).size() > 2 * damages.size() + 2;
  };
  ASSERT_TRUE(waitUntil(playedAll, 60, [] { ros::spinOnce(); })) << node->output();
  EXPECT_TRUE(node->running()) << node->output();
  // Stopping the running player must also yield status 0.
  EXPECT_EQ(node->stop(), 0) << node->output();

  const std::string output = node->output();
  // No sanitizer report may appear in the output.
  EXPECT_TRUE(radar_test_support::sanitizerReportLines(output).empty()) << output;
  for (int x : played) EXPECT_EQ(x % 2, 1) << "a damaged file was published: " << x;
  // The output of each file: from its index line to the next one.
  const std::regex indexLine(">>> index of pcd: \\d+ , time: (\\d+)\n");
  std::sregex_iterator it(output.begin(), output.end(), indexLine), end;
  // `next` is advanced first, so one file's output runs from the end of its index line to the
  // start of the next; the last part runs to the end.
  for (std::sregex_iterator next = it; it != end; it = next)
  {
    ++next;
    const std::size_t from = it->position() + it->length();
    const std::string part = output.substr(from, next == end ? std::string::npos : next->position() - from);
    const int n = std::stoi((*it)[1]);
    // A damaged (even) file's part holds exactly one refusal, and a good file's part holds none.
    EXPECT_EQ(countOf(part, "Couldn't read PCD files!!!"), n % 2 == 0 ? 1u : 0u) << name(n) << "\n" << output;
  }
  for (std::size_t k = 0; k < damages.size(); ++k)
  {
    const std::string file = dir + "/" + name(2 * k + 2);
    // Each damaged path is reported exactly once, with its reason, even if it came up in more than
    // one round.
    EXPECT_EQ(countOf(output, file + ": "), 1u) << damages[k].what << "\n" << output;
    EXPECT_NE(output.find(file + ": " + damages[k].reason), std::string::npos) << damages[k].what << "\n" << output;
  }
}

TEST_F(PlayerNode, SecondLayoutPlaysOnPcd2)
{
  // pcd_type 1 selects the second layout, published on pcd2_ instead of pcd_.
  put("a.pcd", fawFile(4));
  put("b.pcd", fawFile(5));
  listen("pcd2_");
  start({"_frq:=8", "_pcd_type:=1"});
  ASSERT_TRUE(received(3)) << node->output();
  node->stop();
  for (const sensor_msgs::PointCloud2& c : clouds)
  {
    EXPECT_EQ(c.point_step, 32u);
    sensor_msgs::PointCloud2ConstIterator<float> intensity(c, "intensity");
    sensor_msgs::PointCloud2ConstIterator<float> id(c, "id");
    EXPECT_TRUE(*intensity == 4 || *intensity == 5) << *intensity;
    EXPECT_EQ(*id, 7.0f);
  }
}

TEST_F(PlayerNode, PauseTwiceThenContinueLogsOnceEachAndResumesWithTheNextFile)
{
  for (int n : {1, 2, 3}) put(std::to_string(n) + ".pcd", recorderFile(n));
  // Commands are sent only once the player subscribes to kb_ and has reached index 1, so none is
  // lost and pausing happens mid-playback.
  ros::Publisher kb = nh.advertise<radar_msgs::Keyboard>("kb_", 10);
  start({"_frq:=5"});
  ASSERT_TRUE(waitUntil([&] { return kb.getNumSubscribers() > 0; }, 30)) << node->output();
  ASSERT_TRUE(node->waitForOutput(">>> index of pcd: 1 ", 30)) << node->output();

  radar_msgs::Keyboard cmd;
  cmd.key = "continue";  // while playing: nothing happens
  kb.publish(cmd);
  cmd.key = "pause";
  kb.publish(cmd);
  // The second "pause" repeats the first and must log nothing.
  kb.publish(cmd);
  ASSERT_TRUE(node->waitForOutput("ros.pcd_player: pause", 30)) << node->output();
  ros::WallDuration(1.0).sleep();  // a few paused turns of the loop
  cmd.key = "continue";
  kb.publish(cmd);
  ASSERT_TRUE(node->waitForOutput("ros.pcd_player: continue", 30)) << node->output();
  // Only index lines printed after "continue" count toward the two awaited here.
  const std::size_t resumedAt = node->output().size();
  ASSERT_TRUE(waitUntil([&] { return indexLines(node->output().substr(resumedAt)).size() >= 2; }, 30))
      << node->output();
  node->stop();

  const std::string output = node->output();
  EXPECT_EQ(countOf(output, "ros.pcd_player: pause"), 1u) << output;
  EXPECT_EQ(countOf(output, "ros.pcd_player: continue"), 1u) << output;
  const std::size_t pausedAt = output.find("ros.pcd_player: pause");
  const std::size_t continuedAt = output.find("ros.pcd_player: continue");
  const auto before = indexLines(output.substr(0, pausedAt));
  // No file may be announced between "pause" and "continue".
  EXPECT_TRUE(indexLines(output.substr(pausedAt, continuedAt - pausedAt)).empty()) << output;
  const auto after = indexLines(output.substr(continuedAt));
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  // Playback resumes after the last file played before the pause; if that was index 2, the next is
  // 0.
  EXPECT_EQ(after.front().first, (before.back().first + 1) % 3) << output;
}

TEST_F(PlayerNode, SingleFilePlaysOnceThenTheProgramEnds)
{
  // With one file, it plays once and the program exits with 0, in line with nextPlayIndex(0, 1)
  // being 1.
  put("a.pcd", recorderFile(1));
  start({"_frq:=10"});
  EXPECT_EQ(node->waitExit(60), 0) << node->output();
  const std::string output = node->output();
  EXPECT_EQ(countOf(output, "total quantity of pcd: 1\n"), 1u) << output;
  const auto lines = indexLines(output);
  ASSERT_EQ(lines.size(), 1u) << output;
  EXPECT_EQ(lines[0].first, 0);
  EXPECT_EQ(lines[0].second, "a");
}

TEST_F(PlayerNode, EmptyDirectoryEndsAfterTheCount)
{
  // The directory holds no .pcd file, so the count of 0 is printed and the program exits with 0
  // without announcing any file.
  put("notes.txt", "nothing to play\n");
  start({"_frq:=10"});
  EXPECT_EQ(node->waitExit(60), 0) << node->output();
  EXPECT_EQ(countOf(node->output(), "total quantity of pcd: 0\n"), 1u) << node->output();
  EXPECT_TRUE(indexLines(node->output()).empty());
}

TEST_F(PlayerNode, UnusableSettingsStopWithAMessage)
{
  put("a.pcd", recorderFile(1));
  struct Case
  {
    std::vector<std::string> args;
    std::string message;
  };
  // Without frq the rate is 0 and rejected. "fast" first warns that 0 is used, then fails the same
  // check. Every case exits with 1 before the count line is printed.
  const std::vector<Case> cases{
      {{}, "\"frq\" must be a positive number of files per second, got 0"},
      {{"_frq:=fast"}, "/frq is not a number; using 0\n"},
      {{"_frq:=-2"}, "\"frq\" must be a positive number of files per second, got -2"},
      {{"_frq:=10", "_data_path:=" + dir + "/missing"}, "Cannot read the directory \"" + dir + "/missing\""},
      {{"_frq:=10", "_data_path:=" + dir + "/a.pcd"}, "Cannot read the directory \"" + dir + "/a.pcd\""},
  };
  for (const Case& c : cases)
  {
    start(c.args);
    EXPECT_EQ(node->waitExit(60), 1) << node->output();
    EXPECT_NE(node->output().find(c.message), std::string::npos) << node->output();
    EXPECT_EQ(countOf(node->output(), "total quantity of pcd"), 0u);
  }
}

TEST_F(PlayerNode, UnreadableDirectoryStopsWithAMessage)
{
  // Root can read a directory of mode 000, so the test cannot fail the read.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which reads a directory of mode 000 all the same";
  put("a.pcd", recorderFile(1));
  ASSERT_EQ(::chmod(dir.c_str(), 0), 0);
  start({"_frq:=10"});
  // The mode is restored before any expectation is checked, so TearDown's rm -rf can still remove
  // the directory.
  const int exitCode = node->waitExit(60);
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(exitCode, 1) << node->output();
  EXPECT_NE(node->output().find("Cannot read the directory \"" + dir + "\" given by data_path: Permission denied"),
            std::string::npos)
      << node->output();
}

// Every way out of the program, with its exit status. The sanitizer build
// reports a use of roscpp's state after main has returned (a publisher
// destroyed too late) in the output, whatever the status says.
TEST_F(PlayerNode, EveryWayOutHasItsExitStatusAndNoSanitizerReport)
{
  // One subdirectory per way out; "locked" gets mode 000 below.
  for (const char* sub : {"one", "two", "empty", "locked"}) ASSERT_EQ(::mkdir((dir + "/" + sub).c_str(), 0700), 0);
  put("one/a.pcd", recorderFile(1));
  put("two/a.pcd", recorderFile(1));
  put("two/b.pcd", recorderFile(2));
  put("empty/notes.txt", "nothing to play\n");
  put("locked/a.pcd", recorderFile(1));
  ASSERT_EQ(::chmod((dir + "/locked").c_str(), 0), 0);
  const bool root = ::geteuid() == 0;  // reads a directory of mode 000 all the same
  // A path that nobody can open, root included.
  ASSERT_EQ(::symlink("loop", (dir + "/loop").c_str()), 0);
  struct Case
  {
    std::string name;
    std::vector<std::string> args;
    int exitCode;
    bool interrupted;  // ended by Ctrl-C while playing
  };
  // Normal end, an empty directory and Ctrl-C while playing exit with 0. Any unusable directory or
  // a missing rate exits with 1.
  const std::vector<Case> cases{
      {"one file", {"_frq:=10", "_data_path:=" + dir + "/one"}, 0, false},
      {"empty directory", {"_frq:=10", "_data_path:=" + dir + "/empty"}, 0, false},
      {"missing directory", {"_frq:=10", "_data_path:=" + dir + "/missing"}, 1, false},
      {"a file as directory", {"_frq:=10", "_data_path:=" + dir + "/one/a.pcd"}, 1, false},
      {"unreadable directory", {"_frq:=10", "_data_path:=" + dir + "/locked"}, 1, false},
      {"unreadable path (a symbolic link to itself)", {"_frq:=10", "_data_path:=" + dir + "/loop"}, 1, false},
      {"no rate", {"_data_path:=" + dir + "/one"}, 1, false},
      {"Ctrl-C while playing", {"_frq:=10", "_data_path:=" + dir + "/two"}, 0, true},
  };
  for (const Case& c : cases)
  {
    // Root would read the locked directory, so that case is skipped.
    if (root && c.name == "unreadable directory") continue;
    start(c.args);
    int exitCode;
    if (c.interrupted)
    {
      // Index 1 is the second of the two files, so the stop falls within playback.
      ASSERT_TRUE(node->waitForOutput(">>> index of pcd: 1 ", 60)) << c.name << "\n" << node->output();
      exitCode = node->stop();
    }
    else
    {
      exitCode = node->waitExit(60);
    }
    EXPECT_EQ(exitCode, c.exitCode) << c.name << "\n" << node->output();
    EXPECT_TRUE(radar_test_support::sanitizerReportLines(node->output()).empty()) << c.name << "\n"
                                                                                  << node->output();
  }
  ::chmod((dir + "/locked").c_str(), 0700);
}

// A text value for pcd_type is warned about and replaced by 0, so the recorder layout plays on
// pcd_ with its 64-byte points.
TEST_F(PlayerNode, WrongTypedPointLayoutFallsBackToTheRecorderLayout)
{
  put("a.pcd", recorderFile(1));
  put("b.pcd", recorderFile(2));
  listen("pcd_");
  start({"_frq:=8", "_pcd_type:=faw"});
  ASSERT_TRUE(received(2)) << node->output();
  node->stop();
  const std::string output = node->output();
  EXPECT_NE(output.find("/pcd_type is not an integer; using 0\n"), std::string::npos) << output;
  EXPECT_NE(output.find("frq: 8, pcd_type: 0"), std::string::npos) << output;
  EXPECT_EQ(clouds.front().point_step, 64u);
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // One master serves every test in this process and its child programs.
  radar_test_support::RosMaster master;
  ::setenv("ROSCONSOLE_FORMAT", "${logger}: ${message}", 1);
  // ROSCONSOLE_FORMAT, set just above, makes log lines read "logger: message", the form the tests
  // search for, such as "ros.pcd_player: pause".
  ros::init(argc, argv, "test_pcd_player", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // Holds one NodeHandle for the whole run, so roscpp stays started while fixtures create and
  // destroy their own.
  ros::NodeHandle keepAlive;
  return RUN_ALL_TESTS();
}
