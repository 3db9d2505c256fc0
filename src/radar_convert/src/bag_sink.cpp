/*
 * Fixes each driver message kind's topic once, from driverTopic and the parameters, under the
 * normalised namespace; take() finds it by kind index, and write() builds each topic's connection
 * header on first use.
 */
#include "bag_sink.h"

namespace radar_driver
{

BagSink::BagSink(BagWriter* bag, const DriverParameters& params, const std::string& topicNamespace)
  : bag_(bag), namespace_(topicNamespace)
{
  while (!namespace_.empty() && namespace_.back() == '/') namespace_.pop_back();
  // Trailing slashes go and a leading one is added, so "fuzz/radars/" becomes "/fuzz/radars" and a
  // topic T ends as "/fuzz/radars/T"; an empty namespace gives "/T".
  if (!namespace_.empty() && namespace_[0] != '/') namespace_ = "/" + namespace_;
  forEachKind(DriverMessages(), [&](auto* kind) {
    using M = std::remove_pointer_t<decltype(kind)>;
    DriverTopic& t = topics_[kindIndex<M>];
    t = driverTopic<M>(params);
    if (!t.name.empty()) t.name = inNamespace(t.name);
  });
}

std::string BagSink::inNamespace(const std::string& topic) const { return namespace_ + "/" + topic; }

boost::shared_ptr<ros::M_string> BagSink::connectionHeader(const std::string& type, const std::string& md5,
                                                         const std::string& definition, bool latched)
{
  boost::shared_ptr<ros::M_string> h(new ros::M_string);
  (*h)["callerid"] = "/radar_convert";
  (*h)["type"] = type;
  (*h)["md5sum"] = md5;
  (*h)["message_definition"] = definition;
  (*h)["latching"] = latched ? "1" : "0";
  return h;
}

}  // namespace radar_driver
