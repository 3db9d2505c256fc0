// Section payloads for objects, grid, heat map, CFAR list, system, process,
// alarm, installation and RF status: the inverse of the section decoders,
// built from the same record layouts. Use with FrameDescription::sections.
#pragma once

#include <cstdint>
#include <vector>

#include "radar_driver/frame_encoder.h"
#include "radar_driver/sections/grid.h"
#include "radar_driver/sections/heat_map.h"
#include "radar_driver/sections/objects.h"
#include "radar_driver/sections/rf_status.h"
#include "radar_driver/sections/status.h"
#include "radar_driver/sections/system_state.h"

namespace radar_driver
{

Section objectSection(const std::vector<sections::ObjectRecord>& objects);

// The header's cell count is written as given, so it may disagree with `cells`.
Section gridSection(const sections::GridHeader& header, const std::vector<sections::GridCell>& cells);

// Bin header, then the cells as given (their number need not be width x height).
Section heatMapSection(const sections::HeatMapBinHeader& bins, const std::vector<float>& cells);

Section cfarSection(const std::vector<uint16_t>& words);

// Old layout: system information followed by system state.
Section systemSectionOld(const radar_msgs::SystemInfo& info, const sections::SystemStateRecord& state);
// New layout: the new system state record; one-byte fields keep their low byte.
Section systemSectionNew(const radar_msgs::SystemStateNew& state);

Section processStatusSection(const sections::ProcessStatusRecord& record);
Section alarmStatusSection(const sections::AlarmRecord& record);
Section installInfoSection(const sections::InstallRecord& record);
Section rfStatusSection(const sections::RfStatusRecord& record);

}  // namespace radar_driver
