#!/bin/bash
# The whole pipeline as nodelets in one sanitizer-built manager
# (radar_nodelet_manager, WORKERS worker threads): six simulated radars with
# RATE frames per second, six drivers, every radar's point,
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
# The simulated radars are RADAR_SIM when that names a program (the
# workspace's plain build, which leaves the cores to the manager), else
# DEVEL_DIR's radar_sim. They send the road scene; SIM_FRAMES=--maximal
# sends the largest frames instead (more than two cores' work for the
# sanitizer-built manager at six radars and 20 Hz).
# Usage: [RADAR_SIM=PROGRAM] [SIM_FRAMES=OPTIONS] nodelet_soak.sh DEVEL_DIR RESULTS_DIR SECONDS [RATE [WORKERS [PAUSE]]]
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
sim="${RADAR_SIM:-}"
[ -n "$sim" ] && [ -x "$sim" ] || sim="$devel/lib/radar_sim/radar_sim"
nodelet=$(catkin_find --first-only --libexec nodelet nodelet)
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

# start_load NAME [TYPE PARAM...]: through the manager's load service (a
# `nodelet load` client that stays until it is killed, as in the launch
# files); without TYPE as the last time. The nodelet is loaded once it has
# printed its set-up line once more than before: loaded NAME waits for that.
declare -A loads
start_load()
{
    local name="$1"
    shift
    [ $# -gt 0 ] && args[$name]=$(printf '%q ' "$@")
    local command text
    eval "command=(${args[$name]})"
    text=$(ready_line "$name")
    loads[$text]=$((${loads[$text]:-0} + 1))
    echo "$(now) load $name" >>"$events"
    "$nodelet" load "${command[0]}" "$manager" __name:="$name" --no-bond "${command[@]:1}" \
        >>"$dir/clients/$name.log" 2>&1 &
    client[$name]=$!
}

loaded()
{
    local text
    text=$(ready_line "$1")
    kill -0 "$managerPid" 2>/dev/null || return
    wait_for_line "$log" "$text" 300 "${loads[$text]}" || problems+=("$1 did not load")
}

load()
{
    start_load "$@"
    loaded "$1"
}

unload()
{
    local name="$1"
    echo "$(now) unload $name" >>"$events"
    "$nodelet" unload "/$name" "$manager" >>"$dir/clients/$name.log" 2>&1 ||
        problems+=("unloading $name failed, see $dir/clients/$name.log")
    # The client has nothing left to do: without a bond it never heard of the unload.
    { kill -KILL "${client[$name]}" && wait "${client[$name]}"; } 2>/dev/null
}

# Whatever way the script ends, no process of it stays.
cleanup()
{
    local pid
    for pid in "${client[@]}" ${sims[@]+"${sims[@]}"} ${counter:-} ${managerPid:-}; do
        kill -KILL "$pid" 2>/dev/null
    done
    [ -z "${soak_master:-}" ] || kill -KILL "$soak_master" 2>/dev/null
}
trap cleanup EXIT

start_master "$dir/master.log"
stdbuf -oL -eL "$devel/lib/radar_bringup/radar_nodelet_manager" manager __name:="$manager" \
    "_num_worker_threads:=$workers" >"$log" 2>&1 &
managerPid=$!
wait_for_line "$log" "Initializing nodelet with $workers worker threads" 120 || problems+=("the manager did not start")

declare -a ports sims
for ((n = 0; n < radars; n++)); do
    ports[n]=$(free_port SOCK_DGRAM)
    # Radars 1 and 4 use the old frame layout and object form, as in the demo.
    form=new
    [ "$n" = 1 ] || [ "$n" = 4 ] && form=old
    start_load "radar_driver_$n" radar_driver/DriverNodelet "_radar_num:=$n" _receive_method:=socket \
        _localIp:=127.0.0.1 "_localPort:=${ports[n]}" _hm_sw:=1 "_od_sw:=$form"
    start_load "show_RadarTargets_$n" point_viewer/PointViewerNodelet "_radar_num:=$n" "_calib_file_path:=$calib" \
        _radar_pcl_v_sw:=on
    start_load "track_object_show_$n" object_viewer/ObjectViewerNodelet "_radar_num:=$n" "_od_sw:=$form"
    start_load "grid_viewer_$n" grid_viewer/GridViewerNodelet "_radar_num:=$n"
    start_load "status_overlay_$n" status_overlay/StatusOverlayNodelet "_radar_num:=$n" "_calib_file_path:=$calib"
done
start_load pcd_recorder pcd_recorder/RecorderNodelet "_calib_file_path:=$calib" "_calib_file_reversed_path:=$zero" \
    "_output_path:=$dir/pcd" _rd_num:=$radars _rd_freq:=10 _pcd_recorder:=1 _pcl_show:=1
start_load ego_motion radar_ego_motion/EgoMotionNodelet "_calib_file_path:=$calib" "_radar_nums:=[0, 1, 2, 3, 4, 5]"
for name in "${!client[@]}"; do loaded "$name"; done

/usr/bin/python3 "$here/nodelet_soak_frames.py" count "$dir/frames.log" "$radars" >"$dir/counter.log" 2>&1 &
counter=$!
wait_for_line "$dir/counter.log" counting 120 || problems+=("the frame counter found no driver topics")

started=$(date +%s)
for ((n = 0; n < radars; n++)); do
    layout=new
    [ "$n" = 1 ] || [ "$n" = 4 ] && layout=old
    LD_LIBRARY_PATH="$(dirname "$(dirname "$sim")"):$LD_LIBRARY_PATH" "$sim" --port "${ports[n]}" --rate "$rate" ${SIM_FRAMES:-} --layout "$layout" \
        --calib "$calib" --radar "$n" --seed "$n" --duration "$seconds" >"$dir/sim_$n.log" 2>&1 &
    sims[n]=$!
done

# No cycle starts when the last one, taken twice, would not end before the radars stop.
viewers=(show_RadarTargets track_object_show grid_viewer status_overlay)
cycles=0
took=$((2 * pause + 4))
sleep "$pause"
while kill -0 "$managerPid" 2>/dev/null &&
    [ $(($(date +%s) + 2 * took)) -lt $((started + seconds)) ]; do
    cycleStart=$(date +%s)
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
    took=$(($(date +%s) - cycleStart))
done

for ((n = 0; n < radars; n++)); do
    wait "${sims[n]}" || problems+=("radar_sim $n ended with status $?")
done
sleep 3  # the last frames reach the counter
kill -INT "$counter" 2>/dev/null
wait_end "$counter" 30 >/dev/null

# The manager's CPU time (user and system) while the radars sent.
cpu=$(awk '{ printf "%.1f", ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$managerPid/stat" 2>/dev/null)
managerAlive=yes
kill -0 "$managerPid" 2>/dev/null || managerAlive=no
{
    for name in "${!client[@]}"; do kill -KILL "${client[$name]}"; done
    for name in "${!client[@]}"; do wait "${client[$name]}"; done
} 2>/dev/null
kill -INT "$managerPid" 2>/dev/null
wait_end "$managerPid" 60
managerStatus=$?
stop_master

if [ "$managerAlive" = no ]; then
    problems+=("the manager died while the radars sent (status $managerStatus); the end of its output:")
    while IFS= read -r line; do problems+=("    $line"); done < <(grep -v '^\s*$' "$log" | tail -n 8)
fi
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
echo "nodelet: radars from $sim, ${cpu:-?} s of CPU time in the manager"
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
