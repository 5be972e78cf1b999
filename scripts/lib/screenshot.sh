# shellcheck shell=bash
# Screenshots that show a program painted (sourced). Inside a `bash -c` script, define the function there with
# "$(declare -f wait_for_picture)".

# Takes screenshots with COMMAND (which writes SHOT) until one has more than MINIMUM colours, for at most SECONDS,
# and prints the count. Fails with the reason otherwise: the screen stayed blank.
wait_for_picture() { # SHOT MINIMUM SECONDS COMMAND...
    local shot=$1 minimum=$2 seconds=$3 colours
    shift 3
    local deadline=$((SECONDS + seconds))
    while :; do
        colours=0
        if "$@"; then colours=$(/usr/bin/convert "$shot" -format %k info: 2>/dev/null || echo 0); fi
        if [ "$colours" -gt "$minimum" ]; then
            echo "$(basename "$shot"): $colours colours"
            return 0
        fi
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.5
    done
    echo "$(basename "$shot") still has $colours colours after $seconds s: the screen stayed blank" >&2
    return 1
}
