// Where the driver's messages go: ROS publishers in the node, anything else
// (the converter, a fuzzer, a benchmark) without a master.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

#include <boost/shared_ptr.hpp>

#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/FloatVecType.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/OccupiedGrid.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RawFrame.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>
#include <radar_msgs/TrackingObj.h>

namespace radar_driver
{

template <typename... Ms>
struct MessageKinds
{
};

// Every message kind the driver publishes. A new kind takes one row here and
// its topic in driverTopic (driver_topics.h); every sink then handles it.
using DriverMessages = MessageKinds<radar_msgs::RadarTarget,
                                    radar_msgs::TrackingObj,
                                    radar_msgs::OdArray,
                                    radar_msgs::SystemInfo,
                                    radar_msgs::SystemStateWoPtp,
                                    radar_msgs::SystemStateNew,
                                    radar_msgs::FloatVecType,
                                    radar_msgs::RdInfo,
                                    radar_msgs::OccupiedGrid,
                                    radar_msgs::ProcessStatus,
                                    radar_msgs::AlarmStatus,
                                    radar_msgs::InstallInfo,
                                    radar_msgs::RfStatus,
                                    radar_msgs::RawFrame>;

// The position of kind M in the list, from 0.
template <typename M, typename Kinds>
struct KindIndex;

template <typename M, typename... Rest>
struct KindIndex<M, MessageKinds<M, Rest...>> : std::integral_constant<std::size_t, 0>
{
};

template <typename M, typename First, typename... Rest>
struct KindIndex<M, MessageKinds<First, Rest...>>
  : std::integral_constant<std::size_t, 1 + KindIndex<M, MessageKinds<Rest...>>::value>
{
};

template <typename M>
constexpr std::size_t kindIndex = KindIndex<M, DriverMessages>::value;

template <typename... Ms>
constexpr std::size_t kindCount(MessageKinds<Ms...>)
{
  return sizeof...(Ms);
}

constexpr std::size_t kDriverMessageKinds = kindCount(DriverMessages());

// Calls f(static_cast<M*>(nullptr)) for every kind M, in order.
template <typename F, typename... Ms>
void forEachKind(MessageKinds<Ms...>, F&& f)
{
  (f(static_cast<Ms*>(nullptr)), ...);
}

// std::tuple<Each<M>...> over the driver's message kinds.
template <template <typename> class Each, typename Kinds = DriverMessages>
struct PerKind;

template <template <typename> class Each, typename... Ms>
struct PerKind<Each, MessageKinds<Ms...>>
{
  using type = std::tuple<Each<Ms>...>;
};

// Takes messages of one kind. Each is handed over for good: the caller never
// changes it again, so the sink may keep it.
template <typename M>
class MessageSlot
{
public:
  virtual ~MessageSlot() = default;
  virtual void publishShared(const boost::shared_ptr<const M>& msg) = 0;
};

template <typename Kinds>
class SlotsOf;

template <typename... Ms>
class SlotsOf<MessageKinds<Ms...>> : public MessageSlot<Ms>...
{
public:
  using MessageSlot<Ms>::publishShared...;
};

class MessageSink : public SlotsOf<DriverMessages>
{
};

namespace detail
{
template <typename Derived, typename... Ms>
class Forwarding;

template <typename Derived>
class Forwarding<Derived> : public MessageSink
{
};

template <typename Derived, typename M, typename... Rest>
class Forwarding<Derived, M, Rest...> : public Forwarding<Derived, Rest...>
{
public:
  using Forwarding<Derived, Rest...>::publishShared;
  void publishShared(const boost::shared_ptr<const M>& msg) override { static_cast<Derived*>(this)->take(msg); }
};

template <typename Derived, typename Kinds>
struct ForwardingFor;

template <typename Derived, typename... Ms>
struct ForwardingFor<Derived, MessageKinds<Ms...>>
{
  using type = Forwarding<Derived, Ms...>;
};
}  // namespace detail

// A sink that handles every kind alike: `Derived` has a member template
// `take(const boost::shared_ptr<const M>&)`.
template <typename Derived>
using UniformSink = typename detail::ForwardingFor<Derived, DriverMessages>::type;

}  // namespace radar_driver
