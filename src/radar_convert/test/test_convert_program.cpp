// radar_convert as a program, without a master: the bad-file table,
// conversion of what comes before a broken record, Ctrl-C on a pipe, and its
// command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <rosbag/bag.h>
#include <rosbag/view.h>
#include <radar_msgs/RadarTarget.h>

#include "convert_options.h"
#include "progress_line.h"
#include "radar_driver/capture_writer.h"
#include "radar_driver/frame_samples.h"

#include <radar_test_support/processes.h>

using namespace driver_test;
using namespace radar_driver;
using radar_test_support::ChildProcess;

namespace
{

// Reads the whole file; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> fileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content of the file.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the text's bytes as they are, without translating line ends.
void writeText(const std::string& path, const std::string& text) { writeBytes(path, std::vector<uint8_t>(text.begin(), text.end())); }

// Frames 1..count of 50 points each, 10 per second, in an Ethernet pcap.
void writeCapture(const std::string& path, uint32_t count)
{
  // Frame id also goes into the second and fourth arguments. Capture times start at 1000.1 s and
  // step by 0.1 s, one frame per step.
  CaptureFileWriter writer(path, LinkKind::Ethernet);
  for (uint32_t id = 1; id <= count; ++id)
    for (const Datagram& d : encodeFrame(newLayoutFrame(id, static_cast<uint16_t>(id), 50, static_cast<int>(id)), 500))
      writer.writeDatagram(d, 1000.0 + 0.1 * id);
}

// Frame IDs of the RadarTarget messages in a bag (-1 when it cannot be read).
std::vector<uint32_t> bagFrames(const std::string& path, std::string* problem = nullptr)
{
  // Collects the frame IDs in bag order, so comparing with range() checks for gaps and reordering
  // at once.
  std::vector<uint32_t> ids;
  try
  {
    rosbag::Bag bag(path, rosbag::bagmode::Read);
    // Only /Radar_point_1 is read; messages on other topics in the bag are not looked at.
    rosbag::View view(bag, rosbag::TopicQuery("/Radar_point_1"));
    for (const rosbag::MessageInstance& m : view)
    {
      const radar_msgs::RadarTarget::ConstPtr p = m.instantiate<radar_msgs::RadarTarget>();
      // header.seq is taken as the frame ID; a message that does not instantiate as RadarTarget is
      // skipped.
      if (p) ids.push_back(p->header.seq);
    }
  }
  catch (const rosbag::BagException& e)
  {
    if (problem) *problem = e.what();
    // An unreadable bag gives the single value 0xFFFFFFFF, which cannot equal any range starting
    // at 1, so a missing bag fails the comparison.
    ids.assign(1, static_cast<uint32_t>(-1));
  }
  return ids;
}

// Both ends are included; a first above last gives an empty vector.
std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
  std::vector<uint32_t> v;
  for (uint32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

struct ConvertRun
{
  int exitCode;
  std::string output;
};

// Starts the program named by CONVERT_PROGRAM and waits up to timeout seconds. The output is
// searched for lines from both standard output and standard error.
ConvertRun convert(const std::vector<std::string>& args, double timeout = 60)
{
  ChildProcess p(CONVERT_PROGRAM, args);
  ConvertRun r;
  r.exitCode = p.waitExit(timeout);
  r.output = p.output();
  return r;
}

// One row of the bad-file table: how to make the input, and what the run must give.
struct BadFile
{
  const char* name;
  // Receives the temporary directory, and may write the file there or return a path elsewhere.
  std::function<std::string(const std::string& dir)> make;  // returns the path to convert
  int exitCode;
  const char* message;
  // A non-empty list also requires the "everything before it was converted" line.
  std::vector<uint32_t> framesKept;  // in the bag; empty: no bag expected
};

// Each case converts its own input into its own bag, then checks the exit code, that the message
// appears exactly once, and, where frames are kept, the bag's frame IDs.
TEST(ConvertProgram, BadFiles)
{
  const std::string dir = radar_test_support::makeTempDir("convert_bad");
  const std::string good = dir + "/good.pcap";
  writeCapture(good, 5);
  const std::vector<uint8_t> goodBytes = fileBytes(good);

  // Keeps the first keep bytes of the good capture under a new name.
  auto cutAt = [&](const std::string& name, size_t keep) {
    const std::string p = dir + "/" + name;
    writeBytes(p, std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    return p;
  };
  // The file offset of the last record (its header), found by walking the records.
  size_t last = 24;
  // Starts after the 24-byte pcap file header. Each record is a 16-byte header whose captured
  // length sits little-endian at offset 8, followed by that many bytes. The loop stops when fewer
  // than 16 bytes remain, leaving last at the final record's header.
  for (size_t at = 24; at + 16 <= goodBytes.size();)
  {
    last = at;
    at += 16 + (goodBytes[at + 8] | goodBytes[at + 9] << 8 | goodBytes[at + 10] << 16 | goodBytes[at + 11] << 24);
  }

  const BadFile cases[] = {
      {"missing", [&](const std::string&) { return std::string("/nonexistent/drive.pcap"); }, 1,
       "cannot read /nonexistent/drive.pcap: No such file or directory", {}},
      {"directory", [&](const std::string& d) { return d; }, 1, "it is a directory", {}},
      {"empty", [&](const std::string& d) { writeText(d + "/empty.pcap", ""); return d + "/empty.pcap"; }, 1,
       "the file is empty", {}},
      {"text", [&](const std::string& d) { writeText(d + "/notes.txt", "frame 1 looked fine\n"); return d + "/notes.txt"; },
       1, "no pcap or pcapng capture file: it starts with the bytes 66 72 61 6d", {}},
      {"PCD file",
       [&](const std::string& d) {
         writeText(d + "/cloud.pcd", "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\n");
         return d + "/cloud.pcd";
       },
       1, "it is a PCD file", {}},
      {"gzip", [&](const std::string& d) { writeBytes(d + "/c.pcap.gz", {0x1F, 0x8B, 8, 0, 1, 2, 3, 4}); return d + "/c.pcap.gz"; },
       1, "gzip-compressed; decompress it first", {}},
      {"file header cut", [&](const std::string&) { return cutAt("header.pcap", 20); }, 1,
       "the file ends 20 bytes into the pcap file header of 24 bytes", {}},
      {"last record cut", [&](const std::string&) { return cutAt("lastcut.pcap", goodBytes.size() - 7); }, 1,
       "bytes into record", range(1, 4)},
      {"last record header cut", [&](const std::string&) { return cutAt("headercut.pcap", last + 9); }, 1,
       "into the header of record", range(1, 4)},
      {"impossible record length",
       [&](const std::string&) {
         std::vector<uint8_t> b = goodBytes;
         // Three bytes of the captured length become 0xFF and the high byte keeps its small
         // original value 0, giving 16777215, far above the 262144 limit named in the message.
         b[last + 8] = 0xFF;
         b[last + 9] = 0xFF;
         b[last + 10] = 0xFF;
         writeBytes(dir + "/huge.pcap", b);
         return dir + "/huge.pcap";
       },
       1, "captured bytes, more than the 262144 a capture holds", range(1, 4)},
      {"capture without radar datagrams",
       [&](const std::string&) {
         CaptureFileWriter w(dir + "/other.pcap", LinkKind::Ethernet);
         UdpEndpoints tcp;
         tcp.ipProtocol = 6;
         // The single record carries IP protocol 6, TCP, so no datagram reaches the decoder and
         // the run ends in the no-frame error.
         w.writeDatagram(Datagram(100, 7), 1.0, tcp);
         return dir + "/other.pcap";
       },
       1, "holds no complete radar frame", {}},
  };
  for (const BadFile& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string input = c.make(dir);
    // The case's index, taken from its place in the array, names its bag, so no case reads
    // another's output.
    const std::string bag = dir + "/" + std::to_string(&c - cases) + ".bag";
    const ConvertRun r = convert({input, "--bag", bag});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // One line says what is wrong; nothing is printed twice.
    const size_t first = r.output.find(c.message);
    // A second search starting just after the first match must find nothing, so the message
    // appears exactly once.
    EXPECT_EQ(r.output.find(c.message, first + 1), std::string::npos) << r.output;
    // In the three cases that damage only the last record, frame 5 is lost and frames 1 to 4 must
    // be in the bag.
    if (!c.framesKept.empty())
    {
      EXPECT_NE(r.output.find("everything before it was converted"), std::string::npos) << r.output;
      EXPECT_EQ(bagFrames(bag), c.framesKept);
    }
  }

  // Not readable (only meaningful when not running as root).
  if (::geteuid() != 0)
  {
    // After mode 0 is set, opening fails with EACCES, whose text "Permission denied" the converter
    // passes on.
    const std::string locked = dir + "/locked.pcap";
    writeCapture(locked, 1);
    ::chmod(locked.c_str(), 0);
    const ConvertRun r = convert({locked});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << r.output;
  }

  // Outputs and options that cannot be used.
  ConvertRun r = convert({good, "--bag", "/nonexistent/dir/out.bag"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot write /nonexistent/dir/out.bag"), std::string::npos) << r.output;
  // Unbalanced parentheses compile for neither link type, which gives exit code 2.
  r = convert({good, "--filter", "udp and ((("});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("--filter \"udp and (((\" not usable"), std::string::npos) << r.output;
  // An option missing its value fails at parsing, before any file is opened.
  r = convert({good, "--hm_sw"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("option --hm_sw needs a value"), std::string::npos) << r.output;

  // And the whole file converts.
  r = convert({good, "--bag", dir + "/good.bag"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(bagFrames(dir + "/good.bag"), range(1, 5));
}

// Whether the process's main thread waits in a read of a pipe.
bool waitsInPipeRead(pid_t pid)
{
  // /proc/PID/wchan names the kernel function a sleeping process waits in; a missing file leaves
  // the string empty and the answer false.
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(in, where);
  // Either name is accepted, since the kernel function for a blocked pipe read differs between
  // kernels.
  return where.find("pipe_read") != std::string::npos || where.find("pipe_wait") != std::string::npos;
}

// A capture coming through a pipe (tcpdump -w - | radar_convert - ...):
// Ctrl-C while it waits for more closes the bag with what came so far.
TEST(ConvertProgram, InterruptClosesTheBag)
{
  const std::string dir = radar_test_support::makeTempDir("convert_interrupt");
  const std::string capture = dir + "/frames.pcap", fifo = dir + "/live.pcap", bag = dir + "/live.bag";
  writeCapture(capture, 12);
  const std::vector<uint8_t> bytes = fileBytes(capture);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  ChildProcess converter(CONVERT_PROGRAM, {fifo, "--bag", bag});
  // Opening a FIFO for writing blocks until a reader opens it, so the converter is running once
  // this returns.
  const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the converter to open its end
  ASSERT_GE(fd, 0);
  size_t written = 0;
  while (written < bytes.size())
  {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    ASSERT_GT(n, 0);
    written += static_cast<size_t>(n);
  }
  // Everything in the pipe was read, and the converter waits in a read for
  // more (when the kernel tells where a process waits).
  int unread = 1;
  // FIONREAD on the writing end gives the bytes still in the pipe; zero means the converter has
  // read the whole capture.
  ASSERT_TRUE(radar_test_support::waitUntil([&] { return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0; }, 30));
  // Not asserted: where wchan gives no answer, waiting stays false and only the weaker check on
  // the bag below applies.
  const bool waiting = radar_test_support::waitUntil([&] { return waitsInPipeRead(converter.pid()); }, 30);
  // The converter must still be running; a pipe keeps it waiting for more input rather than
  // ending.
  ASSERT_TRUE(converter.running()) << converter.output();
  ::kill(converter.pid(), SIGINT);
  EXPECT_EQ(converter.waitExit(30), 130) << converter.output();
  ::close(fd);
  EXPECT_NE(converter.output().find("interrupted; the output holds everything up to there"), std::string::npos)
      << converter.output();
  const std::vector<uint32_t> frames = bagFrames(bag);
  // When the converter was seen blocked in the read, all 12 frames must be in the bag; otherwise
  // any gap-free prefix from frame 1 is accepted.
  if (waiting)
  {
    EXPECT_EQ(frames, range(1, 12));
  }
  else
  {
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames, range(1, static_cast<uint32_t>(frames.size())));
  }
}

// The same datagrams whole and in the IP fragments of a 1500-byte link, in
// order and each datagram's fragments reversed, give the same bag byte for
// byte. Without the last fragments no frame comes out, and the converter
// says the capture holds fragments.
TEST(ConvertProgram, FragmentedCaptureGivesTheBagOfTheWholeOne)
{
  // The four captures are made and converted first over IPv4 and then over IPv6, in the same
  // directory.
  const std::string dir = radar_test_support::makeTempDir("convert_fragments");
  for (const bool ipv6 : {false, true})
  {
    enum Form { Whole, Fragments, Reversed, LastLost };
    const char* const names[] = {"whole", "fragments", "reversed", "last_lost"};
    for (const Form form : {Whole, Fragments, Reversed, LastLost})
    {
      CaptureFileWriter writer(dir + "/" + names[form] + ".pcap", LinkKind::Ethernet);
      UdpEndpoints e;
      e.ipv6 = ipv6;
      // Only the whole form marks its datagrams as not to be fragmented.
      e.dontFragment = form == Whole;
      for (uint32_t id = 1; id <= 6; ++id)
        for (const Datagram& d : encodeFrame(newLayoutFrame(id, static_cast<uint16_t>(id), 400, static_cast<int>(id)), 1576))
        {
          // Each datagram gets a new IP identification, which keeps the fragments of different
          // datagrams apart in reassembly.
          ++e.ipId;
          if (form == Whole)
          {
            writer.writeDatagram(d, 1000.0 + 0.1 * id, e);
            continue;
          }
          std::vector<std::vector<uint8_t>> fragments = wrapFragments(LinkKind::Ethernet, e, d, 1500);
          // Two fragments are expected when the datagram plus 28 bytes of IPv4 and UDP headers,
          // and 20 more for IPv6's longer header, exceed the 1500-byte link; otherwise one.
          ASSERT_EQ(fragments.size(), d.size() + 28 + (ipv6 ? 20 : 0) > 1500 ? 2u : 1u);
          if (form == Reversed) std::reverse(fragments.begin(), fragments.end());
          // Losing the last fragment leaves each split datagram incomplete; a datagram sent whole
          // is kept.
          if (form == LastLost && fragments.size() > 1) fragments.pop_back();
          for (const std::vector<uint8_t>& f : fragments) writer.writeFrame(f, 1000.0 + 0.1 * id);
        }
    }
    std::vector<uint8_t> wholeBag;
    // The whole form runs first, so its bag is the reference for the two fragmented forms.
    for (const Form form : {Whole, Fragments, Reversed})
    {
      const std::string bag = dir + "/" + names[form] + ".bag";
      const ConvertRun run = convert({"--quiet", dir + "/" + names[form] + ".pcap", "--bag", bag});
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_NE(run.output.find(" 6 frames decoded"), std::string::npos) << run.output;
      // The IP fragment summary line must appear exactly for the fragmented forms.
      EXPECT_EQ(run.output.find("IP fragments") != std::string::npos, form != Whole) << run.output;
      if (form == Whole)
        wholeBag = fileBytes(bag);
      else
        EXPECT_TRUE(fileBytes(bag) == wholeBag) << names[form] << (ipv6 ? " IPv6" : " IPv4");
    }
    // Without --bag the run ends at the no-frame check, with exit code 1.
    const ConvertRun lost = convert({"--quiet", dir + "/last_lost.pcap"});
    EXPECT_EQ(lost.exitCode, 1) << lost.output;
    EXPECT_NE(lost.output.find("holds no complete radar frame"), std::string::npos) << lost.output;
    // The fragment details must show that none of the split datagrams could be reassembled.
    EXPECT_NE(lost.output.find("IP fragments; 0 datagrams were reassembled from them"), std::string::npos) << lost.output;
  }
}

TEST(ConvertOptions, CommandLines)
{
  struct Case
  {
    std::vector<std::string> args;
    bool ok;
    const char* error;
  };
  // Each case gives arguments, whether parsing succeeds, and a piece of the expected error text.
  const Case cases[] = {
      {{"in.pcap"}, true, ""},
      {{"-", "--bag", "out.bag", "--pcd", "dir", "--radar_num", "3", "--od_sw", "old", "--hm_sw=1", "--ego_yaw", "90",
        "--freq_check", "20,5", "--time_offset_s", "-2", "--filter", "udp port 9504", "--raw-frames", "--calib", "c.conf",
        "--valid_flg_list", "0,1,3", "-q"},
       true, ""},
      {{}, false, "no capture file given"},
      {{"a.pcap", "b.pcap"}, false, "more than one capture file given"},
      {{"a.pcap", "--ego_x", "left"}, false, "bad value 'left' for --ego_x"},
      {{"a.pcap", "--freq_check", "10"}, false, "bad value '10' for --freq_check"},
      {{"a.pcap", "--calib-index", "6"}, false, "bad value '6' for --calib-index"},
      {{"a.pcap", "--radar_pcl_v_sw", "yes"}, false, "bad value 'yes' for --radar_pcl_v_sw"},
      {{"a.pcap", "--pcd", "d", "--radar_num", "12"}, false, "give --calib-index"},
      {{"a.pcap", "--pcd", "d", "--radar_num", "12", "--calib-index", "2"}, true, ""},
      {{"a.pcap", "--speed", "2"}, false, "unknown option '--speed'"},
  };
  for (const Case& c : cases)
  {
    ConvertOptions o;
    std::string error;
    EXPECT_EQ(parseConvertOptions(c.args, o, error), c.ok) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  ConvertOptions o;
  std::string error;
  // The second, full command line is parsed again to check the value each option set.
  ASSERT_TRUE(parseConvertOptions(cases[1].args, o, error));
  EXPECT_EQ(o.capture, "-");
  EXPECT_EQ(o.driver.radar_num, "3");
  EXPECT_EQ(o.driver.od_sw, "old");
  EXPECT_EQ(o.driver.hm_sw, 1);
  EXPECT_EQ(o.driver.ego_yaw, 90.0f);
  EXPECT_EQ(o.driver.freq_check, (std::vector<double>{20, 5}));
  EXPECT_EQ(o.driver.time_offset_s, -2);
  EXPECT_EQ(o.driver.replay_filter, "udp port 9504");
  EXPECT_EQ(o.driver.raw_frames, 1);
  EXPECT_EQ(o.validFlgList, (std::vector<int>{0, 1, 3}));
  // With --radar_num 3 and no --calib-index, the index follows the radar number; radar 12 in the
  // table needs --calib-index to be given.
  EXPECT_EQ(calibrationIndex(o), 3);
  EXPECT_TRUE(o.quiet);
}

TEST(ConvertOptions, HelpNamesEveryOption)
{
  const std::string help = convertHelpText("radar_convert");
  for (const char* option : {"--bag", "--pcd", "--ns", "--raw-frames", "--quiet", "--radar_num", "--od_sw", "--hm_sw",
                             "--ego_x", "--ego_yaw", "--freq_check", "--time_offset_s", "--time_offset_ns", "--filter",
                             "--calib", "--calib-index", "--calib-reversed", "--elev_lim", "--z_p_lim", "--z_m_lim",
                             "--radar_pcl_v_sw", "--filter_v", "--radar_pcl_vld_sw", "--valid_flg_list",
                             "--radar_pcl_extreme_sw"})
  {
    EXPECT_NE(help.find(option), std::string::npos) << option;
    ConvertOptions o;
    std::string error;
    // Every option gets the value "1"; only the absence of "unknown option" is checked, since "1"
    // may be a bad value for some of them.
    parseConvertOptions({"a.pcap", option, "1"}, o, error);
    EXPECT_EQ(error.find("unknown option"), std::string::npos) << option;
  }
}

TEST(ConvertProgress, Text)
{
  // 137 of 274 MB is 50%; 1234 frames in 10 s shows as 123 frames/s; and 10 · 0.5 / 0.5 gives 0:10
  // left.
  EXPECT_EQ(progressText(1234, 137000000, 274000000, 10.0), "1234 frames, 50% of 274.0 MB, 123 frames/s, 0:10 left");
  // A total of -1 takes the pipe form: 1500000 bytes show as 1.5 MB, and 10 frames in 2 s as 5
  // frames/s.
  EXPECT_EQ(progressText(10, 1500000, -1, 2.0), "10 frames, 1.5 MB read, 5 frames/s");
  // With zero seconds and nothing read, both the rate and the time left are 0, and 1000 bytes show
  // as 0.0 MB.
  EXPECT_EQ(progressText(0, 0, 1000, 0.0), "0 frames, 0% of 0.0 MB, 0 frames/s, 0:00 left");
}

}  // namespace

int main(int argc, char** argv)
{
  // InitGoogleTest removes the gtest options from argc and argv before the tests run.
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
