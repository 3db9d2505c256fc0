/*
 * Reassembles fragmented IPv4 and IPv6 packets. add parses a packet, expires old partial datagrams
 * and merges the fragment into the Partial that index_ finds by addresses, identification, version
 * and protocol. order_ keeps partials in creation order, so its front is the oldest for both
 * timeout and eviction. When merge finds a datagram whole, assemble writes it with a rewritten
 * header into packet_. Any result but Held removes the partial. Limits on partials, fragments,
 * bytes and age bound memory, and counts_ tallies outcomes.
 */
#include "radar_driver/ip_reassembler.h"

#include <cstring>

#include "radar_driver/byte_order.h"
#include "radar_driver/ip_checksum.h"

namespace radar_driver
{
namespace
{

constexpr uint8_t kHopByHop = 0, kRouting = 43, kFragment = 44, kDestinationOptions = 60;
constexpr size_t kIpv4Header = 20, kIpv6Header = 40, kFragmentHeader = 8;
constexpr uint32_t kMaxIpLength = 65535;

bool olderThan(int64_t firstNs, int64_t nowNs, int64_t timeoutNs)
{
  return nowNs > firstNs && static_cast<uint64_t>(nowNs) - static_cast<uint64_t>(firstNs) > static_cast<uint64_t>(timeoutNs);
}

}  // namespace

size_t IpReassembler::KeyHash::operator()(const Key& key) const
{
  // 64-bit FNV-1a over the address bytes, the identification low byte first, the version and the
  // protocol.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
  for (uint8_t b : key.addresses) mix(b);
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(key.id >> shift));
  mix(key.version);
  mix(key.protocol);
  return static_cast<size_t>(h);
}

size_t IpReassembler::Partial::bytes() const
{
  // Uses capacities, so the estimate follows memory the vectors reserve.
  return sizeof(Partial) + header.capacity() + data.capacity() + pieces.capacity() * sizeof(Piece);
}

IpReassembler::IpReassembler(const ReassemblyLimits& limits) : limits_(limits) {}

IpReassembler::Result IpReassembler::parse(const uint8_t* p, size_t n, Fragment& f) const
{
  if (n < 1) return Result::NotFragment;
  if (p[0] >> 4 == 4)
  {
    if (n < kIpv4Header) return Result::NotFragment;
    const uint16_t field = loadU16BE(p + 6);
    f.more = (field & 0x2000) != 0;
    // The 13-bit offset counts 8-byte units: field 0x2005 means more fragments at offset 40.
    f.offset = static_cast<uint32_t>(field & 0x1FFF) * 8;
    if (!f.more && f.offset == 0) return Result::NotFragment;
    const size_t headerLength = static_cast<size_t>(p[0] & 0x0F) * 4;
    const size_t total = loadU16BE(p + 2);
    if (headerLength < kIpv4Header || total < headerLength) return Result::Dropped;
    if (n < total) return Result::Truncated;
    f.key.version = 4;
    f.key.protocol = p[9];
    f.key.id = loadU16BE(p + 4);
    std::memcpy(f.key.addresses.data(), p + 12, 4);
    // Source at bytes 0 to 3 and destination at 16 to 19 match where IPv6 addresses start, so both
    // versions share one key layout.
    std::memcpy(f.key.addresses.data() + 16, p + 16, 4);
    f.header = p;
    f.headerLength = headerLength;
    f.data = p + headerLength;
    f.length = total - headerLength;
  }
  else if (p[0] >> 4 == 6)
  {
    if (n < kIpv6Header) return Result::NotFragment;
    const size_t end = kIpv6Header + loadU16BE(p + 4);
    uint8_t next = p[6];
    // nextAt follows the byte naming the next header, starting at the fixed header's field at 6,
    // and ends at the one naming the fragment header.
    size_t nextAt = 6, pos = kIpv6Header;
    while (next == kHopByHop || next == kRouting || next == kDestinationOptions)
    {
      if (n < pos + 2) return Result::NotFragment;
      next = p[pos];
      nextAt = pos;
      pos += (static_cast<size_t>(p[pos + 1]) + 1) * 8;
    }
    if (next != kFragment) return Result::NotFragment;
    if (end == kIpv6Header || end < pos + kFragmentHeader) return Result::Dropped;  // a jumbogram cannot be a fragment
    if (n < end) return Result::Truncated;
    const uint16_t field = loadU16BE(p + pos + 2);
    f.key.version = 6;
    f.key.id = loadU32BE(p + pos + 4);
    std::memcpy(f.key.addresses.data(), p + 8, 32);
    f.header = p;
    // The kept header stops before the fragment header, so reassembly leaves it out.
    f.headerLength = pos;
    f.nextHeaderAt = nextAt;
    f.nextHeader = p[pos];
    // The offset sits in the top 13 bits already scaled by 8; the more flag is bit 0.
    f.offset = field & 0xFFF8;
    f.more = (field & 1) != 0;
    f.data = p + pos + kFragmentHeader;
    f.length = end - pos - kFragmentHeader;
  }
  else
  {
    return Result::NotFragment;
  }
  // Every fragment but the last carries a multiple of 8 bytes.
  if (f.length == 0 || (f.more && f.length % 8 != 0) || f.offset + f.length > kMaxIpLength) return Result::Dropped;
  return Result::Held;
}

IpReassembler::Result IpReassembler::add(const uint8_t* packet, size_t length, int64_t nowNs)
{
  Fragment f;
  const Result parsed = parse(packet, length, f);
  // Non-fragments are not counted; truncated ones count as fragments but not as malformed.
  if (parsed == Result::NotFragment) return parsed;
  ++counts_.fragments;
  if (parsed == Result::Dropped) ++counts_.malformed;
  if (parsed != Result::Held) return parsed;
  // Expiring first keeps a stale partial with the same key from taking this fragment.
  expire(nowNs);

  // An IPv6 fragment header on a whole datagram: no partial datagram of its
  // own, and none that it could belong to.
  if (f.offset == 0 && !f.more)
  {
    Partial whole;
    whole.key = f.key;
    const Result merged = merge(whole, f);
    if (merged == Result::Complete) assemble(whole);
    return merged;
  }

  auto found = index_.find(f.key);
  if (found == index_.end())
  {
    // At the limit the oldest partial is evicted; with maxPartials 0 nothing is held and the
    // fragment is dropped.
    if (order_.size() >= limits_.maxPartials && !order_.empty())
    {
      drop(order_.begin());
      ++counts_.evicted;
    }
    if (order_.size() >= limits_.maxPartials)
    {
      ++counts_.evicted;
      return Result::Dropped;
    }
    order_.emplace_back();
    order_.back().key = f.key;
    order_.back().firstNs = nowNs;
    found = index_.emplace(f.key, std::prev(order_.end())).first;
  }
  const Order::iterator partial = found->second;
  const Result merged = merge(*partial, f);
  if (merged == Result::Complete) assemble(*partial);
  // Complete and Dropped both end the partial; a completed datagram is already in packet_.
  if (merged != Result::Held)
  {
    drop(partial);
    return merged;
  }
  account(*partial);
  bool kept = true;
  while (heldBytes_ > limits_.maxBytes && !order_.empty())
  {
    // Once false, kept short-circuits, so an evicted partial's iterator is never compared.
    kept = kept && order_.begin() != partial;
    drop(order_.begin());
    ++counts_.evicted;
  }
  // If eviction reached this fragment's own partial, the fragment is reported dropped.
  return kept ? Result::Held : Result::Dropped;
}

IpReassembler::Result IpReassembler::merge(Partial& p, const Fragment& f)
{
  const uint32_t end = f.offset + static_cast<uint32_t>(f.length);
  for (const Piece& piece : p.pieces)
  {
    // An exact repeat keeps the partial and is not stored twice.
    if (piece.offset == f.offset && piece.end == end)
    {
      ++counts_.duplicates;
      return Result::Held;
    }
    // Overlapping, or reaching past the end the last fragment set.
    if ((f.offset < piece.end && piece.offset < end) || (!f.more && piece.end > end))
    {
      ++counts_.overlaps;
      return Result::Dropped;
    }
  }
  // Once the last fragment fixes the end, a middle fragment may not pass it and another last
  // fragment must end at the same place.
  if (p.lastSeen && (f.more ? end > p.end : end != p.end))
  {
    ++counts_.overlaps;
    return Result::Dropped;
  }
  if (p.pieces.size() >= limits_.maxFragments)
  {
    ++counts_.evicted;
    return Result::Dropped;
  }
  if (!f.more)
  {
    p.lastSeen = true;
    p.end = end;
  }
  if (f.offset == 0)
  {
    p.header.assign(f.header, f.header + f.headerLength);
    p.nextHeaderAt = f.nextHeaderAt;
    p.nextHeader = f.nextHeader;
  }
  // at records where the piece starts in data, which holds pieces in arrival order.
  p.pieces.push_back(Piece{f.offset, end, p.data.size()});
  p.data.insert(p.data.end(), f.data, f.data + f.length);
  p.received += static_cast<uint32_t>(f.length);
  if (!p.lastSeen || p.received != p.end) return Result::Held;
  // Whole: the pieces do not overlap and add up to the end, so offset 0 and its header came.
  const size_t lengthField = p.key.version == 4 ? p.header.size() + p.end : p.header.size() - kIpv6Header + p.end;
  if (lengthField > kMaxIpLength)
  {
    ++counts_.malformed;
    return Result::Dropped;
  }
  ++counts_.reassembled;
  return Result::Complete;
}

void IpReassembler::assemble(const Partial& p)
{
  const size_t h = p.header.size();
  packet_.resize(h + p.end);
  uint8_t* out = packet_.data();
  std::memcpy(out, p.header.data(), h);
  for (const Piece& piece : p.pieces) std::memcpy(out + h + piece.offset, p.data.data() + piece.at, piece.end - piece.offset);
  if (p.key.version == 4)
  {
    storeU16BE(out + 2, static_cast<uint16_t>(h + p.end));
    out[6] &= 0xC0;  // no more fragments, offset 0; the reserved and don't-fragment bits stay
    out[7] = 0;
    // The checksum field is zeroed before the header checksum is recomputed over all h bytes.
    out[10] = out[11] = 0;
    storeU16BE(out + 10, checksumFinish(checksumAdd(0, out, h)));
  }
  else
  {
    // Points the preceding header at what followed the fragment header, splicing it out.
    out[p.nextHeaderAt] = p.nextHeader;
    storeU16BE(out + 4, static_cast<uint16_t>(h - kIpv6Header + p.end));
  }
}

void IpReassembler::account(Partial& p)
{
  const size_t bytes = p.bytes();
  // Applies only the change since the last count, so repeated calls never count a partial twice.
  heldBytes_ = heldBytes_ - p.counted + bytes;
  p.counted = bytes;
}

void IpReassembler::drop(Order::iterator partial)
{
  heldBytes_ -= partial->counted;
  // The key is read before order_.erase destroys the partial.
  index_.erase(partial->key);
  order_.erase(partial);
}

void IpReassembler::expire(int64_t nowNs)
{
  // Stops at the first partial not yet too old; a clock at or before firstNs expires nothing.
  while (!order_.empty() && olderThan(order_.front().firstNs, nowNs, limits_.timeoutNs))
  {
    drop(order_.begin());
    ++counts_.expired;
  }
}

void IpReassembler::clear()
{
  // Partials still pending count as unfinished, not expired.
  counts_.unfinished += order_.size();
  order_.clear();
  index_.clear();
  heldBytes_ = 0;
}

}  // namespace radar_driver
