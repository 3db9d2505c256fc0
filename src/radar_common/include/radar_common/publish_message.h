// Publishing a node's message the way its mode wants: shared in a nodelet,
// serialized in a program.
#pragma once

#include <boost/make_shared.hpp>
#include <ros/publisher.h>

#include <type_traits>
#include <utility>

namespace radar_common
{

// With `shared` (a nodelet), publishes a shared pointer to a copy of `msg`,
// or to `msg` itself when it is moved in, which subscribers in the same
// process take without serialization and nobody changes afterwards. Without,
// serializes `msg` as it stands.
template <typename M>
void publishMessage(const ros::Publisher& pub, M&& msg, bool shared)
{
  using Message = typename std::decay<M>::type;
  if (shared)
    pub.publish(boost::make_shared<const Message>(std::forward<M>(msg)));
  else
    pub.publish(msg);
}

}  // namespace radar_common
