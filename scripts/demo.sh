#!/bin/bash
# The whole suite without hardware (run by `make demo`): a private ROS master
# on loopback, simulated radars, one driver and its viewers per radar, the
# PCD recorder, RViz when a display is available, and a live status line.
#
# Environment: DEVEL_DIR (built workspace), DURATION (seconds, 0 = until
# Ctrl-C), RADARS (1 to 6), RATE (frames per second), RVIZ (auto, 1 or 0),
# NODELET (1: drivers, viewers and the recorder as nodelets in one manager),
# DEMO_OUTPUT (where the PCD files and logs go).
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEVEL_DIR="${DEVEL_DIR:-$ROOT/devel}"
DURATION="${DURATION:-0}"
RADARS="${RADARS:-3}"
RATE="${RATE:-10}"
RVIZ="${RVIZ:-auto}"
NODELET="${NODELET:-0}"
DEMO_OUTPUT="${DEMO_OUTPUT:-$ROOT/demo_output}"
PY=/usr/bin/python3

die() { echo "demo: $*" >&2; exit 1; }

[[ "$DURATION" =~ ^[0-9]+$ ]] || die "DURATION must be a whole number of seconds (0: until Ctrl-C), not '$DURATION'"
[[ "$RADARS" =~ ^[1-6]$ ]] || die "RADARS must be 1 to 6, not '$RADARS'"
[[ "$NODELET" =~ ^[01]$ ]] || die "NODELET must be 0 or 1, not '$NODELET'"
nodelet=false
[ "$NODELET" = 1 ] && nodelet=true
[[ "$RATE" =~ ^[0-9]+([.][0-9]+)?$ ]] || die "RATE must be a number of frames per second, not '$RATE'"
[ -f "$DEVEL_DIR/setup.bash" ] || die "no built workspace in $DEVEL_DIR (run make build first)"

# The ROS environment scripts read unset variables.
set +u
# shellcheck disable=SC1091
source "$DEVEL_DIR/setup.bash"
set -u

run_id="$(date +%Y%m%d-%H%M%S)"
pcd_dir="$DEMO_OUTPUT/pcd-$run_id"
log_dir="$DEMO_OUTPUT/logs-$run_id"
mkdir -p "$pcd_dir" "$log_dir" || die "cannot create $pcd_dir"

# A free TCP port for the master and a block of free UDP ports for the radars.
read -r master_port udp_base < <($PY - "$RADARS" <<'PYEOF'
import random, socket, sys
n = int(sys.argv[1])
def free(kind, port=0):
    s = socket.socket(socket.AF_INET, kind)
    try:
        s.bind(('127.0.0.1', port))
        return s.getsockname()[1]
    except OSError:
        return None
    finally:
        s.close()
master = free(socket.SOCK_STREAM)
while True:
    base = random.randint(20000, 60000)
    if all(free(socket.SOCK_DGRAM, base + i) for i in range(n)):
        break
print(master, base)
PYEOF
)
export ROS_MASTER_URI="http://127.0.0.1:$master_port"
export ROS_IP=127.0.0.1
unset ROS_HOSTNAME
export ROS_LOG_DIR="$log_dir/ros"

# Children run in process groups of their own with the default Ctrl-C
# behaviour, so this script decides the order in which they stop.
spawn() {
    local log="$1"; shift
    $PY -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setpgid(0, 0)
os.execvp(sys.argv[1], sys.argv[1:])' "$@" >"$log" 2>&1 &
    echo $!
}

stop_group() {
    local pid="$1" name="$2" grace="$3"
    kill -0 "$pid" 2>/dev/null || return 0
    kill -INT -- "-$pid" 2>/dev/null
    for _ in $(seq $((grace * 10))); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    echo "demo: $name did not stop within ${grace} s; killing it"
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

master_pid=""
launch_pid=""
cleanup() {
    trap - INT TERM EXIT
    [ -n "$launch_pid" ] && stop_group "$launch_pid" "roslaunch" 30
    [ -n "$master_pid" ] && stop_group "$master_pid" "rosmaster" 10
}
interrupted=0
trap cleanup EXIT
# Ctrl-C ends the run; the script itself then stops everything in order.
trap 'interrupted=1' INT TERM

echo "demo: ROS master on $ROS_MASTER_URI"
master_pid=$(spawn "$log_dir/rosmaster.log" rosmaster --core -p "$master_port")
for _ in $(seq 200); do
    [ "$interrupted" = 1 ] && exit 130
    $PY -c "import socket; socket.create_connection(('127.0.0.1', $master_port), 0.5)" 2>/dev/null && break
    kill -0 "$master_pid" 2>/dev/null || die "rosmaster did not start; see $log_dir/rosmaster.log"
    sleep 0.1
done

rviz=false
if [ "$RVIZ" = 1 ] || { [ "$RVIZ" = auto ] && [ -n "${DISPLAY:-}" ]; }; then rviz=true; fi
echo "demo: $RADARS simulated radars at $RATE frames/s on UDP ports $udp_base to $((udp_base + RADARS - 1)); RViz: $rviz"
if [ "$nodelet" = true ]; then echo "demo: drivers, viewers and the recorder run as nodelets in one manager (radar_manager)"; fi
echo "demo: PCD files go to $pcd_dir; node logs to $log_dir"
launch_pid=$(spawn "$log_dir/roslaunch.log" roslaunch radar_bringup demo.launch \
    radars:="$RADARS" base_port:="$udp_base" rate:="$RATE" output_path:="$pcd_dir" rviz:="$rviz" nodelet:="$nodelet" output:=log)

if [ "$DURATION" -gt 0 ]; then
    echo "demo: running for $DURATION s (Ctrl-C stops earlier)"
else
    echo "demo: running until Ctrl-C"
fi
status=130
if [ "$interrupted" = 0 ]; then
    $PY "$ROOT/scripts/demo_status.py" --radars "$RADARS" --pcd-dir "$pcd_dir" --duration "$DURATION"
    status=$?
fi
if ! kill -0 "$launch_pid" 2>/dev/null; then
    echo "demo: roslaunch ended early; see $log_dir/roslaunch.log"
    status=1
fi
echo "demo: stopping"
cleanup
echo "demo: PCD files are in $pcd_dir"
echo "demo: play them back with: roslaunch radar_bringup pcd_playback.launch data_path:=$pcd_dir"
exit $status
