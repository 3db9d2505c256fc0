// PCD files as the player loads them: the check that screens every file,
// then, for a file it lets through, PCL's reader in both point layouts and
// the message the player would publish.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <pcl/console/print.h>
#include <pcl/io/pcd_io.h>
#include <pcl_conversions/pcl_conversions.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointCloud2.h>

#include "pcd_player/pcd_check.h"
#include "pcd_player/point_types.h"
#include "radar_common/scratch_dir.h"

namespace
{
// The player reads by path, so every input goes through this process's file,
// in memory where the machine allows.
const std::string kPath = radar_common::scratchDir() + "/pcd_player_fuzz_pcd_file." + std::to_string(getpid()) + ".pcd";

struct RemoveAtExit
{
  ~RemoveAtExit() { std::remove(kPath.c_str()); }
} removeAtExit;

template <typename PointT>
void loadAndSerialize()
{
  pcl::PointCloud<PointT> cloud;
  if (pcl::io::loadPCDFile<PointT>(kPath, cloud) < 0) return;
  sensor_msgs::PointCloud2 msg;
  pcl::toROSMsg(cloud, msg);
  msg.header.frame_id = "car";
  ros::serialization::serializeMessage(msg);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  pcl::console::setVerbosityLevel(pcl::console::L_ALWAYS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::ofstream(kPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!pcdFileProblem(kPath).empty()) return 0;
  loadAndSerialize<PointRd>();
  loadAndSerialize<PointFAW>();
  return 0;
}
