// The converter's bag: written under a temporary name by a BagWriter that
// allocates disk room ahead, closed and renamed to its name at the end. On a
// full disk the bag keeps, closed and indexed, every message written before
// the disk filled; a bag that rosbag could not close is removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rosbag/bag.h>

#include <radar_common/file_output.h>

#include "bag_writer.h"

namespace radar_driver
{

class BagOutput
{
public:
  enum class Result
  {
    Complete,  // every message went in
    Partial,   // writing stopped at a failure; the messages before it are in the bag
    Lost       // nothing is left under the bag's name
  };

  ~BagOutput();

  // Creates the bag. False with "cannot write PATH: REASON" otherwise.
  bool open(const std::string& path, size_t queueBytes, std::string& error);
  BagWriter* writer() { return writer_.get(); }

  // Writes what is queued, closes the bag and gives it its name. `error`
  // gets "cannot write PATH: REASON" unless the result is Complete.
  Result finish(std::string& error);

  // Messages in the bag and its size in bytes (after finish()).
  uint64_t messages() const { return messages_; }
  uint64_t bytes() const { return bytes_; }

private:
  std::string path_;
  radar_common::AtomicFile file_;
  std::unique_ptr<rosbag::Bag> bag_;
  std::unique_ptr<BagWriter> writer_;
  uint64_t messages_ = 0, bytes_ = 0;
};

}  // namespace radar_driver
