/*
 * Standalone entry point that runs one point viewer as the node show_RadarTargets.
 */
#include <radar_common/node_main.h>

#include "radar_pointcloud_show.h"

int main(int argc, char** argv) { return radar_common::runNode<Radar_PointCloud_Show>(argc, argv, "show_RadarTargets"); }
