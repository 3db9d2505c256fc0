# Sourced by the soak scripts: ports, a private master on loopback, waiting
# for processes and console lines, and the sanitizer report lines of a log.

free_port()
{
    /usr/bin/python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.$1); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
}

# Starts a ROS master on a free loopback port, logging into $1, and points
# ROS_MASTER_URI at it; its process id in soak_master.
start_master()
{
    local port waited=0
    port=$(free_port SOCK_STREAM)
    export ROS_MASTER_URI="http://127.0.0.1:$port" ROS_IP=127.0.0.1
    unset ROS_HOSTNAME
    /usr/bin/rosmaster --core -p "$port" >"$1" 2>&1 &
    soak_master=$!
    until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
        sleep 0.2
        waited=$((waited + 1))
        [ "$waited" -lt 100 ] || break
    done
}

stop_master()
{
    kill -INT "$soak_master" 2>/dev/null
    wait_end "$soak_master" 30 >/dev/null
}

# Waits up to $2 seconds for process $1 to end; its exit status, or 255 when it had to be killed.
wait_end()
{
    local pid="$1" limit="$2" waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$((limit * 10))" ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return 255
    fi
    wait "$pid"
}

# Waits up to $3 seconds for the text $2 to appear in file $1 (at least $4 times, default once).
wait_for_line()
{
    local file="$1" text="$2" limit="$3" times="${4:-1}" waited=0
    until [ "$(grep -cF -- "$text" "$file" 2>/dev/null)" -ge "$times" ]; do
        [ "$waited" -ge "$((limit * 10))" ] && return 1
        sleep 0.1
        waited=$((waited + 1))
    done
}

report_lines()
{
    grep -E '(SUMMARY: [A-Za-z]*Sanitizer|==ERROR: [A-Za-z]*Sanitizer|: runtime error: )' "$1"
}
