# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetching one file of Debian's archive with apt's own tools, in a private apt configuration
# (nothing about the machine's apt set-up is changed), accepting the file from whichever
# revision and suite carries it, by its SHA-256. Sourced by fetch-juce.sh and fetch-clap.sh.
# The archive's address is taken from this machine's apt configuration.
#
# The suites asked: those of TAVELO_DEBIAN_SUITES, else trixie with its updates and security
# uploads. When a suite leaves the archive, name the suites that carry the file now.

# debian_sandbox WORK TYPE: an apt configuration under WORK reading the TYPE indexes (deb or
# deb-src) of the configured Debian archives; sets the array debian_apt of apt's options.
debian_sandbox()
{
    local work=$1 type=$2 main security suites=() extra=()
    # The Debian archives this machine uses: the URIs of its Debian indexes, as apt reports them.
    main=$(apt-cache policy 2>/dev/null | awk '
        /^ *[0-9]+ (https?|file):/ { u = $2; next }
        /release / && /o=Debian/ && !/Security/ && u != "" { print u; exit }')
    security=$(apt-cache policy 2>/dev/null | awk '
        /^ *[0-9]+ (https?|file):/ { u = $2; next }
        /release / && /o=Debian/ && /Security/ && u != "" { print u; exit }')
    if [ -z "$main" ]; then
        echo "$debian_who: no Debian archive found in the apt configuration" >&2
        return 1
    fi
    read -r -a suites <<<"${TAVELO_DEBIAN_SUITES:-trixie trixie-updates}"
    mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/etc/sources.list.d" "$work/etc/preferences.d"
    cat >"$work/etc/sources.list.d/debian.sources" <<SRC
Types: $type
URIs: $main
Suites: ${suites[*]}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    if [ -n "$security" ] && [ -z "${TAVELO_DEBIAN_SUITES:-}" ]; then
        cat >>"$work/etc/sources.list.d/debian.sources" <<SRC

Types: $type
URIs: $security
Suites: trixie-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        extra=(trixie-security)
    fi
    : >"$work/etc/sources.list"
    debian_suites="${suites[*]} ${extra[*]}"
    debian_apt=(-o "Dir::Etc::sourcelist=$work/etc/sources.list"
                -o "Dir::Etc::sourceparts=$work/etc/sources.list.d"
                -o "Dir::Etc::preferencesparts=$work/etc/preferences.d"
                -o "Dir::State::Lists=$work/lists"
                -o "Dir::Cache=$work/cache"
                -o "Dir::Cache::archives=$work/archives"
                -o "Acquire::Languages=none"
                -o "APT::Sandbox::User=$(id -un)"
                -o "Debug::NoLocking=1")
    echo "$debian_who: reading the ${debian_suites% } indexes of the apt configuration's archive" >&2
    # A suite the archive does not carry (any more) is reported and skipped; the file may be in
    # the others.
    apt-get "${debian_apt[@]}" -qq update >&2 ||
        echo "$debian_who: some indexes could not be read; looking in the others" >&2
}

# debian_none_carries FILE SHA256 ADVICE: says that no suite asked carries the file and what to do.
debian_none_carries()
{
    cat >&2 <<MSG
$debian_who: none of the suites ${debian_suites% } of the configured Debian archive carries
$debian_who: $1 with SHA-256 $2.
$debian_who: Name the suites that carry it in TAVELO_DEBIAN_SUITES (e.g. "forky sid"),
$debian_who: or $3
MSG
    return 1
}

# debian_source_version PACKAGE FILE SHA256: the newest version of the source package whose
# files include FILE with that SHA-256, from the sandbox's source indexes; empty if none.
debian_source_version()
{
    apt-cache "${debian_apt[@]}" showsrc "$1" 2>/dev/null | awk -v file="$2" -v sum="$3" '
        /^Package: / { version = ""; in_sums = 0 }
        /^Version: / { version = $2 }
        /^Checksums-Sha256:/ { in_sums = 1; next }
        /^[^ ]/ { in_sums = 0 }
        in_sums && $1 == sum && $3 == file && version != "" { print version }' |
        sort -u | sort -V -r | head -n 1
}

# debian_binary_versions PACKAGE: every version of the binary package the sandbox's indexes list,
# newest first.
debian_binary_versions()
{
    apt-cache "${debian_apt[@]}" show "$1" 2>/dev/null | awk '/^Version: / { print $2 }' |
        sort -u | sort -V -r
}
