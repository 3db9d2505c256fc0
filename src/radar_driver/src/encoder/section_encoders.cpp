/*
 * Builds one wire section for each kind of radar data. Fixed-size records are written into
 * zero-filled buffers by their layout functions, instantiated with WireWriter, and the buffers are
 * joined in order into a payload. Heat-map values and CFAR words are written one after another
 * with ByteWriter. RF status bytes are copied as they are. Every payload goes to makeSection
 * together with the section's id, so each function returns a finished section.
 */
#include "radar_driver/section_encoders.h"

#include "radar_driver/byte_writer.h"
#include "radar_driver/sections/wire_io.h"

namespace radar_driver
{
namespace
{
using sections::WireWriter;

// One record of `size` bytes written through its layout.
template <typename Record, typename Layout>
std::vector<uint8_t> encodeRecord(const Record& record, size_t size, Layout layout)
{
  // The buffer starts zeroed, so any byte that the layout does not write stays zero in the output.
  std::vector<uint8_t> bytes(size, 0);
  // The layout writes the record's fields through a writer that spans exactly `size` bytes of this
  // buffer.
  layout(WireWriter(bytes.data(), bytes.size()), record);
  return bytes;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
  // Appends in order, so sections list their records in the order the caller gave them.
  to.insert(to.end(), bytes.begin(), bytes.end());
}
}  // namespace

Section objectSection(const std::vector<sections::ObjectRecord>& objects)
{
  std::vector<uint8_t> payload;
  // Each object adds exactly kObjectRecordSize bytes, so three objects give three times that size.
  // An empty list gives an empty payload and still yields a section.
  for (const sections::ObjectRecord& o : objects)
    append(payload, encodeRecord(o, kObjectRecordSize, sections::objectRecordLayout<WireWriter, const sections::ObjectRecord>));
  return makeSection(kSectionObjects, std::move(payload));
}

Section gridSection(const sections::GridHeader& header, const std::vector<sections::GridCell>& cells)
{
  // The header comes first and the cells follow, so a cell starts at kGridHeaderSize plus its
  // index times kGridCellSize.
  std::vector<uint8_t> payload =
      encodeRecord(header, kGridHeaderSize, sections::gridHeaderLayout<WireWriter, const sections::GridHeader>);
  for (const sections::GridCell& c : cells)
    append(payload, encodeRecord(c, kGridCellSize, sections::gridCellLayout<WireWriter, const sections::GridCell>));
  return makeSection(kSectionGrid, std::move(payload));
}

Section heatMapSection(const sections::HeatMapBinHeader& bins, const std::vector<float>& cells)
{
  std::vector<uint8_t> payload = encodeRecord(bins, sections::kHeatMapBinHeaderSize,
                                              sections::heatMapBinHeaderLayout<WireWriter, const sections::HeatMapBinHeader>);
  ByteWriter map;
  // The floats follow the bin header with no count written. The number of cells shows only in the
  // payload length left after the header.
  for (const float c : cells) map.f32(c);
  append(payload, map.bytes());
  return makeSection(kSectionHeatMap, std::move(payload));
}

Section cfarSection(const std::vector<uint16_t>& words)
{
  ByteWriter payload;
  // The 16-bit words are written back to back with no length prefix, so the word count is the
  // payload length divided by two.
  for (const uint16_t w : words) payload.u16(w);
  return makeSection(kSectionCfar, payload.take());
}

// The old system layout writes the info record and then the state record under kSectionSystem.
// systemSectionNew writes a single record under the same id.
Section systemSectionOld(const radar_msgs::SystemInfo& info, const sections::SystemStateRecord& state)
{
  std::vector<uint8_t> payload =
      encodeRecord(info, kSystemInfoSize, sections::systemInfoLayout<WireWriter, const radar_msgs::SystemInfo>);
  append(payload, encodeRecord(state, kSystemStateSize,
                               sections::systemStateLayout<WireWriter, const sections::SystemStateRecord>));
  return makeSection(kSectionSystem, std::move(payload));
}

Section systemSectionNew(const radar_msgs::SystemStateNew& state)
{
  return makeSection(kSectionSystem,
                     encodeRecord(state, kSystemStateNewSize,
                                  sections::systemStateNewLayout<WireWriter, const radar_msgs::SystemStateNew>));
}

Section processStatusSection(const sections::ProcessStatusRecord& record)
{
  return makeSection(kSectionProcessStatus,
                     encodeRecord(record, kProcessStatusSize,
                                  sections::processStatusLayout<WireWriter, const sections::ProcessStatusRecord>));
}

Section alarmStatusSection(const sections::AlarmRecord& record)
{
  return makeSection(kSectionAlarmStatus, encodeRecord(record, kAlarmStatusSize,
                                                       sections::alarmLayout<WireWriter, const sections::AlarmRecord>));
}

Section installInfoSection(const sections::InstallRecord& record)
{
  return makeSection(kSectionInstallInfo,
                     encodeRecord(record, kInstallInfoSize,
                                  sections::installLayout<WireWriter, const sections::InstallRecord>));
}

Section rfStatusSection(const sections::RfStatusRecord& record)
{
  // The record is copied byte for byte through its iterators, with no layout and no size constant.
  return makeSection(kSectionRfStatus, std::vector<uint8_t>(record.begin(), record.end()));
}

}  // namespace radar_driver
