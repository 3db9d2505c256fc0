// A nodelet manager: the load_nodelet, unload_nodelet and list services and
// the worker threads ("~num_worker_threads", 0 or unset: one per core) of
// nodelet::Loader, as `nodelet manager` offers them. Built with the
// workspace's compiler flags, so that a sanitizer build of the workspace
// watches the manager's threads running its nodelet libraries.
//   radar_nodelet_manager [manager] __name:=radar_manager _num_worker_threads:=4
#include <nodelet/loader.h>
#include <ros/ros.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "manager");
  std::vector<std::string> args;
  ros::removeROSArgs(argc, argv, args);
  // "manager" is accepted so that a launch file's args="manager" serves both.
  for (size_t i = 1; i < args.size(); ++i)
  {
    if (args[i] == "manager") continue;
    std::cerr << "usage: " << args[0] << " [manager] [__name:=NAME] [_num_worker_threads:=N]" << std::endl;
    return 2;
  }
  nodelet::Loader loader;
  ros::spin();
  return 0;
}
