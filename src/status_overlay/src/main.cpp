/*
 * Hands the Status_Overlay class to radar_common::runNode, as node "status_overlay".
 */
#include <radar_common/node_main.h>

#include "status_overlay.h"

int main(int argc, char** argv) { return radar_common::runNode<Status_Overlay>(argc, argv, "status_overlay"); }
