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

# Puts a program of the package on the PATH that `source devel/setup.bash`
# sets (a link in the devel space's bin/, made at every build) and installs
# it into the global bin/ too, so that users call it by its name alone.
function(radar_program_on_path target)
  set(bin ${CATKIN_DEVEL_PREFIX}/${CATKIN_GLOBAL_BIN_DESTINATION})
  add_custom_target(${target}_on_path ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${target}> ${bin}/${target}
    VERBATIM)
  add_dependencies(${target}_on_path ${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${CATKIN_GLOBAL_BIN_DESTINATION})
endfunction()
