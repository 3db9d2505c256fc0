#!/bin/bash
# Runs the sanitizer-built driver and PCD recorder for SECONDS, fed by the
# simulated radar with maximal frames at RATE frames per second, once with the
# driver on a UDP socket and once on a live capture (root only). Both nodes
# are then stopped with SIGINT. A mode fails when a node reports a sanitizer
# finding, does not end within a minute or ends with a status other than 0,
# or when the recorder wrote no file. One JUnit result per mode in RESULTS_DIR.
# Usage: sanitizer_soak.sh DEVEL_DIR RESULTS_DIR SECONDS [RATE]
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sanitizer_env.sh"
source "$here/junit.sh"
source "$here/soak_lib.sh"
devel="$1"
results="$2"
seconds="$3"
rate="${4:-50}"
mkdir -p "$results"
set +u
source "$devel/setup.bash"
set -u

run_mode()
{
    local mode="$1"
    local dir="$results/$mode"
    rm -rf "$dir"
    mkdir -p "$dir/pcd"
    local udpPort
    udpPort=$(free_port SOCK_DGRAM)
    start_master "$dir/master.log"

    local input=(_receive_method:=socket _localIp:=127.0.0.1 "_localPort:=$udpPort")
    local ready=" *** start receive **** "
    if [ "$mode" = capture ]; then
        input=(_receive_method:=pcap _ipv:=4 "_fliter_role:=udp and dst port $udpPort")
        ready="-----Radar 0: IPV4 -----"
    fi
    stdbuf -oL -eL "$devel/lib/radar_driver/radar_driver" __name:=soak_driver _radar_num:=0 "_freq_check:=[10, 0]" \
        "${input[@]}" >"$dir/driver.log" 2>&1 &
    local driver=$!
    stdbuf -oL -eL "$devel/lib/pcd_recorder/pcd_recorder" __name:=soak_recorder _rd_num:=1 _rd_freq:=10 \
        _pcd_recorder:=1 _pcl_show:=1 "_output_path:=$dir/pcd" \
        _calib_file_path:=none _calib_file_reversed_path:=none >"$dir/recorder.log" 2>&1 &
    local recorder=$!

    local problems=()
    wait_for_line "$dir/driver.log" "$ready" 120 || problems+=("the driver did not start its input")
    wait_for_line "$dir/recorder.log" "rd_freq: 10" 120 || problems+=("the recorder did not start")
    sleep 2  # the recorder's subscription connects to the driver

    "$devel/lib/radar_sim/radar_sim" --port "$udpPort" --rate "$rate" --maximal --duration "$seconds" \
        >"$dir/sim.log" 2>&1
    local simStatus=$?

    kill -INT "$driver" "$recorder" 2>/dev/null
    wait_end "$driver" 60
    local driverStatus=$?
    wait_end "$recorder" 60
    local recorderStatus=$?
    stop_master

    local files
    files=$(find "$dir/pcd" -name '*.pcd' | wc -l)
    [ "$simStatus" -eq 0 ] || problems+=("radar_sim ended with status $simStatus")
    [ "$driverStatus" -eq 0 ] || problems+=("the driver ended with status $driverStatus (255: killed after a minute)")
    [ "$recorderStatus" -eq 0 ] || problems+=("the recorder ended with status $recorderStatus (255: killed after a minute)")
    [ "$files" -gt 0 ] || problems+=("the recorder wrote no PCD file")
    local program
    for program in driver recorder; do
        while IFS= read -r line; do problems+=("$program: $line"); done < <(report_lines "$dir/$program.log")
    done

    echo "$mode: $(grep -h '^radar_sim: sent' "$dir/sim.log"); $files PCD files written;" \
        "$(grep -c 'Lost radar frames' "$dir/recorder.log") cycles without a frame;" \
        "exit statuses driver $driverStatus, recorder $recorderStatus"
    if [ ${#problems[@]} -gt 0 ]; then
        printf '%s\n' "${problems[@]}" >"$dir/failure.log"
        junit_case "$results/$mode.xml" sanitizer_soak "$mode" "$dir/failure.log"
        echo "$mode: FAILED, see $dir"
        sed 's/^/    /' "$dir/failure.log"
        return 1
    fi
    rm -rf "$dir/pcd"
    junit_case "$results/$mode.xml" sanitizer_soak "$mode"
    echo "$mode: no finding"
}

status=0
run_mode socket || status=1
if [ "$(id -u)" -eq 0 ]; then
    run_mode capture || status=1
else
    echo "capture: skipped, live capture needs root"
fi
exit $status
