// The datagram fuzz target keeps one node for every input: each input must
// meet a node in exactly the state of a fresh one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "radar_driver/fuzz/datagram_seeds.h"
#include "radar_driver/fuzz/decoder_input.h"
#include "radar_driver/fuzz/serializing_sink.h"

using namespace radar_driver;
using Sent = fuzz::SerializingSink::Sent;

namespace
{
std::vector<Sent> throughFreshNode(const std::vector<uint8_t>& input)
{
  std::vector<Sent> log;
  fuzz::SerializingSink sink;
  sink.log = &log;
  std::unique_ptr<FrameDecoder> node(new FrameDecoder(fuzz::parametersFor(input[0]), sink));
  radar_msgs::udp_packet packet;
  fuzz::feedDatagrams(*node, packet, input.data(), input.size());
  return log;
}
}  // namespace

TEST(NodeReuse, ReusedNodeGivesWhatAFreshNodeGivesOnEverySeed)
{
  const std::vector<fuzz::NamedInput> seeds = fuzz::datagramSeeds();
  ASSERT_GT(seeds.size(), 10u);
  std::vector<std::vector<Sent>> fresh;
  for (const fuzz::NamedInput& seed : seeds) fresh.push_back(throughFreshNode(seed.bytes));

  // Forwards and then backwards, so that every seed follows two different
  // predecessors (and itself once, at the turn).
  std::vector<size_t> order;
  for (size_t i = 0; i < seeds.size(); ++i) order.push_back(i);
  for (size_t i = seeds.size(); i-- > 0;) order.push_back(i);

  std::unique_ptr<fuzz::ReusableDecoder> reused(new fuzz::ReusableDecoder);
  size_t published = 0;
  for (const size_t i : order)
  {
    std::vector<Sent> log;
    fuzz::SerializingSink sink;
    sink.log = &log;
    reused->run(seeds[i].bytes.data(), seeds[i].bytes.size(), sink);
    EXPECT_TRUE(log == fresh[i]) << seeds[i].name << ": " << log.size() << " messages from the reused node, "
                                 << fresh[i].size() << " from a fresh one";
    published += log.size();
  }
  EXPECT_GT(published, 0u);
}

// The comparison above can fail: a node that simply carries on from the
// previous input publishes something else for some seed.
TEST(NodeReuse, ANodeThatCarriesOnDiffersFromAFreshNode)
{
  const std::vector<fuzz::NamedInput> seeds = fuzz::datagramSeeds();
  std::vector<Sent> log;
  fuzz::SerializingSink sink;
  sink.log = &log;
  std::unique_ptr<FrameDecoder> node(new FrameDecoder(fuzz::parametersFor(seeds[0].bytes[0]), sink));
  radar_msgs::udp_packet packet;
  size_t differing = 0;
  for (const fuzz::NamedInput& seed : seeds)
  {
    log.clear();
    fuzz::feedDatagrams(*node, packet, seed.bytes.data(), seed.bytes.size());
    if (!(log == throughFreshNode(seed.bytes))) ++differing;
  }
  EXPECT_GT(differing, 0u);
}
