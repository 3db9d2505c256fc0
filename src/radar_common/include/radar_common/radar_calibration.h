// Radar mounting calibration: one entry per radar number 0 to 5, read from a
// text file of "Radar4D_<n>=x,y,z,yaw,pitch,roll" lines (metres, degrees).
#pragma once

#include <cstddef>
#include <cstdio>

// Number of radars a calibration file can describe (radar numbers 0 to 5).
constexpr std::size_t kRadarCalibCount = 6;

struct RadarCalibConfig_
{
  bool valid = false;  // set when a well-formed line for this radar was read
  float x = 0.0f;      // translation, m
  float y = 0.0f;
  float z = 0.0f;
  float yaw = 0.0f;    // rotation about z, rad
  float pitch = 0.0f;  // rotation about y, rad
  float roll = 0.0f;   // rotation about x, rad
};

struct RadarCalibConfigSet_
{
  RadarCalibConfig_ entries[kRadarCalibCount];
};

// Reads the calibration file at `path` into `set`. Only the entries named by
// well-formed lines are written; the others keep what the caller put there.
// Returns 0 when the file was read to its end, -1 when it could not be read.
// Every problem is reported on standard output.
int readRadarCalibrationConfig(const char* path, RadarCalibConfigSet_* set);

// The same for lines from an open stream, read to its end (the stream stays
// open). Returns 0, or -1 without a stream or set.
int readRadarCalibrationLines(FILE* file, RadarCalibConfigSet_* set);
