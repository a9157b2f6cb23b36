# as_root.sh - sourced by the scripts that need root (network namespaces,
# packages). Without sudo, as root on a minimal Debian, they simply run; as a
# user they run once more through sudo; without either they say what to do.
#
#   . "$(dirname "$0")/as_root.sh"
#   as_root SHELL SCRIPT VARIABLE_NAMES -- ARGS...
#
# returns when already root; otherwise runs `SHELL SCRIPT ARGS...` as root
# through sudo with the named environment variables kept (sudo would drop
# them), and does not return.
as_root() {
    as_root_shell=$1
    as_root_script=$2
    as_root_names=$3
    shift 3
    [ "${1:-}" = "--" ] && shift
    [ "$(id -u)" = 0 ] && return 0
    if ! command -v sudo >/dev/null 2>&1; then
        echo "$as_root_script needs root (network namespaces, packages), and sudo is not installed." >&2
        echo "Run it as root, for example: su -c '$as_root_shell $as_root_script'" >&2
        exit 1
    fi
    # env NAME=VALUE... SHELL SCRIPT ARGS, built from the back.
    set -- "$as_root_shell" "$as_root_script" "$@"
    for as_root_name in $as_root_names; do
        if eval "[ -n \"\${$as_root_name+set}\" ]"; then
            eval "set -- \"$as_root_name=\${$as_root_name}\" \"\$@\""
        fi
    done
    echo "$as_root_script needs root: running it through sudo" >&2
    exec sudo -- env "$@"
}
