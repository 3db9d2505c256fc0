# The C++ standard of the whole workspace. Every package that finds
# radar_common gets it; radar_common includes it for itself.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
