// Capture files through radar_convert's code path (input format in
// convert_input.h): the capture reader, the converter's step per record, the
// node class's decoding, and the outputs the settings byte turns on: a bag
// written by the bag writer's thread, the point viewer's clouds in it, PCD
// files. Outputs go to this process's directory under /dev/shm (else the
// temporary directory). One node serves every input, reset to a fresh node's
// state before each (decoder_input.h). The bag writer copies and queues every
// message as radar_convert's does, but its thread drops them instead of
// writing a bag file. Besides crashes it checks that every record is
// accounted for, that no more frames come out than datagrams went in, and
// that every PCD file is written.
#include <dirent.h>
#include <pcap/dlt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bag_sink.h"
#include "bag_writer.h"
#include "convert_input.h"
#include "point_outputs.h"
#include "record_feed.h"
#include "radar_common/scratch_dir.h"
#include "radar_driver/fuzz/datagram_input.h"
#include "radar_driver/fuzz/decoder_input.h"
#include "radar_driver/fuzz/piece_input.h"

using namespace radar_driver;

namespace
{

const std::string kDir = radar_common::scratchDir() + "/radar_convert_fuzz." + std::to_string(getpid());
const std::string kPcdDir = kDir + "/pcd";

void removeFiles(const std::string& dir)
{
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ::unlink((dir + "/" + e->d_name).c_str());
  ::closedir(d);
}

struct RemoveAtExit
{
  ~RemoveAtExit()
  {
    removeFiles(kPcdDir);
    ::rmdir(kPcdDir.c_str());
    removeFiles(kDir);
    ::rmdir(kDir.c_str());
  }
} removeAtExit;

[[noreturn]] void broken(const std::string& what)
{
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

void check(bool holds, const std::string& what)
{
  if (!holds) broken(what);
}

RadarCalibConfig_ mounting(float x, float yawRad)
{
  RadarCalibConfig_ c;
  c.valid = true;
  c.x = x;
  c.y = -0.8f;
  c.z = 0.6f;
  c.yaw = yawRad;
  c.pitch = 0.04f;
  c.roll = -0.02f;
  return c;
}

PointFilterSettings viewerSettings()
{
  PointFilterSettings s;
  s.calibration = mounting(3.6f, -0.785f);
  s.elevLimit = 30.0f;
  s.zMax = 5.0f;
  s.zMin = -2.0f;
  s.velocitySwitch = s.validitySwitch = s.extremeSwitch = "on";
  s.filterV = 0.5f;
  s.validFlgList = {1, 2};
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  ros::Time::init();
  if ((::mkdir(kDir.c_str(), 0700) != 0 && errno != EEXIST) || (::mkdir(kPcdDir.c_str(), 0700) != 0 && errno != EEXIST))
    broken("cannot create " + kPcdDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static fuzz::ReusableDecoder reusable;
  if (size < fuzz::kConvertHeader) return 0;
  const uint8_t settings = data[1];
  DriverParameters params = fuzz::parametersFor(data[0]);
  params.raw_frames = settings & fuzz::kRawFrames ? 1 : 0;
  const uint8_t* capture = data + fuzz::kConvertHeader;
  const size_t captureSize = size - fuzz::kConvertHeader;

  MemoryInput memory(capture, captureSize);
  fuzz::PieceInput pieces(capture, captureSize);
  CaptureFileReader reader(settings & fuzz::kStreamed ? static_cast<ByteInput&>(pieces) : memory);
  if (!reader.start()) return 0;
  CaptureFilter filter(settings & fuzz::kFilter ? "udp port 9504" : "");
  std::string error;
  check(filter.compile(DLT_EN10MB, error), "the filter does not compile: " + error);

  // The outputs, as radar_convert sets them up.
  std::unique_ptr<BagWriter> writer;
  if (settings & fuzz::kBag) writer.reset(new BagWriter(64u << 20));
  BagSink sink(writer.get(), params, settings & fuzz::kNamespace ? "fuzz/radars/" : "");
  std::unique_ptr<ViewerClouds> clouds;
  if (writer && (settings & fuzz::kClouds)) clouds.reset(new ViewerClouds(sink, params.radar_num, viewerSettings()));
  std::unique_ptr<PcdFrames> pcd;
  if (settings & fuzz::kPcd) pcd.reset(new PcdFrames(kPcdDir, 1, mounting(-1.0f, 0.5f), mounting(3.6f, -0.785f)));
  uint64_t pointMessages = 0;
  sink.onPoints = [&](const radar_msgs::RadarTarget& msg) {
    ++pointMessages;
    if (clouds) clouds->write(msg);
    if (pcd && !pcd->write(msg, error)) broken("a PCD file failed: " + error);
  };

  FrameDecoder& node = reusable.fresh(params, sink);
  RecordFeed feed(filter, node, sink);
  CaptureRecord record;
  while (reader.next(record)) feed.feed(record);

  const RecordTally& t = feed.tally();
  check(t.records == reader.records(), "records read and records fed differ");
  check(t.records == t.datagrams + t.filtered + t.notUdp + t.cutShort + t.otherLink + t.oversized + t.fragments,
        "a record is not accounted for");
  check(node.framesDecoded() <= t.datagrams, "more frames than datagrams");
  if (pcd)
  {
    check(pcd->files() <= pointMessages, "more PCD files than point messages");
    removeFiles(kPcdDir);
  }
  if (writer)
  {
    check(writer->finish(error), "the bag writer failed: " + error);
  }
  return 0;
}
