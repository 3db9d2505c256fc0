// Object section: copy into the object store, publish as TrackingObj ("od_sw"
// "old") or OdArray ("new"), report repeated object IDs.
#include <algorithm>
#include <cstring>

#include <radar_msgs/OdArray.h>
#include <radar_msgs/TrackingObj.h>

#include "radar_driver/receive_udp_data.h"
#include "radar_driver/sections/objects.h"

using namespace radar_driver;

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

void ReceiveUDPData::handleObjectSection(int offset, const SectionHeader& section)
{
  const uint32_t announced = frameHeader_.objectCount;
  frameHeader_.objectCount = sections::objectsInSection(announced, section.length);
  if (frameHeader_.objectCount < announced)
    throttle_.report("object-section", "frame %u: object section of %u bytes holds %u of %u object records; "
                     "only those are published", frameHeader_.frameId, section.length, frameHeader_.objectCount,
                     announced);
  if (frameHeader_.objectCount == 0) return;
  parseAlgorithmfxnRadarDspProcessOpTrackPoints(offset, static_cast<int>(frameHeader_.objectCount * kObjectRecordSize));
  if (params_.od_sw == "old")
    pubTrackObj();
  else if (params_.od_sw == "new")
    pubOdArray();
}

void ReceiveUDPData::publishEmptyObjects()
{
  if (params_.od_sw == "old")
    pubTrackObj_void();
  else if (params_.od_sw == "new")
    pubOdArray_void();
}

void ReceiveUDPData::parseAlgorithmfxnRadarDspProcessOpTrackPoints(int offset, int length)
{
  const size_t clear = std::min(static_cast<size_t>(length), sizeof(objectStore_));
  std::memset(objectStore_, 0, clear);
  copyFromFrame(offset, static_cast<uint64_t>(length), objectStore_, sizeof(objectStore_), "object section");
}

void ReceiveUDPData::pubTrackObj()
{
  const std::vector<sections::ObjectRecord> records =
      sections::readObjectRecords(objectStore_, sizeof(objectStore_), frameHeader_.objectCount);
  publishMade(sections::makeTrackingObj(records, messageHead()));
  reportDuplicateIds(frameHeader_.frameId, records);
}

void ReceiveUDPData::pubTrackObj_void()
{
  publishMade(sections::makeTrackingObj({}, messageHead()));
}

void ReceiveUDPData::pubOdArray()
{
  const std::vector<sections::ObjectRecord> records =
      sections::readObjectRecords(objectStore_, sizeof(objectStore_), frameHeader_.objectCount);
  publishMade(sections::makeOdArray(records, messageHead()));
  reportDuplicateIds(frameHeader_.frameId, records);
}

void ReceiveUDPData::pubOdArray_void()
{
  publishMade(sections::makeOdArray({}, messageHead()));
}
