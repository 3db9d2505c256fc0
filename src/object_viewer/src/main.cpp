/*
 * Runs Track_Object_Show as a standalone node named track_object_show through the shared node
 * runner.
 */
#include <radar_common/node_main.h>

#include "track_object_show.h"

int main(int argc, char** argv) { return radar_common::runNode<Track_Object_Show>(argc, argv, "track_object_show"); }
