# Shared by the scripts beside it: installing packages and building a preset.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ccache then finds what another checkout of the same sources compiled.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

# need GROUP...: makes sure of the packages that scripts/packages.txt lists for those groups.
need() {
    local group wanted=() missing=() package sudo=()
    for group; do
        wanted+=($(sed -n "s/^$group: //p" "$root/scripts/packages.txt"))
    done

    if ! command -v dpkg-query >/dev/null; then
        echo "This is not Debian or Ubuntu, so nothing is installed for you. If the build stops, it lacks your" \
            "system's form of one of these: ${wanted[*]}" >&2
        return
    fi

    for package in "${wanted[@]}"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | head -n 1)" = installed ] ||
            missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0

    echo "Installing ${missing[*]}"
    [ "$(id -u)" = 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq -y --no-install-recommends "${missing[@]}"
}

# build PRESET [TARGET...]: configures build/PRESET with the options in the array `configure`, and builds it.
build() {
    local preset=$1
    shift
    [ -z "${CI:-}" ] || configure+=(-DGRIMHOLLOW_WERROR=ON)
    cmake -S "$root" --preset "$preset" --log-level=WARNING "${configure[@]}" >/dev/null
    cmake --build "$root/build/$preset" ${1:+--target} "$@"
}
configure=()
