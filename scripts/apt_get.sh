# Sourced by setup.sh: apt_get ARGS... runs apt-get ARGS (through sudo unless
# root, non-interactive), showing its output only when it fails. While another
# process holds the package manager's lock (a freshly started machine updates
# its package lists by itself) it says so once and tries again every
# APT_LOCK_POLL seconds (5), for up to APT_LOCK_WAIT seconds (600) in all;
# after that it fails, saying what holds it up. apt-get speaks in the C locale
# here, whatever the caller's, so that its messages can be read: a lock it
# could open but another process holds is waited on; anything else (not root,
# a read-only folder, a missing package) is reported at once.

# apt's own texts for a lock that another process holds: the holder named,
# fcntl's EAGAIN or EACCES when it could not be named, or apt's summary of either.
apt_lock_held='Could not get lock .*(It is held by process|\((11|13): )|is another process using it\?'

apt_get() {
    local sudo=() output waited=""
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    local deadline=$((SECONDS + ${APT_LOCK_WAIT:-600}))
    while true; do
        if output=$("${sudo[@]}" env LC_ALL=C LANGUAGE= DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1); then
            return 0
        fi
        if ! grep -qE "$apt_lock_held" <<<"$output"; then
            printf '%s\n' "$output" >&2
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            printf '%s\n' "$output" >&2
            echo "another process still holds the package manager's lock after ${APT_LOCK_WAIT:-600} s:" \
                 "let it finish (or stop it), then run this again" >&2
            return 1
        fi
        if [ -z "$waited" ]; then
            echo "waiting for another process to release the package manager's lock" \
                 "(up to ${APT_LOCK_WAIT:-600} s): $(grep -m1 -E "$apt_lock_held" <<<"$output")"
            waited=1
        fi
        sleep "${APT_LOCK_POLL:-5}"
    done
}
