// The kernel's own IP reassembly failures and timeouts: counts for the whole
// host (its network namespace), every interface and every socket together,
// from /proc/net/snmp ("Ip:" ReasmFails, ReasmTimeout) and /proc/net/snmp6
// (Ip6ReasmFails, Ip6ReasmTimeout), IPv4 and IPv6 added up.
#pragma once

#include <cstdint>
#include <string>

namespace radar_driver
{

struct KernelReassembly
{
  int64_t fails = -1;     // -1: not known
  int64_t timeouts = -1;
};

// From the texts of the two files; a file that is empty or lacks the
// counters adds nothing, and with neither the counts stay unknown.
KernelReassembly parseKernelReassembly(const std::string& snmp, const std::string& snmp6);

// Reads the files.
KernelReassembly readKernelReassembly(const char* snmpPath = "/proc/net/snmp",
                                      const char* snmp6Path = "/proc/net/snmp6");

}  // namespace radar_driver
