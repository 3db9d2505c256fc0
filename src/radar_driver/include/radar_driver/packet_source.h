// Where the driver's datagrams come from: a UDP socket, a live capture or a
// capture file. One datagram at a time, on the receive thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "radar_driver/receive_counters.h"
#include "radar_driver/sender_address.h"

namespace radar_driver
{

class PacketSource
{
public:
  enum class Read
  {
    Datagram,  // `length` bytes were written
    Skipped,   // nothing for the driver this time (not UDP, cut short, ...)
    End        // input failed or ended; the receive loop stops
  };

  virtual ~PacketSource() = default;

  // Opens the input and prints its start-up lines. 0 or more on success,
  // -1 on failure (with its own message).
  virtual int open() = 0;
  // Lines printed when the receive loop starts.
  virtual void announce() {}
  // Waits for the next datagram and copies at most `capacity` bytes of it.
  virtual Read next(uint8_t* out, size_t capacity, size_t& length) = 0;
  // Called once when next() returned End, with the number of frames decoded.
  virtual void finish(uint64_t /*framesDecoded*/) {}
  // The receive time of the datagram next() wrote last, when the source knows
  // it (a replay's time line, a recorded raw frame). False: the driver
  // stamps the datagram with the current time.
  virtual bool receiveTime(uint32_t& /*sec*/, uint32_t& /*nsec*/) const { return false; }
  // The address the datagram next() wrote last came from, when the source
  // knows it.
  virtual bool sender(SenderAddress& /*address*/) const { return false; }
  // The time the frame of that datagram was decoded at when it was recorded
  // (a raw frame); false when the source does not know it.
  virtual bool decodeTime(uint32_t& /*sec*/, uint32_t& /*nsec*/) const { return false; }
  // Called from another thread: next() returns End soon, also when it is
  // waiting for input.
  virtual void stop() { stopping_ = true; }

  // Where the input reports its kernel buffer and kernel drops; set before
  // open(), or never.
  void setCounters(InputCounters* counters) { counters_ = counters; }

  // True once stop() was called.
  bool stopping() const { return stopping_; }

protected:
  InputCounters* counters_ = nullptr;

private:
  std::atomic<bool> stopping_{false};
};

}  // namespace radar_driver
