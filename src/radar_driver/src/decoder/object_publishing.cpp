// Object section: published as TrackingObj ("od_sw" "old") or OdArray
// ("new"); repeated object IDs are reported.
#include <radar_msgs/OdArray.h>
#include <radar_msgs/TrackingObj.h>

#include "radar_driver/frame_decoder.h"
#include "radar_driver/sections/objects.h"

namespace radar_driver
{

namespace
{
void reportDuplicateIds(uint32_t frameId, const std::vector<sections::ObjectRecord>& records)
{
  std::vector<uint32_t> ids;
  ids.reserve(records.size());
  for (const sections::ObjectRecord& r : records) ids.push_back(r.objectId);
  sections::printDuplicateReport(frameId, sections::findDuplicates(ids));
}
}  // namespace

void FrameDecoder::handleObjectSection(const SectionBytes& section)
{
  const uint32_t announced = frameHeader_.objectCount;
  frameHeader_.objectCount = sections::objectsInSection(announced, section.header.length);
  if (frameHeader_.objectCount < announced)
    throttle_.report("object-section", "frame %u: object section of %u bytes holds %u of %u object records; "
                     "only those are published", frameHeader_.frameId, section.header.length, frameHeader_.objectCount,
                     announced);
  if (frameHeader_.objectCount == 0) return;
  if (params_.od_sw == "old")
    pubTrackObj(section.data);
  else if (params_.od_sw == "new")
    pubOdArray(section.data);
}

void FrameDecoder::publishEmptyObjects()
{
  if (params_.od_sw == "old")
    pubTrackObj_void();
  else if (params_.od_sw == "new")
    pubOdArray_void();
}

void FrameDecoder::pubTrackObj(const uint8_t* records)
{
  const std::vector<sections::ObjectRecord> read =
      sections::readObjectRecords(records, frameHeader_.objectCount * kObjectRecordSize, frameHeader_.objectCount);
  publishMade(sections::makeTrackingObj(read, messageHead()));
  reportDuplicateIds(frameHeader_.frameId, read);
}

void FrameDecoder::pubTrackObj_void()
{
  publishMade(sections::makeTrackingObj({}, messageHead()));
}

void FrameDecoder::pubOdArray(const uint8_t* records)
{
  const std::vector<sections::ObjectRecord> read =
      sections::readObjectRecords(records, frameHeader_.objectCount * kObjectRecordSize, frameHeader_.objectCount);
  publishMade(sections::makeOdArray(read, messageHead()));
  reportDuplicateIds(frameHeader_.frameId, read);
}

void FrameDecoder::pubOdArray_void()
{
  publishMade(sections::makeOdArray({}, messageHead()));
}

}  // namespace radar_driver
