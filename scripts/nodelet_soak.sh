#!/bin/bash
# The whole pipeline as nodelets in one sanitizer-built manager
# (radar_nodelet_manager, WORKERS worker threads): six simulated radars with
# maximal frames at RATE frames per second, six drivers, every radar's point,
# object and grid viewer and status overlay, the PCD recorder and the
# ego-motion estimator. While the radars send, every cycle unloads a driver,
# a viewer and the recorder through the manager's unload service, waits
# PAUSE seconds, and loads them again through its load service; the
# driver and the viewer change from cycle to cycle. After SECONDS the radars
# stop and the manager is stopped with SIGINT, which unloads the rest.
# Fails on a sanitizer report of the manager, a manager that dies or does
# not end with status 0 within a minute, a nodelet that does not load, no
# PCD file, or a lost frame: nodelet_soak_frames.py says which frames a
# driver may miss while it is unloaded. One JUnit result in RESULTS_DIR.
# Usage: nodelet_soak.sh DEVEL_DIR RESULTS_DIR SECONDS [RATE [WORKERS [PAUSE]]]
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sanitizer_env.sh"
source "$here/junit.sh"
source "$here/soak_lib.sh"
devel="$1"
results="$2"
seconds="$3"
rate="${4:-20}"
workers="${5:-4}"
pause="${6:-2}"
radars=6
manager=soak_manager
set +u
source "$devel/setup.bash"
set -u
calib="$(rospack find radar_bringup)/config/six_radars.conf"
zero="$(rospack find radar_bringup)/config/zero.conf"

dir="$results/nodelet"
rm -rf "$dir"
mkdir -p "$dir/pcd" "$dir/clients"
log="$dir/manager.log"
events="$dir/events.log"
: >"$events"
problems=()

declare -A client ready args
# Console line that tells a nodelet of each kind has been set up; the driver's is not per radar.
ready_line()
{
    local name="$1" n="${1##*_}"
    case "$name" in
        radar_driver_*) echo " *** start receive **** " ;;
        show_RadarTargets_*) echo "RD_$n point viewer: static transform" ;;
        track_object_show_*) echo "RD_$n object viewer: showing" ;;
        grid_viewer_*) echo "RD_$n grid viewer: cells from" ;;
        status_overlay_*) echo "RD_$n status marker:" ;;
        pcd_recorder) echo "rd_freq: " ;;
        ego_motion) echo "radar_ego_motion: fused" ;;
    esac
}

now() { date +%s.%N; }

# load NAME TYPE PARAM...: through the manager's load service (a `nodelet
# load` client that stays until it is killed, as in the launch files); waits
# until the nodelet has printed its set-up line once more. Without TYPE, as
# the last time.
load()
{
    local name="$1" type="$2"
    shift 2
    [ $# -gt 0 ] && args[$name]=$(printf '%q ' "$type" "$@")
    local command
    eval "command=(${args[$name]})"
    local text before
    text=$(ready_line "$name")
    before=$(grep -cF -- "$text" "$log")
    echo "$(now) load $name" >>"$events"
    rosrun nodelet nodelet load "${command[0]}" "$manager" __name:="$name" --no-bond "${command[@]:1}" \
        >>"$dir/clients/$name.log" 2>&1 &
    client[$name]=$!
    wait_for_line "$log" "$text" 180 $((before + 1)) || problems+=("$name did not load")
}

unload()
{
    local name="$1"
    echo "$(now) unload $name" >>"$events"
    rosrun nodelet nodelet unload "/$name" "$manager" >>"$dir/clients/$name.log" 2>&1 ||
        problems+=("unloading $name failed, see $dir/clients/$name.log")
    # The client has nothing left to do: without a bond it never heard of the unload.
    kill -KILL "${client[$name]}" 2>/dev/null
    wait "${client[$name]}" 2>/dev/null
}

start_master "$dir/master.log"
stdbuf -oL -eL "$devel/lib/radar_bringup/radar_nodelet_manager" manager __name:="$manager" \
    "_num_worker_threads:=$workers" >"$log" 2>&1 &
managerPid=$!
wait_for_line "$log" "Initializing nodelet with $workers worker threads" 120 || problems+=("the manager did not start")

declare -a ports
for ((n = 0; n < radars; n++)); do
    ports[n]=$(free_port SOCK_DGRAM)
    # Radars 1 and 4 use the old frame layout and object form, as in the demo.
    form=new
    [ "$n" = 1 ] || [ "$n" = 4 ] && form=old
    load "radar_driver_$n" radar_driver/DriverNodelet "_radar_num:=$n" _receive_method:=socket \
        _localIp:=127.0.0.1 "_localPort:=${ports[n]}" _hm_sw:=1 "_od_sw:=$form"
    load "show_RadarTargets_$n" point_viewer/PointViewerNodelet "_radar_num:=$n" "_calib_file_path:=$calib" \
        _radar_pcl_v_sw:=on
    load "track_object_show_$n" object_viewer/ObjectViewerNodelet "_radar_num:=$n" "_od_sw:=$form"
    load "grid_viewer_$n" grid_viewer/GridViewerNodelet "_radar_num:=$n"
    load "status_overlay_$n" status_overlay/StatusOverlayNodelet "_radar_num:=$n" "_calib_file_path:=$calib"
done
load pcd_recorder pcd_recorder/RecorderNodelet "_calib_file_path:=$calib" "_calib_file_reversed_path:=$zero" \
    "_output_path:=$dir/pcd" _rd_num:=$radars _rd_freq:=10 _pcd_recorder:=1 _pcl_show:=1
load ego_motion radar_ego_motion/EgoMotionNodelet "_calib_file_path:=$calib" "_radar_nums:=[0, 1, 2, 3, 4, 5]"

/usr/bin/python3 "$here/nodelet_soak_frames.py" count "$dir/frames.log" "$radars" >"$dir/counter.log" 2>&1 &
counter=$!
wait_for_line "$dir/counter.log" counting 120 || problems+=("the frame counter found no driver topics")

started=$(date +%s)
declare -a sims
for ((n = 0; n < radars; n++)); do
    layout=new
    [ "$n" = 1 ] || [ "$n" = 4 ] && layout=old
    "$devel/lib/radar_sim/radar_sim" --port "${ports[n]}" --rate "$rate" --maximal --layout "$layout" \
        --calib "$calib" --radar "$n" --seed "$n" --duration "$seconds" >"$dir/sim_$n.log" 2>&1 &
    sims[n]=$!
done

# A cycle takes the pause and three loads; none starts when it could not end
# a few seconds before the radars stop.
viewers=(show_RadarTargets track_object_show grid_viewer status_overlay)
cycles=0
sleep "$pause"
while kill -0 "$managerPid" 2>/dev/null &&
    [ $(($(date +%s) + pause + 8)) -lt $((started + seconds)) ]; do
    driver="radar_driver_$((cycles % radars))"
    viewer="${viewers[cycles % ${#viewers[@]}]}_$(((cycles + 3) % radars))"
    unload "$driver"
    unload "$viewer"
    unload pcd_recorder
    sleep "$pause"
    load "$driver"
    load "$viewer"
    load pcd_recorder
    cycles=$((cycles + 1))
    sleep "$pause"
done

for ((n = 0; n < radars; n++)); do
    wait "${sims[n]}" || problems+=("radar_sim $n ended with status $?")
done
sleep 3  # the last frames reach the counter
kill -INT "$counter" 2>/dev/null
wait_end "$counter" 30 >/dev/null

managerAlive=yes
kill -0 "$managerPid" 2>/dev/null || managerAlive=no
for name in "${!client[@]}"; do kill -KILL "${client[$name]}" 2>/dev/null; done
for name in "${!client[@]}"; do wait "${client[$name]}" 2>/dev/null; done
kill -INT "$managerPid" 2>/dev/null
wait_end "$managerPid" 60
managerStatus=$?
stop_master

[ "$managerAlive" = yes ] || problems+=("the manager died while the radars sent (status $managerStatus)")
[ "$managerAlive" = no ] || [ "$managerStatus" -eq 0 ] ||
    problems+=("the manager ended with status $managerStatus (255: killed a minute after SIGINT)")
files=$(find "$dir/pcd" -name '*.pcd' | wc -l)
[ "$files" -gt 0 ] || problems+=("the recorder wrote no PCD file")
/usr/bin/python3 "$here/nodelet_soak_frames.py" check "$dir/frames.log" "$events" "$dir/sim_{radar}.log" "$radars" \
    >"$dir/frames.txt" 2>&1 || problems+=("frames lost, see $dir/frames.txt")
findings=0
while IFS= read -r line; do
    problems+=("manager: $line")
    findings=$((findings + 1))
done < <(report_lines "$log")

sed 's/^/nodelet: /' "$dir/frames.txt"
echo "nodelet: $workers worker threads, $((radars * 5 + 2)) nodelets, $cycles unload/load cycles" \
    "(each a driver, a viewer and the recorder), $files PCD files, $findings sanitizer reports," \
    "manager exit status $managerStatus"
if [ ${#problems[@]} -gt 0 ]; then
    printf '%s\n' "${problems[@]}" >"$dir/failure.log"
    junit_case "$results/nodelet.xml" nodelet_soak nodelet "$dir/failure.log"
    echo "nodelet: FAILED, see $dir"
    sed 's/^/    /' "$dir/failure.log"
    exit 1
fi
rm -rf "$dir/pcd"
junit_case "$results/nodelet.xml" nodelet_soak nodelet
echo "nodelet: no finding"
