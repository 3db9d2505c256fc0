// Plays the PCD files of one directory, in name order and in a loop, as
// PointCloud2 at a fixed rate; "pause" and "continue" on "kb_" hold and resume.
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <pcl/console/print.h>
#include <pcl/io/pcd_io.h>
#include <pcl_conversions/pcl_conversions.h>
#include <radar_common/node_params.h>
#include <radar_msgs/Keyboard.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>

#include "pcd_player/pcd_check.h"
#include "pcd_player/pcd_listing.h"
#include "pcd_player/playback.h"
#include "pcd_player/point_types.h"

namespace
{
std::string dataPath;
float frq = 0.0f;
int pcdType = 0;
// Name, stamp and full path of each file, sorted together by name.
std::vector<PcdFile> pcdFiles;
unsigned int pcdSumNum = 0;
int i = 0;
int kk = 0;
int pre_kk = 0;

pcl::PointCloud<PointRd> cloudOri;
sensor_msgs::PointCloud2 pcdPcl;
ros::Publisher pcdPub;

pcl::PointCloud<PointFAW> cloudOriNormal;
sensor_msgs::PointCloud2 pcdPclNormal;
ros::Publisher pcdNormalPub;

// Files whose reason for not loading has been logged; every loop would repeat it.
std::set<std::string> unreadableReported;

// The recorder writes "~/data" literally (no home expansion); playing from
// the same working directory finds its files without any parameter.
const char* const kDefaultDataPath = "~/data";

bool readDir(const std::string& path)
{
  std::string error;
  if (!listPcdFiles(path, pcdFiles, error))
  {
    std::cerr << "Cannot read the directory \"" << path << "\" given by data_path: " << error << std::endl;
    return false;
  }
  return true;
}

template <typename PointT>
void loadAndPublish(const std::string& file, pcl::PointCloud<PointT>& cloud, sensor_msgs::PointCloud2& msg,
                    const ros::Publisher& pub)
{
  msg.data.clear();
  cloud.clear();
  const std::string problem = pcdFileProblem(file);
  if (!problem.empty() && unreadableReported.insert(file).second)
    ROS_WARN("%s: %s", file.c_str(), problem.c_str());
  if (!problem.empty() || pcl::io::loadPCDFile<PointT>(file, cloud) < 0)
  {
    PCL_ERROR("Couldn't read PCD files!!!\n");
    return;
  }
  pcl::toROSMsg(cloud, msg);
  msg.header.frame_id = "car";
  pub.publish(msg);
}

void parsePcd(const std::string& file)
{
  loadAndPublish(file, cloudOri, pcdPcl, pcdPub);
}

void parsePcdNormal(const std::string& file)
{
  loadAndPublish(file, cloudOriNormal, pcdPclNormal, pcdNormalPub);
}

void keyCallback(radar_msgs::Keyboard msg)
{
  if (const char* logged = applyKeyCommand(msg.key, kk, pre_kk)) ROS_INFO("%s", logged);
}
}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "receive_and_show");
  // The publishers live at namespace scope. On every way out of main they are
  // let go here, while roscpp still runs: the exit handlers would destroy them
  // after roscpp's own state.
  struct ReleasePublishers
  {
    ~ReleasePublishers()
    {
      pcdPub = ros::Publisher();
      pcdNormalPub = ros::Publisher();
    }
  } releasePublishers;
  ros::NodeHandle nh;
  ros::NodeHandle nhPrivate("~");

  ros::Subscriber keySub = nh.subscribe("kb_", 1000, keyCallback);

  radar_common::textParam(nhPrivate, "data_path", dataPath, kDefaultDataPath);
  radar_common::numberParam(nhPrivate, "frq", frq, 0.0f);
  radar_common::numberParam(nhPrivate, "pcd_type", pcdType, 0);
  std::cout << "data_path: " << dataPath << ", frq: " << frq << ", pcd_type: " << pcdType << std::endl;

  if (!(frq > 0.0f))
  {
    std::cerr << "\"frq\" must be a positive number of files per second, got " << frq << std::endl;
    return 1;
  }
  if (pcdType == 0)
    pcdPub = nh.advertise<sensor_msgs::PointCloud2>("pcd_", 100);
  else if (pcdType == 1)
    pcdNormalPub = nh.advertise<sensor_msgs::PointCloud2>("pcd2_", 100);
  else
    std::cerr << "\"pcd_type\" " << pcdType << " is neither 0 (recorder points) nor 1 (x y z intensity v id): "
              << "the files are listed but nothing is published" << std::endl;

  if (!readDir(dataPath)) return 1;
  ros::Rate rate(frq);
  pcdSumNum = static_cast<unsigned int>(pcdFiles.size());
  std::cout << "total quantity of pcd: " << pcdSumNum << std::endl;

  while (ros::ok() && static_cast<unsigned int>(i) < pcdSumNum)
  {
    if (kk == 0)
    {
      const PcdFile& file = pcdFiles[i];
      std::cout << ">>> index of pcd: " << i << " , time: " << file.stamp << std::endl;
      if (pcdType == 0)
        parsePcd(file.wholeName);
      else if (pcdType == 1)
        parsePcdNormal(file.wholeName);
      i = static_cast<int>(nextPlayIndex(static_cast<std::size_t>(i), pcdSumNum));
    }
    ros::spinOnce();
    rate.sleep();
  }
  return 0;
}
