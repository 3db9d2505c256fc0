// What the receive thread counts for the node's health status, read by
// another thread. The receive thread is the only writer of every count, so a
// count is a relaxed load and store (no locked read-modify-write): it costs
// the writer no more than a plain integer.
#pragma once

#include <atomic>
#include <cstdint>

#include "radar_driver/ip_reassembler.h"
#include "radar_driver/sender_tally.h"

namespace radar_driver
{

class SingleWriterCount
{
public:
  void add(uint64_t n = 1) { value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  void set(uint64_t value) { value_.store(value, std::memory_order_relaxed); }
  uint64_t get() const { return value_.load(std::memory_order_relaxed); }

private:
  std::atomic<uint64_t> value_{0};
};

enum class InputState : int
{
  Opening,    // before the input was opened
  Receiving,  // the receive thread runs
  Failed,     // the input could not be opened
  Ended,      // the receive loop ended (receive error, end of a capture file)
  NoInput     // "receive_method" names no input
};

// Kept by the packet source.
struct InputCounters
{
  // Datagrams the kernel dropped before the driver read them (socket receive
  // queue overflow, capture ring full), since the input was opened.
  SingleWriterCount kernelDrops;
  std::atomic<bool> kernelDropsCounted{false};  // the input reports them at all
  // Kernel buffer in bytes: asked for (0: system default) and granted (-1: not known).
  std::atomic<int64_t> bufferAsked{0};
  std::atomic<int64_t> bufferGranted{-1};
  // The input's own IP reassembly (capture inputs; a socket's is the kernel's).
  std::atomic<bool> reassemblyCounted{false};
  SingleWriterCount fragments, reassembled, expiredPartials, overlaps;
  // Datagrams refused for coming from another sender than "radar_address",
  // when it is given.
  std::atomic<bool> sendersChecked{false};
  SenderTally strangers;

  void storeReassembly(const ReassemblyCounts& counts)
  {
    fragments.set(counts.fragments);
    reassembled.set(counts.reassembled);
    expiredPartials.set(counts.expired);
    overlaps.set(counts.overlaps);
  }
};

// The moving-points CSV, kept by its writer.
struct CsvCounters
{
  // -1: no CSV; 0: rows are written; otherwise the errno of the failing writes.
  std::atomic<int> state{-1};
  SingleWriterCount rowsDropped;  // since start
};

// Kept by the node class.
struct ReceiveCounters
{
  // Datagrams, and those frame assembly refused, by reason.
  SingleWriterCount datagrams;
  SingleWriterCount tooShort;       // shorter than the packet header
  SingleWriterCount incomplete;     // shorter than header + announced payload
  SingleWriterCount foreignFrame;   // of another frame than the one in progress, or of none
  SingleWriterCount outsideBuffer;  // payload beyond the frame buffer
  SingleWriterCount payloadHole;    // payload starting past the bytes assembled so far
  SingleWriterCount packetGaps;     // packet ID not following its predecessor: frame dropped

  // Frames, and the driver's frame ID checks (totals since start).
  SingleWriterCount framesComplete;
  SingleWriterCount framesLost;
  SingleWriterCount radarResets;
  std::atomic<int64_t> lastFrameNs{-1};    // steady clock at the last complete frame; -1: none yet
  std::atomic<int> timeSyncStatus{-1};     // of the last new-layout frame header; -1: none yet
  std::atomic<float> frameTimeRate{0.0f};  // the driver's rate from frame time stamps (udpFreq)

  // The radar's own fault reports: alarm section and new system state.
  std::atomic<bool> alarmsSeen{false};
  std::atomic<uint32_t> alarmCount{0};
  std::atomic<uint64_t> alarmCodes[3] = {};  // the 20 one-byte codes, 8 per word, code 1 lowest
  std::atomic<bool> systemStateSeen{false};
  std::atomic<uint32_t> errorCode{0};

  std::atomic<InputState> input{InputState::Opening};
  InputCounters inputCounters;
  CsvCounters csv;
};

}  // namespace radar_driver
