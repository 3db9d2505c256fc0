/*
 * Reads host-wide IP reassembly failure and timeout counts from two texts in the layouts of
 * Linux's snmp table and snmp6 list, and sums the IPv4 and IPv6 figures. A total below zero counts
 * as not yet known. The first value found replaces it, and later values add to it. A file that
 * cannot be read gives an empty text, which leaves the totals as they were.
 */
#include "radar_driver/kernel_reassembly.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace radar_driver
{
namespace
{

void add(int64_t& total, int64_t value) { total = total < 0 ? value : total + value; }

std::vector<std::string> words(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool toCount(const std::string& text, int64_t& value)
{
  // Only plain digits are accepted, with no sign. At most 18 digits keeps the value below 10^18,
  // so stoll cannot overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  value = std::stoll(text);
  return true;
}

std::string readFile(const char* path)
{
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

KernelReassembly parseKernelReassembly(const std::string& snmp, const std::string& snmp6)
{
  KernelReassembly k;
  // "Ip:" lines come in pairs: the names, then the values.
  std::istringstream lines(snmp);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);)
  {
    // The first "Ip:" line names the columns, and the next "Ip:" line holds their values in the
    // same order.
    if (line.compare(0, 3, "Ip:") != 0) continue;
    if (names.empty())
    {
      names = words(line);
      continue;
    }
    const std::vector<std::string> values = words(line);
    // Index 0 is the "Ip:" label itself. Columns pair up by position, and the shorter of the two
    // lines sets the limit.
    for (size_t i = 1; i < names.size() && i < values.size(); ++i)
    {
      int64_t v = 0;
      if (!toCount(values[i], v)) continue;
      if (names[i] == "ReasmFails") add(k.fails, v);
      if (names[i] == "ReasmTimeout") add(k.timeouts, v);
    }
    // Only the first values line is used.
    break;
  }
  std::istringstream lines6(snmp6);
  for (std::string line; std::getline(lines6, line);)
  {
    const std::vector<std::string> pair = words(line);
    int64_t v = 0;
    // Each snmp6 line is a name and a value. Lines of any other shape, or with a value that is not
    // a count, are skipped.
    if (pair.size() != 2 || !toCount(pair[1], v)) continue;
    if (pair[0] == "Ip6ReasmFails") add(k.fails, v);
    if (pair[0] == "Ip6ReasmTimeout") add(k.timeouts, v);
  }
  return k;
}

KernelReassembly readKernelReassembly(const char* snmpPath, const char* snmp6Path)
{
  return parseKernelReassembly(readFile(snmpPath), readFile(snmp6Path));
}

}  // namespace radar_driver
