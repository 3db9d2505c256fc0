# The C++ standard of the whole workspace. Every package that finds
# radar_common gets it; radar_common includes it for itself.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Debian's rosbag_storage and nodelet find pluginlib through ament, whose
# CMake runs Python 3 scripts: they need the interpreter with ROS's modules,
# the one catkin was given, not the first python3 on PATH.
if(PYTHON_EXECUTABLE AND NOT Python3_EXECUTABLE)
  set(Python3_EXECUTABLE ${PYTHON_EXECUTABLE})
endif()
