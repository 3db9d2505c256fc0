// Frame layouts chosen by the protocol version of the packet header, and the
// sizes that follow from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radar_driver
{

enum class FrameLayout
{
  None,
  Old,
  New
};

constexpr size_t kFrameBufferSize = 11776000;
constexpr size_t kOldFrameHeaderSize = 36;
constexpr size_t kNewFrameHeaderSize = 63;
constexpr size_t kOldPointRecordSize = 24;
constexpr size_t kNewPointRecordSize = 38;
constexpr size_t kObjectRecordSize = 100;
constexpr uint32_t kMaxPoints = 8192;
constexpr uint32_t kMaxObjects = 256;

// Old layout: version 0.0 or 1.0; new layout: 1.2 and above; else none.
FrameLayout frameLayoutFor(uint16_t comProtV_I, uint16_t comProtV_II);

// 0 for FrameLayout::None.
size_t frameHeaderSize(FrameLayout layout);
size_t pointRecordSize(FrameLayout layout);

const char* frameLayoutName(FrameLayout layout);

}  // namespace radar_driver
