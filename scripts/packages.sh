# Sourced by the project's scripts: installs the Debian packages they need
# when they are missing, or says exactly what to run.
#
#   install_packages WHO PACKAGE...
#
# As root it runs apt-get; otherwise sudo apt-get when sudo is there. When
# it cannot (no root, no sudo, or apt-get failed) it prints apt-get's own
# output and the exact install line on standard error, and returns 1. WHO
# names the script in its messages.

install_packages() {
    local who=$1
    shift
    [ $# -gt 0 ] || return 0
    local apt=(apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "$who: needs the packages $*; as root, run:" >&2
            echo "    apt-get install $*" >&2
            return 1
        fi
        apt=(sudo apt-get)
    fi
    echo "$who: installing $* (${apt[*]} install)" >&2
    local log
    log=$(mktemp)
    if "${apt[@]}" update -q >"$log" 2>&1 && "${apt[@]}" install -y -q "$@" >>"$log" 2>&1; then
        rm -f "$log"
        return 0
    fi
    cat "$log" >&2
    rm -f "$log"
    echo "$who: could not install the packages; run:" >&2
    echo "    ${apt[*]} install $*" >&2
    return 1
}
