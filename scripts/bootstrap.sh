#!/bin/sh
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: when everything is present it only checks and says so.
set -e

PACKAGES="
build-essential cmake
catkin ros-core-dev ros-message-generation rosout
libroscpp-dev librostest-dev python3-rostest python3-roslaunch python3-rostopic python3-rospy
python3-genmsg python3-gencpp python3-genpy
libstd-msgs-dev libgeometry-msgs-dev libsensor-msgs-dev libvisualization-msgs-dev libtf-dev
python3-std-msgs python3-sensor-msgs
libpcl-dev libpcl-conversions-dev pcl-tools libpcap-dev libboost-thread-dev
googletest libgtest-dev
clang libclang-rt-14-dev
rviz xvfb xauth libgl1-mesa-dri imagemagick
libdiagnostic-updater-dev libdiagnostic-msgs-dev python3-diagnostic-msgs
libnodeletlib-dev libnodeletlib-tools libnodelet-dev pluginlib-dev
librosbag-dev python3-rosbag python3-rosgraph-msgs libros-rosgraph-msgs-dev libtopic-tools-dev
libtf2-ros-dev libtf2-dev python3-tf2-ros tf2-tools python3-tf2-msgs
rosbash python3-visualization-msgs python3-geometry-msgs
python3-matplotlib
tcpdump
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "bootstrap: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

echo "bootstrap: installing$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
echo "bootstrap: done"
