/*
 * Writes and reads a text ledger with one line per frame: frame ID, whole flag, radar seconds and
 * nanoseconds, time-sync flag, point count, and the point record bytes as lowercase hex, or "-"
 * when there are none. readLedger parses the lines writeLedgerEntry produces.
 */
#include "radar_sim/frame_ledger.h"

#include <sstream>
#include <utility>
#include <string>

namespace radar_sim
{
namespace
{

// Accepts only lowercase hex, as written below; any other character gives -1, which rejects the
// line.
int hexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void writeLedgerEntry(std::ostream& out, const LedgerEntry& e)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(e.pointRecords.size() * 2);
  for (uint8_t b : e.pointRecords)
  {
    // High nibble first: byte 0x3c becomes "3c".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  out << e.frameId << ' ' << (e.whole ? 1 : 0) << ' ' << e.radarTimeS << ' ' << e.radarTimeNs << ' '
      << (e.timeSync ? 1 : 0) << ' ' << e.pointCount << ' ' << (hex.empty() ? "-" : hex) << '\n';
}

// Returns false at the first malformed line, keeping the entries already appended; empty input
// gives true with nothing added.
bool readLedger(std::istream& in, std::vector<LedgerEntry>& entries)
{
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    LedgerEntry e;
    int whole = 0, sync = 0;
    std::string hex;
    if (!(fields >> e.frameId >> whole >> e.radarTimeS >> e.radarTimeNs >> sync >> e.pointCount >> hex)) return false;
    e.whole = whole != 0;
    e.timeSync = sync != 0;
    if (hex != "-")
    {
      if (hex.size() % 2 != 0) return false;
      for (size_t i = 0; i < hex.size(); i += 2)
      {
        const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        e.pointRecords.push_back(static_cast<uint8_t>(hi << 4 | lo));
      }
    }
    entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace radar_sim
