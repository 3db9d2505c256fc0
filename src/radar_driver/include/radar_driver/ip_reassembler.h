// Puts IPv4 and IPv6 fragments back together into whole IP packets, as the
// receiving host's stack does before UDP sees them. A datagram is known by
// its source, destination, protocol and identification (IPv4), or by its
// source, destination and identification (IPv6). Its fragments may come in
// any order and between other datagrams' fragments. A fragment received
// before is ignored; one that overlaps another, or disagrees about where the
// datagram ends, drops the whole datagram. A partial datagram expires when
// its first fragment is older than the timeout on the caller's clock. The
// memory held is bounded by a number of partial datagrams and of bytes: the
// oldest partial datagram makes room. No ROS and no libpcap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace radar_driver
{

struct ReassemblyLimits
{
  int64_t timeoutNs = 30000000000;  // the kernel's ipfrag_time
  size_t maxPartials = 256;         // partial datagrams held at once
  size_t maxBytes = 1u << 20;       // bytes they hold together
  size_t maxFragments = 128;        // fragments of one datagram
};

struct ReassemblyCounts
{
  uint64_t fragments = 0;    // IP fragments taken
  uint64_t reassembled = 0;  // datagrams put back together
  uint64_t expired = 0;      // partial datagrams dropped after the timeout
  uint64_t overlaps = 0;     // datagrams dropped for fragments that overlap or disagree about the end
  uint64_t evicted = 0;      // partial datagrams dropped to stay within the limits
  uint64_t duplicates = 0;   // fragments received before, ignored
  uint64_t malformed = 0;    // fragments no datagram can be made of, ignored
  uint64_t unfinished = 0;   // partial datagrams dropped by clear()
};

class IpReassembler
{
public:
  enum class Result
  {
    NotFragment,  // a whole IP packet, or no IP packet at all: not the reassembler's
    Held,         // a fragment, kept (or ignored) until its datagram is complete
    Complete,     // this fragment completed its datagram: packet() holds it
    Dropped,      // a fragment that dropped its datagram, or that no datagram can be made of
    Truncated     // a fragment cut short by the capture
  };

  explicit IpReassembler(const ReassemblyLimits& limits = ReassemblyLimits());

  // `packet` holds `length` captured bytes of an IP packet of the version its
  // first nibble names; `nowNs` is the time it arrived on the caller's clock.
  Result add(const uint8_t* packet, size_t length, int64_t nowNs);
  // After Complete: the whole IP packet, without fragmentation fields (IPv4)
  // or fragment header (IPv6). Valid until the next add().
  const std::vector<uint8_t>& packet() const { return packet_; }

  // Drops the partial datagrams older than the timeout at `nowNs`.
  void expire(int64_t nowNs);
  // Drops every partial datagram (counted as unfinished).
  void clear();

  size_t partials() const { return order_.size(); }
  size_t heldBytes() const { return heldBytes_; }
  const ReassemblyCounts& counts() const { return counts_; }
  const ReassemblyLimits& limits() const { return limits_; }

private:
  struct Key
  {
    uint8_t version = 0;
    uint8_t protocol = 0;  // IPv4 only
    uint32_t id = 0;
    std::array<uint8_t, 32> addresses{};  // source, then destination
    bool operator==(const Key& other) const
    {
      return version == other.version && protocol == other.protocol && id == other.id &&
             addresses == other.addresses;
    }
  };
  struct KeyHash
  {
    size_t operator()(const Key& key) const;
  };
  // What one fragment says.
  struct Fragment
  {
    Key key;
    const uint8_t* header = nullptr;  // IPv4 header, or IPv6 header and extension headers before the fragment header
    size_t headerLength = 0;
    size_t nextHeaderAt = 0;          // IPv6: the byte of `header` that names the fragment header
    uint8_t nextHeader = 0;           // IPv6: the header after the fragment header
    uint32_t offset = 0;              // of `data` in the datagram's fragmentable part
    bool more = false;
    const uint8_t* data = nullptr;
    size_t length = 0;
  };
  struct Piece
  {
    uint32_t offset, end;
    size_t at;  // of its bytes in Partial::data
  };
  struct Partial
  {
    Key key;
    int64_t firstNs = 0;
    std::vector<uint8_t> header;  // of the fragment at offset 0, once it came
    size_t nextHeaderAt = 0;
    uint8_t nextHeader = 0;
    bool lastSeen = false;
    uint32_t end = 0;             // of the fragmentable part, once the last fragment came
    uint32_t received = 0;        // bytes of the fragmentable part held
    std::vector<Piece> pieces;
    std::vector<uint8_t> data;    // the pieces' bytes, in arrival order
    size_t counted = 0;           // bytes() as last added to heldBytes_
    size_t bytes() const;
  };
  using Order = std::list<Partial>;

  Result parse(const uint8_t* packet, size_t length, Fragment& fragment) const;
  Result merge(Partial& partial, const Fragment& fragment);
  void assemble(const Partial& partial);
  void drop(Order::iterator partial);
  void account(Partial& partial);

  ReassemblyLimits limits_;
  Order order_;  // oldest first
  std::unordered_map<Key, Order::iterator, KeyHash> index_;
  size_t heldBytes_ = 0;
  std::vector<uint8_t> packet_;
  ReassemblyCounts counts_;
};

}  // namespace radar_driver
