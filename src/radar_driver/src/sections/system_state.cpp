/*
 * Builds system info and system state messages from a section's bytes. The info message and the
 * new-layout state message are filled directly by their layout functions. The old-layout state is
 * first read into a SystemStateRecord, which makeSystemState then scales into the message.
 */
#include <radar_driver/sections/system_state.h>

namespace radar_driver
{
namespace sections
{

radar_msgs::SystemInfo makeSystemInfo(const uint8_t* data, size_t size, const MessageHead& head)
{
  radar_msgs::SystemInfo msg;
  // Only the head is applied here; unlike the state messages, no radar ID or frame count is set.
  applyHead(head, msg.header);
  systemInfoLayout(WireReader(data, size), msg);
  return msg;
}

SystemStateRecord readSystemState(const uint8_t* data, size_t size)
{
  SystemStateRecord record;
  systemStateLayout(WireReader(data, size), record);
  return record;
}

radar_msgs::SystemStateWoPtp makeSystemState(const SystemStateRecord& r, const MessageHead& head)
{
  // Temperatures and voltages arrive in thousandths; for example, 45250 becomes 45.25.
  const float thousandth = 0.001f;
  radar_msgs::SystemStateWoPtp msg;
  applyHead(head, msg.header);
  for (size_t i = 0; i < 5; ++i)
  {
    msg.temp[i].minTemp = static_cast<float>(r.minTemp[i]) * thousandth;
    msg.temp[i].maxTemp = static_cast<float>(r.maxTemp[i]) * thousandth;
    msg.voltage[i] = static_cast<float>(r.voltage[i]) * thousandth;
  }
  for (size_t i = 0; i < 10; ++i)
  {
    msg.freq[i] = r.freq[i];
    // Load arrives as an integer part plus tenths, so 37 and 5 give 37.5.
    msg.load[i].loadValue = static_cast<float>(r.loadInteger[i] + r.loadTenths[i] * 0.1);
  }
  for (size_t i = 0; i < 4; ++i)
  {
    msg.primaryHeap[i].heapSize = r.primaryHeapSize[i];
    msg.primaryHeap[i].freeSize = r.primaryHeapFree[i];
  }
  // There are nine heap entries, each holding two size and free pairs.
  for (size_t i = 0; i < 9; ++i)
    for (size_t j = 0; j < 2; ++j)
    {
      msg.heapArr[i].heap[j].heapSize = r.heapPairSize[i][j];
      msg.heapArr[i].heap[j].freeSize = r.heapPairFree[i][j];
    }
  return msg;
}

radar_msgs::SystemStateNew makeSystemStateNew(const uint8_t* data, size_t size, const MessageHead& head)
{
  radar_msgs::SystemStateNew msg;
  applyHead(head, msg.header);
  systemStateNewLayout(WireReader(data, size), msg);
  return msg;
}

}  // namespace sections
}  // namespace radar_driver
