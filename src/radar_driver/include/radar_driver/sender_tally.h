// Datagrams from senders other than the driver's radar: a count per address
// for the health status, and the addresses not seen before, each to be named
// once on the console. The receive thread counts; another thread reads.
// Bounded: past kMaxSenders addresses, datagrams count only in the total.
// No ROS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "radar_driver/sender_address.h"

namespace radar_driver
{

class SenderTally
{
public:
  static constexpr size_t kMaxSenders = 256;

  void count(const SenderAddress& sender, uint64_t datagrams = 1);

  uint64_t total() const;
  // The `n` senders with the most datagrams, most first, as "address (count)"
  // joined by ", "; "none" when there is none.
  std::string top(size_t n) const;
  // The senders counted since the last call that were never named before;
  // at most `n` of them, with the number left out in `more`.
  std::vector<std::string> takeNew(size_t n, size_t& more);

private:
  mutable std::mutex mutex_;
  uint64_t total_ = 0;
  std::map<SenderAddress, uint64_t> counts_;
  std::vector<SenderAddress> unnamed_;
  size_t unnamedLeftOut_ = 0;
};

}  // namespace radar_driver
