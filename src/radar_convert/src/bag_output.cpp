#include "bag_output.h"

#include <sys/stat.h>
#include <unistd.h>

namespace radar_driver
{

BagOutput::~BagOutput()
{
  std::string error;
  if (bag_) finish(error);
}

bool BagOutput::open(const std::string& path, size_t queueBytes, std::string& error)
{
  path_ = path;
  if (!file_.open(path))
  {
    error = file_.error();
    return false;
  }
  try
  {
    bag_.reset(new rosbag::Bag(file_.tempPath(), rosbag::bagmode::Write));
  }
  catch (const rosbag::BagException& e)
  {
    error = "cannot write " + path + ": " + e.what();
    file_.discard();
    return false;
  }
  writer_.reset(new BagWriter(*bag_, queueBytes, &file_));
  return true;
}

BagOutput::Result BagOutput::finish(std::string& error)
{
  if (!bag_)
  {
    error = "cannot write " + path_ + ": it was never opened";
    return Result::Lost;
  }
  std::string reason;
  const bool allWritten = writer_->finish(reason);
  const bool broken = writer_->broken();
  messages_ = writer_->written();
  writer_.reset();
  bool closed = false;
  if (broken)
  {
    // A write failed part way: the file is given up. Emptied first, so that
    // closing (rosbag writes its index on close) finds room.
    if (::truncate(file_.tempPath().c_str(), 0) != 0) reason += "; the file could not be emptied";
  }
  try
  {
    bag_->close();
    closed = !broken;
  }
  catch (const rosbag::BagException& e)
  {
    if (reason.empty()) reason = e.what();
    // rosbag's destructor would try to close again and throw; the object is
    // left to the end of the process.
    bag_.release();
  }
  bag_.reset();
  if (!closed)
  {
    file_.discard();
    messages_ = 0;
    error = "cannot write " + path_ + ": " + reason;
    return Result::Lost;
  }
  if (!file_.commit())
  {
    messages_ = 0;
    error = file_.error();
    return Result::Lost;
  }
  struct stat st{};
  if (::stat(path_.c_str(), &st) == 0) bytes_ = static_cast<uint64_t>(st.st_size);
  if (allWritten) return Result::Complete;
  error = "cannot write " + path_ + ": " + reason;
  return Result::Partial;
}

}  // namespace radar_driver
