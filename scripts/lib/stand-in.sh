# shellcheck shell=bash
# The local stand-in service (tools/fakecloud) for the scripts (sourced, from the repository's root): starting it,
# and waiting until it served a page. Inside a `bash -c` script, e.g. as another account, define the functions
# there with "$(declare -f stand_in_requests wait_for_page)".

# Starts the stand-in on free loopback ports with the example accounts; DIR receives its test CA, "ports" and
# "requests.log". Sets stand_in_pid and cloud (its HTTP address, http://127.0.0.1:PORT). Fails with the reason
# when it does not listen within 10 s.
start_stand_in() { # DIR
    local dir=$1 port
    mkdir -p "$dir"
    build/tools/fakecloud/fakecloud --http-port 0 --https-port 0 --cert-dir "$dir" \
        --accounts tools/fakecloud/accounts.example.json >"$dir/ports" 2>"$dir/requests.log" &
    stand_in_pid=$!
    for _ in $(seq 100); do
        [ -s "$dir/ports" ] && break
        kill -0 "$stand_in_pid" 2>/dev/null || break
        sleep 0.1
    done
    port=$(sed -n 's/^http=\([0-9]*\) .*/\1/p' "$dir/ports")
    if [ -z "$port" ]; then
        echo "the stand-in service did not start:" >&2
        cat "$dir/requests.log" >&2
        return 1
    fi
    cloud="http://127.0.0.1:$port"
}

# How many requests of PATH (default /Gui, the Lumiface page) the stand-in at CLOUD answered so far.
stand_in_requests() { # CLOUD [PATH]
    local n
    n=$(curl -s "$1/admin/stats" | sed -n "s|.*\"${2:-/Gui}\": *\([0-9]*\).*|\1|p")
    echo "${n:-0}"
}

# Waits until the stand-in at CLOUD answered more than BEFORE requests of PATH (default /Gui) while the process PID
# lives, for at most SECONDS (default 60). Fails with the reason otherwise.
wait_for_page() { # CLOUD BEFORE PID [SECONDS] [PATH]
    local cloud=$1 before=$2 pid=$3 seconds=${4:-60} path=${5:-/Gui}
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(stand_in_requests "$cloud" "$path")" -gt "$before" ] && return 0
        kill -0 "$pid" 2>/dev/null || {
            echo "the program ended before the page $path was asked for" >&2
            return 1
        }
        sleep 0.1
    done
    echo "no page $path asked for within ${seconds} s" >&2
    return 1
}
