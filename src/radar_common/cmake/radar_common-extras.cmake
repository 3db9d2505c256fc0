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

# A node package in the viewers' shape, named after its program:
#   <project>_core     static library of the per-message work (no node
#                      handle) from CORE, linked with CORE_LIBRARIES too
#   <project>_node     static library of the node class (NODE), compiled
#                      once for the program and the nodelet
#   <project>          the program: src/main.cpp and the node class
#   <project>_nodelet  the node as a nodelet: NODELET and the node class
#   test_<project>_node  test/test_<project>_node.cpp when there is one,
#                      running the program (its path in <PROJECT>_PROGRAM)
#                      against a private master
# The program, the nodelet and nodelet_plugins.xml are installed. Call it
# after catkin_package() and include_directories().
function(radar_node_package)
  cmake_parse_arguments(ARG "" "" "CORE;CORE_LIBRARIES;NODE;NODELET" ${ARGN})
  set(core ${PROJECT_NAME}_core)
  add_library(${core} STATIC ${ARG_CORE})
  target_link_libraries(${core} ${catkin_LIBRARIES} ${ARG_CORE_LIBRARIES})
  set_target_properties(${core} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_dependencies(${core} ${catkin_EXPORTED_TARGETS})

  set(node ${PROJECT_NAME}_node)
  add_library(${node} STATIC ${ARG_NODE})
  target_link_libraries(${node} ${core} ${catkin_LIBRARIES})
  set_target_properties(${node} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_dependencies(${node} ${catkin_EXPORTED_TARGETS})

  add_executable(${PROJECT_NAME} src/main.cpp)
  target_link_libraries(${PROJECT_NAME} ${node})

  find_package(nodelet REQUIRED)
  find_package(pluginlib REQUIRED)
  add_library(${PROJECT_NAME}_nodelet ${ARG_NODELET})
  target_include_directories(${PROJECT_NAME}_nodelet PRIVATE ${nodelet_INCLUDE_DIRS} ${pluginlib_INCLUDE_DIRS})
  target_link_libraries(${PROJECT_NAME}_nodelet ${node} ${nodelet_LIBRARIES} ${pluginlib_LIBRARIES})
  add_dependencies(${PROJECT_NAME}_nodelet ${catkin_EXPORTED_TARGETS})

  install(TARGETS ${PROJECT_NAME} ${PROJECT_NAME}_nodelet
    LIBRARY DESTINATION ${CATKIN_PACKAGE_LIB_DESTINATION}
    RUNTIME DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})
  install(FILES nodelet_plugins.xml DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION})

  set(test test_${PROJECT_NAME}_node)
  if(CATKIN_ENABLE_TESTING AND EXISTS ${PROJECT_SOURCE_DIR}/test/${test}.cpp)
    find_package(radar_test_support REQUIRED)
    include_directories(${radar_test_support_INCLUDE_DIRS})
    catkin_add_gtest(${test} test/${test}.cpp)
    if(TARGET ${test})
      string(TOUPPER ${PROJECT_NAME} program)
      target_link_libraries(${test} ${catkin_LIBRARIES})
      target_compile_definitions(${test} PRIVATE ${program}_PROGRAM="$<TARGET_FILE:${PROJECT_NAME}>")
      add_dependencies(${test} ${PROJECT_NAME} ${catkin_EXPORTED_TARGETS})
    endif()
  endif()
endfunction()

# A test of a node package's core library (radar_node_package), reaching the
# package's src/ headers.
function(radar_core_test name)
  catkin_add_gtest(${name} ${ARGN})
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE src)
    target_link_libraries(${name} ${PROJECT_NAME}_core)
  endif()
endfunction()
