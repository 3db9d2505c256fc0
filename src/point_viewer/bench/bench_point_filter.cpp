// Prints how long the point viewer's per-message work takes for full frames:
// calibration, limits, filtered and extreme clouds, conversion to PointCloud2.
#include <chrono>
#include <cstdio>
#include <thread>

#include "point_viewer/cloud_message.h"
#include "point_viewer/point_filter.h"

int main()
{
  // The core count is printed with the timing to help compare runs on different machines.
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  const uint32_t kPoints = 8192;
  const int kRounds = 200;

  radar_msgs::RadarTarget msg;
  msg.targetNum = kPoints;
  // Varied values so every filter sees both kept and rejected points: z spans -100 to 99, v -3 to
  // 3, elevation -20 to 19, valid_flg 0 to 3.
  for (uint32_t i = 0; i < kPoints; ++i)
  {
    msg.x.push_back(0.01f * i);
    msg.y.push_back(-0.005f * i);
    msg.z.push_back(static_cast<float>(i % 200) - 100.0f);
    msg.v.push_back(static_cast<float>(i % 7) - 3.0f);
    msg.elevation.push_back(static_cast<float>(i % 40) - 20.0f);
    msg.snr.push_back(12.0f);
    msg.power.push_back(40.0f);
    msg.valid_flg.push_back(static_cast<uint16_t>(i % 4));
    msg.motion_state.push_back(static_cast<uint16_t>(i % 2));
    // Two points in three get 0xDF, the third gets 0.
    msg.reserved_h.push_back(static_cast<int16_t>(i % 3 ? 0xDF : 0));
  }

  // All the optional filters are switched on so the timing covers the full per-message work.
  PointFilterSettings s;
  s.calibration.x = 3.5f;
  s.calibration.z = 0.6f;
  s.calibration.yaw = 0.1f;
  s.calibration.pitch = 0.02f;
  s.calibration.roll = -0.01f;
  s.elevLimit = 15.0f;
  s.velocitySwitch = "on";
  s.validitySwitch = "on";
  s.extremeSwitch = "on";
  s.filterV = 0.5f;
  s.validFlgList = {0, 1};
  s.areaCheck = true;
  s.areaLimit[1] = 50.0f;
  s.areaLimit[2] = -10.0f;
  s.areaLimit[3] = 10.0f;

  // The clouds and messages are reused across rounds, so the printed sizes come from the last
  // round.
  RadarClouds clouds;
  sensor_msgs::PointCloud2 all, filtered, extreme;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r)
  {
    buildRadarClouds(msg, s, clouds);
    fillCloudMessage(clouds.all, "car", ros::Time(1, 0), all);
    fillCloudMessage(clouds.filtered, "car", ros::Time(1, 0), filtered);
    fillCloudMessage(clouds.extreme, "car", ros::Time(1, 0), extreme);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // printf is used unqualified here, unlike the std::printf above.
  printf("points per message: %u (kept %zu, filtered %zu, extreme %zu)\n", kPoints, clouds.all.size(),
         clouds.filtered.size(), clouds.extreme.size());
  // Per-message time from the total: 0.5 s over 200 rounds gives 2.5 ms and 400 messages per
  // second.
  printf("per message: %.3f ms, %.1f messages/s over %d messages\n", 1000.0 * seconds / kRounds, kRounds / seconds,
         kRounds);
  return 0;
}
