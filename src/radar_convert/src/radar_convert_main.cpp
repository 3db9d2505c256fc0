// radar_convert: the radar datagrams of a capture file through the driver's
// decoding into a ROS bag and/or PCD files, without a master. Start-up in
// plain steps: options, input, outputs, the configuration in use, then the
// records one by one; a summary at the end.
#include <pcap/dlt.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <radar_common/radar_calibration.h>

#include "bag_output.h"
#include "bag_sink.h"
#include "convert_options.h"
#include "point_outputs.h"
#include "progress_line.h"
#include "record_feed.h"
#include "radar_driver/capture_file.h"
#include "radar_driver/capture_filter.h"
#include "radar_driver/ip_reassembler.h"
#include "radar_driver/frame_decoder.h"

using namespace radar_driver;

namespace
{

// Set by onSignal; the record loop and FileInput (through stopOn) poll it. A volatile sig_atomic_t
// is the type a signal handler may write.
volatile std::sig_atomic_t g_stop = 0;

// Messages waiting for the bag writer: about 50 maximal frames.
constexpr size_t kWriterQueueBytes = 64u << 20;

// Only stores the flag; the loop and the input do the stopping.
void onSignal(int) { g_stop = 1; }

// "a 3, b 4" of the non-zero counts.
std::string counts(const std::vector<std::pair<const char*, uint64_t>>& items)
{
  // Zero counts are skipped and the count comes before its name: {"a", 3}, {"b", 0}, {"c", 4}
  // gives "3 a, 4 c". When all are zero it gives "none".
  std::string s;
  for (const auto& i : items)
  {
    if (i.second == 0) continue;
    if (!s.empty()) s += ", ";
    s += std::to_string(i.second) + " " + i.first;
  }
  return s.empty() ? "none" : s;
}

bool readCalibration(const std::string& path, int index, RadarCalibConfig_& out)
{
  // Reset first, so every return leaves a defined entry; without a path the default entry is kept
  // and the call succeeds.
  out = RadarCalibConfig_();
  if (path.empty()) return true;
  RadarCalibConfigSet_ set;
  // A non-zero result from the reader counts as failure, and the caller then stops with exit code
  // 1.
  if (readRadarCalibrationConfig(path.c_str(), &set) != 0)
  {
    std::fprintf(stderr, "radar_convert: cannot read calibration file %s\n", path.c_str());
    return false;
  }
  // An entry not marked valid is only a warning on standard output; the default entry is kept and
  // the call still succeeds.
  if (!set.entries[index].valid)
    std::printf("radar_convert: %s has no valid line for radar %d; using the identity calibration\n", path.c_str(),
                index);
  else
    out = set.entries[index];
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  // argc can be 0, and then there is no argv[0]; the fixed name is used in the help text instead.
  const std::string program = argc > 0 ? argv[0] : "radar_convert";
  ConvertOptions opts;
  std::string error;
  // The program name is left out; only the arguments after it are parsed.
  if (!parseConvertOptions(std::vector<std::string>(argv + 1, argv + argc), opts, error))
  {
    std::fprintf(stderr, "radar_convert: %s\n", error.c_str());
    // Exit code 2 marks a command line that cannot be used, here and for the filter below; 1 marks
    // input and output failures.
    return 2;
  }
  if (opts.help)
  {
    std::fputs(convertHelpText(program).c_str(), stdout);
    return 0;
  }

  // Ctrl-C stops at the next record, or in a wait for more input, and the
  // bag is closed properly.
  struct sigaction sa{};
  // sa_flags stays zero, without SA_RESTART, so a read blocked on a pipe returns with EINTR when
  // the signal arrives instead of resuming; this is how Ctrl-C ends a wait for more input.
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  // Input.
  FileInput input;
  if (!input.open(opts.capture, error))
  {
    std::fprintf(stderr, "radar_convert: cannot read %s: %s\n", opts.capture.c_str(), error.c_str());
    return 1;
  }
  // The input gets the flag's address so that its reads can give up once the flag is set.
  input.stopOn(&g_stop);
  CaptureFileReader reader(input);
  // start fails on problems at the head of the file, such as an empty file, text, or a cut file
  // header; its message names the problem.
  if (!reader.start())
  {
    std::fprintf(stderr, "radar_convert: cannot convert %s: %s\n", opts.capture.c_str(), reader.message().c_str());
    return 1;
  }
  CaptureFilter filter(opts.driver.replay_filter);
  // The filter is tried for Ethernet and then for raw IP; it is refused only when neither
  // compiles, and error then holds the second attempt's reason.
  if (!filter.compile(DLT_EN10MB, error) && !filter.compile(DLT_RAW, error))
  {
    std::fprintf(stderr, "radar_convert: --filter \"%s\" not usable: %s\n", opts.driver.replay_filter.c_str(),
                 error.c_str());
    return 2;
  }

  // Outputs.
  const int calibIndex = calibrationIndex(opts);
  RadarCalibConfig_ forward, reverse;
  // With a negative index, neither file is read and both entries stay default. Otherwise the
  // forward file is read first, and a failure there skips the reverse file.
  if (calibIndex >= 0 && (!readCalibration(opts.calibFile, calibIndex, forward) ||
                          !readCalibration(opts.calibReversedFile, calibIndex, reverse)))
    return 1;
  std::unique_ptr<BagOutput> bag;
  if (!opts.bagPath.empty())
  {
    bag.reset(new BagOutput);
    // kWriterQueueBytes bounds the messages waiting for the writer thread.
    if (!bag->open(opts.bagPath, kWriterQueueBytes, error))
    {
      std::fprintf(stderr, "radar_convert: %s\n", error.c_str());
      return 1;
    }
  }
  // An existing path is accepted (EEXIST); any other mkdir failure stops before any record is
  // read.
  if (!opts.pcdDir.empty() && ::mkdir(opts.pcdDir.c_str(), 0775) != 0 && errno != EEXIST)
  {
    std::fprintf(stderr, "radar_convert: cannot create %s: %s\n", opts.pcdDir.c_str(), std::strerror(errno));
    return 1;
  }
  // Decoding on this thread, bag writing on the writer's.
  BagWriter* writer = bag ? bag->writer() : nullptr;
  BagSink sink(writer, opts.driver, opts.topicNamespace);
  std::unique_ptr<ViewerClouds> clouds;
  // Viewer clouds need both a bag, since they are written into it, and a forward calibration file.
  if (bag && !opts.calibFile.empty())
  {
    PointFilterSettings s;
    s.calibration = forward;
    s.elevLimit = opts.elevLimit;
    s.zMax = opts.zMax;
    s.zMin = opts.zMin;
    s.velocitySwitch = opts.velocitySwitch;
    s.validitySwitch = opts.validitySwitch;
    s.extremeSwitch = opts.extremeSwitch;
    s.filterV = opts.filterV;
    s.validFlgList = opts.validFlgList;
    clouds.reset(new ViewerClouds(sink, opts.driver.radar_num, s));
  }
  std::unique_ptr<PcdFrames> pcd;
  // The reverse entry goes before the forward one, in the order the constructor takes them.
  if (!opts.pcdDir.empty()) pcd.reset(new PcdFrames(opts.pcdDir, static_cast<uint32_t>(calibIndex), reverse, forward));
  bool outputFailed = false;
  std::string pcdError;
  // Runs for each RadarTarget the sink receives. It captures clouds, pcd, outputFailed and
  // pcdError by reference, all of which live until main returns.
  sink.onPoints = [&](const radar_msgs::RadarTarget& msg) {
    if (clouds) clouds->write(msg);
    // After the first failed PCD write no more are tried, pcdError keeps that first reason, and
    // the flag also ends the record loop.
    if (pcd && !outputFailed && !pcd->write(msg, pcdError)) outputFailed = true;
  };

  // The configuration in use.
  const DriverParameters& d = opts.driver;
  // Names the input, the format found, and each output before any record is read.
  std::printf("radar_convert: %s (%s) -> %s%s%s\n", opts.capture.c_str(), reader.formatName(),
              bag ? opts.bagPath.c_str() : "no bag", pcd ? ", PCD files in " : "", pcd ? opts.pcdDir.c_str() : "");
  std::printf("radar_convert: radar %s, od_sw %s, hm_sw %d, ego %g %g %g m %g %g %g deg, freq_check [%g, %g], time "
              "offset %d s %d ns%s%s%s%s\n",
              d.radar_num.c_str(), d.od_sw.c_str(), d.hm_sw, d.ego_x, d.ego_y, d.ego_z, d.ego_yaw, d.ego_pitch,
              d.ego_roll, d.freq_check[0], d.freq_check[1], d.time_offset_s, d.time_offset_ns,
              d.raw_frames == 1 ? ", raw frames" : "", d.replay_filter.empty() ? "" : ", filter \"",
              d.replay_filter.c_str(), d.replay_filter.empty() ? "" : "\"");
  // The calibration line appears only when viewer clouds or PCD files use the entries.
  if (clouds || pcd)
    std::printf("radar_convert: calibration entry %d of %s (reverse: %s)%s\n", calibIndex,
                opts.calibFile.empty() ? "none (identity)" : opts.calibFile.c_str(),
                opts.calibReversedFile.empty() ? "identity" : opts.calibReversedFile.c_str(),
                clouds ? "; viewer clouds go into the bag" : "");
  // Flushed so that the configuration lines come out before the progress line is drawn on standard
  // error.
  std::fflush(stdout);

  // The decoder writes its messages into the sink; the feed gets the same sink so it can set their
  // time before each datagram is decoded.
  FrameDecoder decoder(opts.driver, sink);
  RecordFeed feed(filter, decoder, sink);
  // input.size() is the total for the percentage; a size of zero or less switches progressText to
  // its form without a total.
  ProgressLine progress(!opts.quiet, input.size());
  const auto start = std::chrono::steady_clock::now();
  CaptureRecord record;
  bool bagFailed = false;
  // Ends on a signal, a failed PCD write, a failed bag writer, or when next returns false at the
  // end of the file or at a broken record.
  while (!g_stop && !outputFailed && !bagFailed && reader.next(record))
  {
    const bool datagram = feed.feed(record);
    const RecordTally& tally = feed.tally();
    // The progress line is asked for an update only every 64th record (records & 63 == 0); update
    // limits itself further to four drawings a second.
    if ((tally.records & 63) == 0) progress.update(decoder.framesDecoded(), reader.bytesRead());
    // The writer's failure is checked only on every 1024th datagram, so a few more datagrams can
    // be decoded after it fails.
    if (datagram && writer && (tally.datagrams & 1023) == 0) bagFailed = writer->failed();
  }
  // Cleared before the summary so the summary lines do not land on top of the progress text.
  progress.clear();
  BagOutput::Result bagResult = BagOutput::Result::Complete;
  std::string bagError;
  // finish runs even after an interrupt or a failure, so whatever was queued gets written and the
  // bag is closed; its result selects one of the three summary lines below.
  if (bag) bagResult = bag->finish(bagError);
  // Measured after finish, so the time includes writing out the queued messages.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Summary.
  const RecordTally& tally = feed.tally();
  const uint64_t frames = decoder.framesDecoded();
  const ReceiveCounters& c = decoder.counters();
  // Rates are 0 when no time has passed, as in progressText.
  std::printf("radar_convert: %s%llu records, %llu datagrams (%.1f MB), %llu frames decoded in %.3f s (%.0f frames/s, "
              "%.1f MB/s)\n",
              g_stop ? "interrupted after " : "", static_cast<unsigned long long>(tally.records),
              static_cast<unsigned long long>(tally.datagrams), tally.bytes / 1e6, static_cast<unsigned long long>(frames),
              seconds, seconds > 0 ? frames / seconds : 0.0, seconds > 0 ? tally.bytes / 1e6 / seconds : 0.0);
  std::printf("radar_convert: lost: %llu frames missing from the frame IDs\n",
              static_cast<unsigned long long>(c.framesLost.get()));
  std::printf("radar_convert: records skipped: %s\n",
              counts({{"not UDP", tally.notUdp}, {"cut short", tally.cutShort}, {"of an unknown link type", tally.otherLink},
                      {"filtered out", tally.filtered}, {"longer than 1600 bytes", tally.oversized}})
                  .c_str());
  std::printf("radar_convert: datagrams refused: %s\n",
              counts({{"shorter than a packet header", c.tooShort.get()},
                      {"shorter than their payload length", c.incomplete.get()},
                      {"after a packet gap (frame dropped)", c.packetGaps.get()},
                      {"of another frame or of none", c.foreignFrame.get()},
                      {"with a payload outside the frame buffer", c.outsideBuffer.get()},
                      {"with a payload leaving a hole", c.payloadHole.get()}})
                  .c_str());
  const ReassemblyCounts& r = feed.reassembly();
  if (r.fragments > 0)
    std::printf("radar_convert: IP fragments: %llu fragments, %llu datagrams reassembled, %llu partial datagrams "
                "expired, %llu dropped for overlapping fragments, %llu dropped for the memory limits, %llu incomplete "
                "at the end\n",
                static_cast<unsigned long long>(r.fragments), static_cast<unsigned long long>(r.reassembled),
                static_cast<unsigned long long>(r.expired), static_cast<unsigned long long>(r.overlaps),
                static_cast<unsigned long long>(r.evicted), static_cast<unsigned long long>(feed.partials()));
  // Complete, Partial, or anything else, which means no bag file is left.
  if (bag && bagResult == BagOutput::Result::Complete)
    std::printf("radar_convert: wrote %s: %llu messages, %.1f MB\n", opts.bagPath.c_str(),
                static_cast<unsigned long long>(bag->messages()), bag->bytes() / 1e6);
  else if (bag && bagResult == BagOutput::Result::Partial)
    std::printf("radar_convert: kept %s, closed and indexed: the %llu messages written before the failure, %.1f MB\n",
                opts.bagPath.c_str(), static_cast<unsigned long long>(bag->messages()), bag->bytes() / 1e6);
  else if (bag)
    std::printf("radar_convert: no bag left at %s\n", opts.bagPath.c_str());
  // The note on equal time stamps is a temporary std::string that lives to the end of this
  // statement, so its c_str stays valid for the printf call.
  if (pcd)
    std::printf(outputFailed ? "radar_convert: kept the %llu PCD files in %s written before the failure, %.1f MB%s\n"
                             : "radar_convert: wrote %llu PCD files to %s, %.1f MB%s\n",
                static_cast<unsigned long long>(pcd->files()), opts.pcdDir.c_str(), pcd->bytes() / 1e6,
                pcd->sameName() > 0 ? (" (" + std::to_string(pcd->sameName()) +
                                       " frames had the time stamp of the frame before; their files replaced it)")
                                          .c_str()
                                    : "");
  std::fflush(stdout);

  // Exit codes are checked in this order: output errors (1, with each reason printed), interrupt
  // (130), a broken input record (1), no frame at all (1), otherwise 0.
  if (!bagError.empty() || !pcdError.empty())
  {
    for (const std::string* e : {&bagError, &pcdError})
      if (!e->empty()) std::fprintf(stderr, "radar_convert: %s\n", e->c_str());
    return 1;
  }
  if (g_stop)
  {
    std::fprintf(stderr, "radar_convert: interrupted; the output holds everything up to there\n");
    // 130 is 128 plus the SIGINT number, as shells report such a stop; SIGTERM sets the same flag
    // and gets the same code.
    return 130;
  }
  // A record problem after a valid start ends the loop early; the output up to that record is
  // kept, but the run still fails.
  if (reader.problem() != CaptureProblem::None)
  {
    std::fprintf(stderr, "radar_convert: %s: %s; everything before it was converted\n", opts.capture.c_str(),
                 reader.message().c_str());
    return 1;
  }
  // Only reached when nothing else went wrong; the fragment details follow when fragments were
  // seen, since a missing fragment can cost every frame.
  if (frames == 0)
  {
    std::fprintf(stderr, "radar_convert: %s holds no complete radar frame (%llu UDP datagrams); check --filter and "
                 "the radar's port\n", opts.capture.c_str(), static_cast<unsigned long long>(tally.datagrams));
    if (r.fragments > 0)
      std::fprintf(stderr, "radar_convert: %s holds %llu IP fragments; %llu datagrams were reassembled from them, %llu "
                   "partial datagrams expired, %llu were dropped for overlapping fragments and %llu were still "
                   "incomplete at the end\n", opts.capture.c_str(), static_cast<unsigned long long>(r.fragments),
                   static_cast<unsigned long long>(r.reassembled), static_cast<unsigned long long>(r.expired),
                   static_cast<unsigned long long>(r.overlaps), static_cast<unsigned long long>(feed.partials()));
    return 1;
  }
  return 0;
}
