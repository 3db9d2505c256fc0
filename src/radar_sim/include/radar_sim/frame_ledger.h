// What the simulated radar sent, one text line per frame, so that a checker
// can tell which frames a receiver must have decoded and what they held:
//
//   frame ID, sent whole (1/0), radar time seconds, nanoseconds, time
//   synchronised (1/0), point count, point records as hex
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace radar_sim
{

struct LedgerEntry
{
  uint32_t frameId = 0;
  bool whole = false;  // every datagram went out intact, in order, unbroken
  uint32_t radarTimeS = 0, radarTimeNs = 0;
  bool timeSync = false;
  uint32_t pointCount = 0;
  std::vector<uint8_t> pointRecords;  // the point section's payload as sent
};

void writeLedgerEntry(std::ostream& out, const LedgerEntry& entry);

// Reads lines written by writeLedgerEntry; false at the first malformed one.
bool readLedger(std::istream& in, std::vector<LedgerEntry>& entries);

}  // namespace radar_sim
