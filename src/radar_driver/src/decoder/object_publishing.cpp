// Object section: published as TrackingObj ("od_sw" "old") or OdArray
// ("new"); repeated object IDs are reported.
#include <radar_msgs/OdArray.h>
#include <radar_msgs/TrackingObj.h>

#include "radar_driver/section_publisher.h"
#include "radar_driver/sections/objects.h"

namespace radar_driver
{

namespace
{
// The section's `count` records, with repeated object IDs reported.
std::vector<sections::ObjectRecord> readRecords(const uint8_t* records, uint32_t count, uint32_t frameId)
{
  // `count` must already fit in the section, since count times kObjectRecordSize bytes are read
  // from `records`.
  std::vector<sections::ObjectRecord> read = sections::readObjectRecords(records, count * kObjectRecordSize, count);
  std::vector<uint32_t> ids;
  ids.reserve(read.size());
  for (const sections::ObjectRecord& r : read) ids.push_back(r.objectId);
  // Duplicate object IDs are only printed. The records, duplicates included, are still returned
  // and published.
  sections::printDuplicateReport(frameId, sections::findDuplicates(ids));
  return read;
}
}  // namespace

SectionPublisher::SectionPublisher(const DriverParameters& params, MessageSink& sink, ReceiveCounters& counters,
                                   ConsoleThrottle& throttle)
  : params_(params), sink_(sink), counters_(counters), throttle_(throttle)
{
}

void SectionPublisher::handleObjectSection(const SectionBytes& section, FrameHeader& header,
                                           const sections::MessageHead& head)
{
  const uint32_t announced = header.objectCount;
  // The count is cut down to the records that fit in the section's length and written back for
  // RdInfo. For example, 20 announced in a section holding 12 publishes 12 and reports it.
  header.objectCount = sections::objectsInSection(announced, section.header.length);
  if (header.objectCount < announced)
    throttle_.report("object-section", "frame %u: object section of %u bytes holds %u of %u object records; "
                     "only those are published", header.frameId, section.header.length, header.objectCount,
                     announced);
  if (header.objectCount == 0) return;
  // An od_sw other than "old" or "new" publishes no objects.
  if (params_.od_sw == "old")
    pubTrackObj(section.data, header.objectCount, head);
  else if (params_.od_sw == "new")
    pubOdArray(section.data, header.objectCount, head);
}

void SectionPublisher::publishEmptyObjects(const sections::MessageHead& head)
{
  if (params_.od_sw == "old")
    pubTrackObj_void(head);
  else if (params_.od_sw == "new")
    pubOdArray_void(head);
}

void SectionPublisher::pubTrackObj(const uint8_t* records, uint32_t count, const sections::MessageHead& head)
{
  publishMade(sections::makeTrackingObj(readRecords(records, count, head.frameId), head));
}

void SectionPublisher::pubTrackObj_void(const sections::MessageHead& head)
{
  // An empty record list gives a message with the frame's header and no objects.
  publishMade(sections::makeTrackingObj({}, head));
}

void SectionPublisher::pubOdArray(const uint8_t* records, uint32_t count, const sections::MessageHead& head)
{
  publishMade(sections::makeOdArray(readRecords(records, count, head.frameId), head));
}

void SectionPublisher::pubOdArray_void(const sections::MessageHead& head)
{
  publishMade(sections::makeOdArray({}, head));
}

}  // namespace radar_driver
