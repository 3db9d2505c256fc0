/*
 * Runs Grid_Viewer as a standalone node named grid_viewer through the shared node runner.
 */
#include <radar_common/node_main.h>

#include "grid_viewer.h"

int main(int argc, char** argv) { return radar_common::runNode<Grid_Viewer>(argc, argv, "grid_viewer"); }
