/*
 * Entry point: runs the ReceiveUDPData node under the name radar_driver through
 * radar_common::runNode and returns its exit code.
 */
#include <radar_common/node_main.h>

#include "radar_driver/receive_udp_data.h"

int main(int argc, char** argv) { return radar_common::runNode<ReceiveUDPData>(argc, argv, "radar_driver"); }
