// Decode-and-fill of a maximal new-layout point section (8192 records) into
// a RadarTarget, against memcpy of the same bytes in the same run.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <radar_common/mounting_transform.h>

#include "radar_driver/frame_encoder.h"
#include "radar_driver/point_messages.h"

#include <radar_test_support/best_time.h>

using namespace radar_driver;

// Times memcpy of one maximal point section against filling a RadarTarget from the same bytes,
// once with an all-zero mounting and once with a shifted and rotated one.
int main()
{
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::vector<NewPointRecord> points(kMaxPoints);
  for (size_t i = 0; i < points.size(); ++i)
  {
    points[i].x = 0.01f * static_cast<float>(i);
    points[i].y = -0.02f * static_cast<float>(i);
    points[i].z = 1.5f;
    points[i].v = static_cast<float>(i % 40) - 20.0f;
    points[i].azimuth = static_cast<int16_t>(i % 6000 - 3000);
    points[i].snr = static_cast<uint16_t>(i * 7);
    points[i].flags = static_cast<uint16_t>(i);
  }
  // Only the payload is kept, so the copy and both fills read the very same bytes.
  const std::vector<uint8_t> store = newPointSection(points).payload;
  std::vector<uint8_t> copy(store.size());
  radar_msgs::RadarTarget msg;
  PointFrameInfo info;
  info.frameIdText = "RD_1";
  const radar_common::MountingTransform identity(0, 0, 0, 0, 0, 0);
  const radar_common::MountingTransform mounted(3.5f, -0.8f, 0.6f, radar_common::degreesToRadians(30),
                                               radar_common::degreesToRadians(2), radar_common::degreesToRadians(-1));

  // Each timed body adds a byte of its result here; the volatile write keeps the work from being
  // dropped as unused.
  volatile uint8_t sink = 0;
  const int rounds = 15, repeats = 20;
  // The copy is timed with ten times the repeats of the fills.
  const double memcpyUs = bestMicroseconds(rounds, repeats * 10, [&] {
    std::memcpy(copy.data(), store.data(), store.size());
    sink = sink + copy[copy.size() / 2];
  });
  const double fillIdentityUs = bestMicroseconds(rounds, repeats, [&] {
    // msg is reused between calls, and the last x is read so each fill's output is used.
    fillRadarTargetNew(store.data(), kMaxPoints, identity, info, msg);
    sink = sink + static_cast<uint8_t>(msg.x.back());
  });
  const double fillMountedUs = bestMicroseconds(rounds, repeats, [&] {
    // The mounting has a non-zero offset on all three axes and angles of 30, 2 and -1 degrees,
    // converted to radians.
    fillRadarTargetNew(store.data(), kMaxPoints, mounted, info, msg);
    sink = sink + static_cast<uint8_t>(msg.x.back());
  });

  // Timings and the copy ratios follow the record count and section size.
  printf("new-layout point section: %u records, %zu bytes\n", kMaxPoints, store.size());
  printf("memcpy of the section:          %9.1f us\n", memcpyUs);
  printf("decode and fill, no rotation:   %9.1f us  (%.1f x memcpy)\n", fillIdentityUs, fillIdentityUs / memcpyUs);
  printf("decode and fill, mounted radar: %9.1f us  (%.1f x memcpy)\n", fillMountedUs, fillMountedUs / memcpyUs);
  return 0;
}
