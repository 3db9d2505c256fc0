// A minimal pcapng writer (section header, one interface, enhanced packet
// blocks), since libpcap writes only the older format.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "radar_driver/byte_writer.h"

namespace driver_test
{

class PcapngFile
{
public:
  PcapngFile(const std::string& path, uint16_t linkType) : out_(path, std::ios::binary)
  {
    radar_driver::ByteWriter shb;
    // The byte-order magic, version 1.0, then a section length of -1, written as two all-ones
    // words, meaning unknown.
    shb.u32(0x1A2B3C4D).u16(1).u16(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
    block(0x0A0D0D0A, shb.bytes());
    radar_driver::ByteWriter idb;
    // Link type, a reserved zero, then a snapshot length of 65535.
    idb.u16(linkType).u16(0).u32(65535);
    block(1, idb.bytes());
  }

  void write(const std::vector<uint8_t>& frame, double timestamp)
  {
    // Timestamps are rounded to whole microseconds; for example, 1.5 seconds gives 1500000, stored
    // as high and low 32-bit words.
    const uint64_t us = static_cast<uint64_t>(std::llround(timestamp * 1e6));
    radar_driver::ByteWriter epb;
    // Interface 0 is the only one the constructor writes.
    epb.u32(0).u32(static_cast<uint32_t>(us >> 32)).u32(static_cast<uint32_t>(us));
    epb.u32(static_cast<uint32_t>(frame.size())).u32(static_cast<uint32_t>(frame.size()));
    // The data is padded to a multiple of four bytes, so a 13-byte frame gets 3 zero bytes.
    epb.raw(frame).zeros((4 - frame.size() % 4) % 4);
    block(6, epb.bytes());
  }

  bool ok() const { return out_.good(); }

private:
  void block(uint32_t type, const std::vector<uint8_t>& body)
  {
    radar_driver::ByteWriter b;
    // The total counts the body plus 12 bytes: the type word and the two length words around the
    // body.
    const uint32_t total = static_cast<uint32_t>(12 + body.size());
    b.u32(type).u32(total).raw(body).u32(total);
    out_.write(reinterpret_cast<const char*>(b.bytes().data()), static_cast<std::streamsize>(b.size()));
    // Each block is flushed as it is written, so a reader sees whole blocks straight away.
    out_.flush();
  }

  std::ofstream out_;
};

}  // namespace driver_test
