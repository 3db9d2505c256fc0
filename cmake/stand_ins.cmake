# The workspace carries message-only stand-ins for two public packages,
# jsk_recognition_msgs and jsk_rviz_plugins, for machines that lack them.
# Where the real packages are installed (ROS Noetic has them), a stand-in
# must not shadow them: it is set aside with a CATKIN_IGNORE file in its
# folder, which hides it from catkin, rospack and rospkg, and what an earlier
# build of it left in the devel space is removed. When the real package is
# gone again, the stand-in comes back.
#
# Included by the workspace's top-level CMakeLists.txt, so this happens on
# every configure, through the Makefile or a plain catkin_make. As a script
# (the Makefile runs it before catkin_make, to reconfigure when it changed
# something):
#   cmake -DSOURCE_DIR=src -DDEVEL_PREFIX=devel [-DPREFIXES="a;b"] -P stand_ins.cmake

set(RADAR_STAND_INS jsk_recognition_msgs jsk_rviz_plugins)
# Carried by the stand-ins' package.xml and by the CATKIN_IGNORE files written here.
set(RADAR_STAND_IN_MARK "radar workspace stand-in")

# The prefixes a real package may be installed in: CMAKE_PREFIX_PATH (the
# CMake variable, else the environment's), then the system prefixes.
function(radar_underlay_prefixes out)
  set(prefixes ${CMAKE_PREFIX_PATH})
  if(NOT prefixes AND NOT "$ENV{CMAKE_PREFIX_PATH}" STREQUAL "")
    string(REPLACE ":" ";" prefixes "$ENV{CMAKE_PREFIX_PATH}")
  endif()
  list(APPEND prefixes /usr/local /usr)
  list(REMOVE_DUPLICATES prefixes)
  set(${out} "${prefixes}" PARENT_SCOPE)
endfunction()

# The first prefix holding an installed package `name` that is not a stand-in
# of this workspace; empty when there is none.
function(radar_installed_package name prefixes out)
  set(${out} "" PARENT_SCOPE)
  foreach(prefix ${prefixes})
    set(manifest "${prefix}/share/${name}/package.xml")
    if(EXISTS "${manifest}")
      file(READ "${manifest}" content)
      string(FIND "${content}" "${RADAR_STAND_IN_MARK}" mark)
      if(mark EQUAL -1)
        set(${out} "${prefix}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# Sets aside or brings back each stand-in under `source_dir`. `changed` is set
# to TRUE when a stand-in changed sides.
function(radar_place_stand_ins source_dir devel_prefix prefixes changed)
  set(any FALSE)
  foreach(name ${RADAR_STAND_INS})
    set(dir "${source_dir}/${name}")
    set(ignore "${dir}/CATKIN_IGNORE")
    if(NOT EXISTS "${dir}/package.xml")
      continue()
    endif()
    radar_installed_package(${name} "${prefixes}" installed)
    if(installed)
      if(NOT EXISTS "${ignore}")
        message(STATUS "${name}: using the package installed in ${installed}; the stand-in ${dir} is set aside")
        file(WRITE "${ignore}" "${RADAR_STAND_IN_MARK} set aside: ${name} is installed in ${installed}.\n"
                               "Written by cmake/stand_ins.cmake, which removes it once that package is gone.\n")
        set(any TRUE)
      endif()
      # What a build of the stand-in left in the devel space would shadow the installed package.
      if(devel_prefix)
        file(GLOB leftovers "${devel_prefix}/share/${name}" "${devel_prefix}/include/${name}"
             "${devel_prefix}/lib/python*/dist-packages/${name}" "${devel_prefix}/lib/pkgconfig/${name}.pc"
             "${devel_prefix}/share/*/ros/${name}")
        if(leftovers)
          message(STATUS "${name}: removing the stand-in's build output from ${devel_prefix}")
          file(REMOVE_RECURSE ${leftovers})
          set(any TRUE)
        endif()
      endif()
    elseif(EXISTS "${ignore}")
      file(READ "${ignore}" content)
      string(FIND "${content}" "${RADAR_STAND_IN_MARK}" mark)
      if(NOT mark EQUAL -1)
        message(STATUS "${name}: no installed package found; building the stand-in ${dir}")
        file(REMOVE "${ignore}")
        set(any TRUE)
      endif()
    endif()
  endforeach()
  set(${changed} ${any} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=src -DDEVEL_PREFIX=devel [-DPREFIXES=...] -P stand_ins.cmake")
  endif()
  if(DEFINED PREFIXES)
    set(prefixes ${PREFIXES})
  else()
    radar_underlay_prefixes(prefixes)
  endif()
  radar_place_stand_ins("${SOURCE_DIR}" "${DEVEL_PREFIX}" "${prefixes}" changed)
  if(changed)
    message("stand-ins changed")
  endif()
endif()
