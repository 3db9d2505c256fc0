#include "radar_sim/packet_faults.h"

#include <utility>

namespace radar_sim
{

void applyFaults(std::vector<radar_driver::Datagram>& packets, const FaultRates& rates, std::mt19937& rng,
                 FaultCounts& counts)
{
  if (rates.loss <= 0 && rates.reorder <= 0 && rates.duplicate <= 0) return;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::vector<size_t> order;
  order.reserve(packets.size() * 2);
  for (size_t i = 0; i < packets.size(); ++i)
  {
    if (chance(rng) < rates.loss)
    {
      ++counts.dropped;
      continue;
    }
    order.push_back(i);
    if (chance(rng) < rates.duplicate)
    {
      order.push_back(i);
      ++counts.duplicated;
    }
  }
  for (size_t j = 0; j + 1 < order.size(); ++j)
  {
    if (chance(rng) < rates.reorder)
    {
      std::swap(order[j], order[j + 1]);
      ++counts.reordered;
      ++j;
    }
  }
  packets = radar_driver::reorderPackets(packets, order);
}

}  // namespace radar_sim
