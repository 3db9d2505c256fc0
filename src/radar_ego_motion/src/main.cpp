/*
 * Starts the program by handing EgoMotionNode and its name to runNode.
 */
#include <radar_common/node_main.h>

#include "radar_ego_motion/ego_motion_node.h"

int main(int argc, char** argv)
{
  return radar_common::runNode<radar_ego_motion::EgoMotionNode>(argc, argv, "radar_ego_motion");
}
