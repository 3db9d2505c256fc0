// Datagram sequences through the driver's node class as its receive thread
// hands them over: frame assembly, every section decoder, and each message
// the node publishes, serialized as ROS would send it. Input format in
// datagram_input.h. One node serves every input, reset to a fresh node's
// state before each (decoder_input.h).
#include <cstdint>

#include <ros/time.h>

#include "radar_driver/fuzz/decoder_input.h"
#include "radar_driver/fuzz/serializing_sink.h"

using namespace radar_driver;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  ros::Time::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static fuzz::SerializingSink sink;
  static fuzz::ReusableDecoder node;
  node.run(data, size, sink);
  return 0;
}
