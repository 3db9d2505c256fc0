/*
 * Maps each Status value to a short readable text. A value outside the listed cases gets the text
 * "unknown" instead.
 */
#include "radar_ego_motion/estimate_status.h"

namespace radar_ego_motion
{

const char* statusText(Status status)
{
  switch (status)
  {
    case Status::Ok: return "ok";
    case Status::Standing: return "standing";
    case Status::EmptyFrame: return "empty frame";
    case Status::NoUsablePoints: return "no usable points (not finite or outside the limits)";
    case Status::TooFewInliers: return "too few inliers";
    case Status::OneDirection: return "points in one direction";
    case Status::MountingUnknown: return "mounting unknown";
    case Status::NotObservable: return "radar positions cannot tell yaw rate from side slip";
    case Status::NoEstimates: return "no radar gave an estimate";
  }
  // Reached only for a value that matches no case, such as one cast from an integer outside the
  // enum.
  return "unknown";
}

}  // namespace radar_ego_motion
