// Command lines of the suite's programs that are not ROS nodes: options with
// a value ("--name value" or "--name=value"), flags and plain arguments, and
// the number formats their values use.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace radar_common
{

// A whole decimal number within [lo, hi].
inline bool parseReal(const std::string& text, double lo, double hi, double& out)
{
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  out = v;
  return true;
}

inline bool parseInteger(const std::string& text, long long lo, long long hi, long long& out)
{
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// No sign allowed: strtoull would wrap "-1" around.
inline bool parseUnsigned(const std::string& text, uint64_t hi, uint64_t& out)
{
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > hi) return false;
  out = v;
  return true;
}

// Takes the value of one option; false when the value is not acceptable.
using OptionSetter = std::function<bool(const std::string& value)>;
// Takes an argument that is no option with a value (a flag, a file name):
// true when taken; false when it is unknown, or with `error` set when it is
// known but wrong.
using OtherArgument = std::function<bool(const std::string& arg, std::string& error)>;

// Walks `args` in order. False, with `error` set, at the first argument that
// is unknown, lacks its value or has a bad one. The names of the options
// with a value that were given are added to `given`.
inline bool parseCommandLine(const std::vector<std::string>& args, const std::map<std::string, OptionSetter>& withValue,
                             const OtherArgument& other, std::string& error, std::set<std::string>* given = nullptr)
{
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& arg = args[i];
    std::string name = arg, value;
    bool inlineValue = false;
    const size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos)
    {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const auto it = withValue.find(name);
    if (it == withValue.end())
    {
      if (other(arg, error)) continue;
      if (error.empty()) error = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    if (!inlineValue)
    {
      if (i + 1 >= args.size())
      {
        error = "option " + name + " needs a value (see --help)";
        return false;
      }
      value = args[++i];
    }
    if (!it->second(value))
    {
      error = "bad value '" + value + "' for " + name + " (see --help)";
      return false;
    }
    if (given) given->insert(name);
  }
  return true;
}

}  // namespace radar_common
