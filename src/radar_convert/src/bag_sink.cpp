#include "bag_sink.h"

namespace radar_driver
{

BagSink::BagSink(BagWriter* bag, const DriverParameters& params, const std::string& topicNamespace)
  : bag_(bag), namespace_(topicNamespace)
{
  while (!namespace_.empty() && namespace_.back() == '/') namespace_.pop_back();
  if (!namespace_.empty() && namespace_[0] != '/') namespace_ = "/" + namespace_;
  topics_ = driverTopics(params);
  for (std::string* t : {&topics_.points, &topics_.track, &topics_.objects, &topics_.systemInfo, &topics_.systemState,
                         &topics_.systemStateNew, &topics_.heatMap, &topics_.rdInfo, &topics_.grid,
                         &topics_.processStatus, &topics_.alarmStatus, &topics_.installInfo, &topics_.rfStatus,
                         &topics_.raw})
    if (!t->empty()) *t = inNamespace(*t);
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

void BagSink::publish(const radar_msgs::RadarTarget& msg)
{
  write(topics_.points, msg, true);
  if (onPoints) onPoints(msg);
}

}  // namespace radar_driver
