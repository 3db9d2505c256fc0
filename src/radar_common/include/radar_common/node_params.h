// Parameter reading shared by the radar nodes.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <ros/node_handle.h>

namespace radar_common
{
namespace detail
{
// One line for a parameter that is set but cannot be used.
inline void reportUnusable(ros::NodeHandle& nh, const std::string& name, const char* wanted,
                           const std::string& instead)
{
  std::cout << "parameter " << nh.resolveName(name) << " is not " << wanted << "; " << instead << std::endl;
}

// Conversions from what the parameter server holds; false leaves `out` as it was.
// An integer is a number. A real is an integer only when it has no fraction
// and fits (10.0 is 10; 2.5 is refused rather than rounded). NaN is refused,
// infinities are taken; a real beyond the float range becomes a float infinity.
inline const char* wanted(const int*) { return "an integer"; }
inline bool convert(XmlRpc::XmlRpcValue& raw, int& out)
{
  if (raw.getType() == XmlRpc::XmlRpcValue::TypeInt)
  {
    out = static_cast<int>(raw);
    return true;
  }
  if (raw.getType() != XmlRpc::XmlRpcValue::TypeDouble) return false;
  const double d = static_cast<double>(raw);
  if (!(d >= INT_MIN && d <= INT_MAX) || d != std::floor(d)) return false;
  out = static_cast<int>(d);
  return true;
}

inline const char* wanted(const double*) { return "a number"; }
inline bool convert(XmlRpc::XmlRpcValue& raw, double& out)
{
  double d;
  if (raw.getType() == XmlRpc::XmlRpcValue::TypeInt)
    d = static_cast<int>(raw);
  else if (raw.getType() == XmlRpc::XmlRpcValue::TypeDouble)
    d = static_cast<double>(raw);
  else
    return false;
  if (std::isnan(d)) return false;
  out = d;
  return true;
}

inline const char* wanted(const float*) { return "a number"; }
inline bool convert(XmlRpc::XmlRpcValue& raw, float& out)
{
  double d = 0.0;
  if (!convert(raw, d)) return false;
  if (d > FLT_MAX)
    out = std::numeric_limits<float>::infinity();
  else if (d < -FLT_MAX)
    out = -std::numeric_limits<float>::infinity();
  else
    out = static_cast<float>(d);
  return true;
}

inline const char* wanted(const std::vector<int>*) { return "a list of integers"; }
inline const char* wanted(const std::vector<float>*) { return "a list of numbers"; }
inline const char* wanted(const std::vector<double>*) { return "a list of numbers"; }
template <typename T>
bool convert(XmlRpc::XmlRpcValue& raw, std::vector<T>& out)
{
  if (raw.getType() != XmlRpc::XmlRpcValue::TypeArray) return false;
  std::vector<T> items(static_cast<std::size_t>(raw.size()));
  for (int i = 0; i < raw.size(); ++i)
    if (!convert(raw[i], items[static_cast<std::size_t>(i)])) return false;
  out.swap(items);
  return true;
}

template <typename T>
std::string text(const T& value)
{
  std::ostringstream s;
  s << value;
  return s.str();
}

template <typename T>
std::string text(const std::vector<T>& values)
{
  std::string s = "[";
  for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + text(values[i]);
  return s + "]";
}

// True when the parameter is set and usable (then `value` holds it); a
// parameter that is set but unusable is reported with `instead` and leaves
// `value` untouched.
template <typename T>
bool read(ros::NodeHandle& nh, const std::string& name, T& value, const std::string& instead)
{
  XmlRpc::XmlRpcValue raw;
  if (!nh.getParam(name, raw)) return false;
  if (convert(raw, value)) return true;
  reportUnusable(nh, name, wanted(static_cast<const T*>(nullptr)), instead);
  return false;
}
}  // namespace detail

// A text parameter; a number given where text is expected (radar_num 3 or
// localPort 9504 written without quotes in a launch file or as _radar_num:=3)
// is taken as its decimal text. Anything else leaves the fallback, with a line
// saying so.
inline void textParam(ros::NodeHandle& nh, const std::string& name, std::string& value, const std::string& fallback)
{
  XmlRpc::XmlRpcValue raw;
  value = fallback;
  if (!nh.getParam(name, raw)) return;
  switch (raw.getType())
  {
    case XmlRpc::XmlRpcValue::TypeString: value = static_cast<std::string>(raw); break;
    case XmlRpc::XmlRpcValue::TypeInt: value = std::to_string(static_cast<int>(raw)); break;
    default: detail::reportUnusable(nh, name, "text", "using \"" + fallback + "\"");
  }
}

// A number (int, float or double) or a list of numbers (std::vector of
// those). Absent, `value` becomes the fallback; set with a type that does not
// fit (text, true/false, a list for a number, a number for a list, 2.5 for an
// integer), it becomes the fallback too, with a line naming the parameter,
// the type wanted and the fallback. An integer is taken for a real. Returns
// true when the parameter's own value was taken.
template <typename T>
bool numberParam(ros::NodeHandle& nh, const std::string& name, T& value, const T& fallback)
{
  T taken{};
  if (detail::read(nh, name, taken, "using " + detail::text(fallback)))
  {
    value = taken;
    return true;
  }
  value = fallback;
  return false;
}

// The same for a parameter without a default: absent or unusable, `value`
// keeps what it holds and the result is false, as for NodeHandle::getParam;
// an unusable value is reported as treated as not set.
template <typename T>
bool numberParam(ros::NodeHandle& nh, const std::string& name, T& value)
{
  return detail::read(nh, name, value, "treated as not set");
}

}  // namespace radar_common
