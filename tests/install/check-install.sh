#!/usr/bin/env bash
# Install check, run by .ci/run. Two builds, each installed into a temporary
# prefix:
#   static  -DVQ_TESTS=OFF with GoogleTest hidden, so the build needs none;
#           configured for /usr, so it also makes the Debian package
#   shared  -DBUILD_SHARED_LIBS=ON, with the whole test suite run against the
#           shared library
# For each: the installed tree holds the tools, the library, the headers, the
# CMake package, the pkg-config file, the man pages, the completions and the
# example files; the installed vqstat reports the examples as expected; a small
# consumer program builds against the installed tree through CMake and through
# pkg-config, writes a training set with WriteCodebook and reads it back; the
# installed man pages format without warnings and the completion works. Then
# the Debian package of the static build: lintian finds no error in it; its
# contents, its declared dependencies against the libraries its programs load;
# from an extracted copy the tool and the consumer (through the packaged
# pkg-config file) run, man finds the pages and bash-completion loads the
# completions from where the package puts them. Last, the pip recipes of the
# README: Debian's python3 in a virtual environment with its system packages,
# and a bare virtual environment, which lacks the build requirement 'wheel'
# until it is installed from Debian's wheel file.
#
# Build folders: build-install-static and build-install-shared at the top of
# the source tree. Usage: tests/install/check-install.sh
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
here=$source_dir/tests/install
expected=$here/expected/image4x4.stdout
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "-- $*"; }

# The folder that holds vqstat.pc's pkgconfig folder: the installed libdir.
libdir_of() {
    local pc
    pc=$(find "$1" -name vqstat.pc -path '*/pkgconfig/*' | head -n 1)
    [[ -n $pc ]] || fail "$1: no pkgconfig/vqstat.pc"
    dirname "$(dirname "$pc")"
}

# Runs <vqstat> on the example files in <folder> and compares the report.
check_report() {
    local tool=$1 folder=$2
    (cd "$folder" && "$tool" image4x4 image4x4) >"$work/report" || fail "$tool exited with $?"
    diff -u "$expected" "$work/report" || fail "$tool: unexpected report"
}

# The tools of a package of their own (vqstat-mpi, built where MPI is found).
own_package_tools="vqstat-mpi"

# What every install holds besides the library: for each man page source
# doc/<tool>.1.scd the tool and its page, for each completion/<tool>.bash the
# tool and its completion. With "vqstat" as argument only those of the
# package vqstat, with "vqstat-mpi" only those of that package.
tool_paths() {
    local source tool package=${1:-}
    for source in "$source_dir"/doc/*.1.scd; do
        tool=$(basename "$source" .1.scd)
        if [[ $package == vqstat && " $own_package_tools " == *" $tool "* ]]; then continue; fi
        if [[ $package == vqstat-mpi && $tool != vqstat-mpi ]]; then continue; fi
        echo "bin/$tool share/man/man1/$tool.1.gz"
    done
    [[ $package != vqstat-mpi ]] || return 0
    for source in "$source_dir"/completion/*.bash; do
        tool=$(basename "$source" .bash)
        echo "bin/$tool share/bash-completion/completions/$tool"
    done
}

check_tree() {
    local prefix=$1 kind=$2 libdir path
    libdir=$(libdir_of "$prefix")
    # shellcheck disable=SC2046
    for path in $(tool_paths) \
        include/vqstat/cb/cbfile.h include/vqstat/cb/codebook.h \
        include/vqstat/file/safewrite.h include/vqstat/interfc/messages.h \
        include/vqstat/memctrl/memctrl.h \
        share/doc/vqstat/examples/image4x4.ts share/doc/vqstat/examples/image4x4.cb \
        share/doc/vqstat/examples/image4x4.pa share/doc/vqstat/copyright \
        share/doc/vqstat/changelog.gz; do
        [[ -f $prefix/$path ]] || fail "$kind install: no $path"
    done
    for path in cmake/vqstat/vqstatConfig.cmake cmake/vqstat/vqstatConfigVersion.cmake \
        cmake/vqstat/vqstatTargets.cmake pkgconfig/vqstat.pc; do
        [[ -f $libdir/$path ]] || fail "$kind install: no $path in $libdir"
    done
    if [[ $kind == static ]]; then
        [[ -f $libdir/libvqmodules.a ]] || fail "static install: no libvqmodules.a"
    else
        [[ -L $libdir/libvqmodules.so && -f $libdir/libvqmodules.so ]] ||
            fail "shared install: no link libvqmodules.so to the library"
        local soname
        soname=$(readelf -d "$libdir/libvqmodules.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
        [[ $soname == libvqmodules.so.* && -f $libdir/$soname ]] ||
            fail "shared install: no file for the soname '$soname'"
        [[ ! -e $libdir/libvqmodules.a ]] || fail "shared install: a static library as well"
    fi
}

check_docs() {
    local prefix=$1 page
    for page in "$prefix"/share/man/man1/*.1.gz; do
        case $(basename "$page") in
            vqstat.1.gz) "$here/check-manpage.sh" "$page" "$prefix/bin/vqstat" ;;
            vqconvert.1.gz) "$here/check-manpage.sh" "$page" "$prefix/bin/vqconvert" --help ;;
            vqeval.1.gz) "$here/check-manpage.sh" "$page" "$prefix/bin/vqeval" --help ;;
            *) "$here/check-manpage.sh" "$page" ;;
        esac
    done
    local completion tool
    for completion in "$prefix"/share/bash-completion/completions/*; do
        tool=$(basename "$completion")
        bash "$source_dir/tests/completion/run_cases.sh" "$completion" "$tool" \
            "$source_dir/tests/completion/$tool.cases" >/dev/null ||
            fail "installed completion of $tool"
    done
}

# Does the program load the modules' shared library?
loads_modules() {
    readelf -d "$1" | grep -q 'Shared library: \[libvqmodules\.so'
}

check_consumers() {
    local prefix=$1 kind=$2 libdir out
    libdir=$(libdir_of "$prefix")

    step "$kind: consumer through CMake"
    out=$work/consumer-cmake-$kind
    cmake -S "$here/consumer" -B "$out" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$out" -j4 >/dev/null
    "$out/consumer" "$work/cmake-$kind.ts"

    step "$kind: consumer through pkg-config"
    local flags
    if [[ $kind == static ]]; then
        flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs --static vqstat)
    else
        flags="$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs vqstat) -Wl,-rpath,$libdir"
    fi
    # shellcheck disable=SC2086
    c++ -O2 -o "$work/consumer-pc-$kind" "$here/consumer/consumer.cpp" $flags
    "$work/consumer-pc-$kind" "$work/pc-$kind.ts"

    for program in "$out/consumer" "$work/consumer-pc-$kind"; do
        if [[ $kind == shared ]]; then
            loads_modules "$program" || fail "$program does not load libvqmodules.so"
        else
            ! loads_modules "$program" || fail "$program loads a shared libvqmodules"
        fi
    done
}

install_and_check() {
    local kind=$1 build=$2 prefix=$work/prefix-$1
    step "$kind: install into a temporary prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    check_tree "$prefix" "$kind"
    step "$kind: installed vqstat on the example files"
    check_report "$prefix/bin/vqstat" "$prefix/share/doc/vqstat/examples"
    if [[ $kind == shared ]]; then
        loads_modules "$prefix/bin/vqstat" || fail "shared vqstat does not load libvqmodules.so"
    fi
    step "$kind: man pages and completion"
    check_docs "$prefix"
    check_consumers "$prefix" "$kind"
}

# man and bash-completion find the pages and the completions of the package
# extracted under root where they look for those of an installed package:
# man through its MANPATH, bash-completion through XDG_DATA_DIRS.
check_package_lookups() {
    local root=$1 source tool found
    for source in "$source_dir"/doc/*.1.scd; do
        tool=$(basename "$source" .1.scd)
        found=$(MANPATH=$root/usr/share/man man -w "$tool") || fail "man finds no page $tool"
        [[ $found == "$root/usr/share/man/man1/$tool.1.gz" ]] || fail "man finds $found for $tool"
        found=$(MANPATH=$root/usr/share/man MANWIDTH=80 man "$tool" 2>/dev/null) || true
        grep -q '^NAME' <<<"$found" || fail "man $tool shows no page"
    done
    for source in "$source_dir"/completion/*.bash; do
        tool=$(basename "$source" .bash)
        # shellcheck disable=SC2016
        found=$(XDG_DATA_DIRS=$root/usr/share bash -c \
            'source /usr/share/bash-completion/bash_completion && __load_completion "$1" &&
             complete -p "$1"' - "$tool") || true
        [[ $found == *"-F "* ]] ||
            fail "bash-completion does not load the packaged completion of $tool"
    done
}

# pip: builds and installs the Python package into the virtual environment
# venv; the remaining arguments go to pip install.
pip_install() {
    local venv=$1
    shift
    (cd "$source_dir" && "$venv/bin/pip" install --no-build-isolation "$@" .) >"$work/pip.log" 2>&1
}

pip_failed() {
    tail -n 30 "$work/pip.log"
    fail "pip install"
}

check_pip_recipes() {
    local version venv=$work/venv-debian
    version=$(sed -n 's/^project(vqstat VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
    step "pip: Debian's python3, a virtual environment with its system packages"
    /usr/bin/python3 -m venv --system-site-packages "$venv"
    pip_install "$venv" --check-build-dependencies || pip_failed
    [[ $(cd "$work" && "$venv/bin/python" -c 'import vqstat; print(vqstat.__version__)') == \
        "$version" ]] || fail "the pip-installed vqstat is not version $version"

    step "pip: a virtual environment without the package wheel"
    venv=$work/venv-bare
    /usr/bin/python3 -m venv "$venv"
    ! pip_install "$venv" --check-build-dependencies --no-deps &&
        grep -q "dependencies for .* are missing: 'wheel'" "$work/pip.log" ||
        fail "pip does not name the missing build requirement wheel"
    ! pip_install "$venv" --no-deps && grep -q "needs the package 'wheel'" "$work/pip.log" ||
        fail "setup.py does not say that wheel is missing"
    "$venv/bin/pip" install -q /usr/share/python-wheels/wheel-*.whl
    pip_install "$venv" --check-build-dependencies --no-deps || pip_failed
    [[ $("$venv/bin/pip" show vqstat | sed -n 's/^Version: //p') == "$version" ]] ||
        fail "pip show vqstat does not say version $version"
}

static=$source_dir/build-install-static
shared=$source_dir/build-install-shared

step "static build without GoogleTest"
cmake -S "$source_dir" -B "$static" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVQ_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli >/dev/null
cmake --build "$static" -j4 >/dev/null
install_and_check static "$static"

step "shared build and its tests"
cmake -S "$source_dir" -B "$shared" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON >/dev/null
cmake --build "$shared" -j4 >/dev/null
if ! ctest --test-dir "$shared" -j4 --output-on-failure >"$work/ctest.log" 2>&1; then
    grep -E -A20 '\*\*\*|Failed' "$work/ctest.log" | tail -n 60
    fail "tests of the shared build"
fi
install_and_check shared "$shared"

# Every shared library the packaged programs load must come from a package
# that their package depends on.
check_depends() {
    local deb=$1 program library owners owner found depends names multiarch
    shift
    depends=$(dpkg-deb -f "$deb" Depends)
    # Package names only, one a line: "libc6 (>= 2.34), libgomp1" gives libc6 and libgomp1.
    names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
    multiarch=$(gcc -print-multiarch)
    for program in "$@"; do
        for library in $(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
            owners=$(dpkg -S "*/$multiarch/$library" 2>/dev/null | cut -d: -f1 | sort -u)
            [[ -n $owners ]] || fail "$program: no package holds $library"
            found=no
            for owner in $owners; do
                if grep -Fqx "$owner" <<<"$names"; then found=yes; fi
            done
            [[ $found == yes ]] ||
                fail "$(basename "$program") loads $library (from $owners), which Depends lacks: $depends"
        done
    done
}

# The package vqstat-mpi beside vqstat: lintian, its program and page and
# nothing else of the tree, Depends on MPI (which vqstat's lacks), and its
# libraries; then it is extracted beside vqstat's package under root.
check_mpi_package() {
    local deb=$1 root=$2 path
    lintian --fail-on error "$deb" || fail "lintian: errors in $(basename "$deb")"
    dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' >"$work/mpi-contents"
    for path in $(tool_paths vqstat-mpi) share/doc/vqstat-mpi/copyright; do
        grep -Fqx "./usr/$path" "$work/mpi-contents" || fail "vqstat-mpi lacks /usr/$path"
    done
    [[ $(wc -l <"$work/mpi-contents") == 4 ]] || fail "vqstat-mpi holds more: $(cat "$work/mpi-contents")"
    ! grep -q vqstat-mpi "$work/contents" || fail "the package vqstat holds vqstat-mpi"
    ! grep -q mpi <<<"$(dpkg-deb -f "$static"/vqstat_*.deb Depends)" || fail "vqstat depends on MPI"
    dpkg-deb -x "$deb" "$root"
    check_depends "$deb" "$root/usr/bin/vqstat-mpi"
}

step "Debian package"
rm -f "$static"/vqstat_*.deb "$static"/vqstat-mpi_*.deb
(cd "$static" && cpack -G DEB >/dev/null)
deb=$(ls "$static"/vqstat_*.deb)
# Its tags go to the log; an error fails the check.
lintian --fail-on error "$deb" || fail "lintian: errors in $(basename "$deb")"
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -Eq '(^|, )bash-completion(,|$)' <<<"$recommends" ||
    fail "Recommends lacks bash-completion: $recommends"
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
for path in $(tool_paths vqstat); do
    grep -Fqx "./usr/$path" "$work/contents" || fail "package lacks /usr/$path"
done
for pattern in '^\./usr/lib/(.*/)?libvqmodules\.a$' \
    '^\./usr/include/vqstat/cb/cbfile\.h$' \
    '^\./usr/lib/(.*/)?cmake/vqstat/vqstatConfig\.cmake$' \
    '^\./usr/lib/(.*/)?pkgconfig/vqstat\.pc$' \
    '^\./usr/share/doc/vqstat/examples/image4x4\.ts$'; do
    grep -Eq "$pattern" "$work/contents" || fail "package lacks $pattern"
done
dpkg-deb -x "$deb" "$work/deb"
check_report "$work/deb/usr/bin/vqstat" "$work/deb/usr/share/doc/vqstat/examples"
check_depends "$deb" "$work"/deb/usr/bin/*
mpideb=$(ls "$static"/vqstat-mpi_*.deb 2>/dev/null || true)
if [[ -n $mpideb ]]; then
    step "Debian package vqstat-mpi"
    check_mpi_package "$mpideb" "$work/deb"
fi
check_package_lookups "$work/deb"
# The packaged library and headers, through the packaged pkg-config file.
deb_libdir=$(libdir_of "$work/deb/usr")
# shellcheck disable=SC2046
c++ -O2 -o "$work/consumer-deb" "$here/consumer/consumer.cpp" \
    $(PKG_CONFIG_PATH=$deb_libdir/pkgconfig pkg-config --cflags --libs --static vqstat)
"$work/consumer-deb" "$work/deb.ts"

check_pip_recipes
echo "install check passed: $(basename "$deb")"
