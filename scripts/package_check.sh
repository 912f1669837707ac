#!/usr/bin/env bash
# Builds the three packages and checks them the way a user meets them:
#   - the .deb and the .tar.gz from the Linux build, the .zip of the Windows .exe files from
#     the i686 cross build (each build is configured and built first if need be; after
#     ./run_tests.sh and scripts/windows.sh there is nothing left to build);
#   - the .deb is installed with apt-get, every program it installed runs from PATH on
#     the sample of tools/make_sample.py and its results are compared with what they must
#     be, and the package is removed again;
#   - the .tar.gz and the .zip are listed and must hold every program and the README; the
#     .exe files must need no DLL beyond those of Windows itself.
# The packages are left in <build>/packages/.
# Usage: scripts/package_check.sh [linux-build-dir] [windows-build-dir]
#        (default: build and build-win32). It installs and removes the package
#        system-wide, so it runs as root or with sudo rights, and it refuses to start when
#        the package is installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
linux_build=${1:-build}
windows_build=${2:-build-win32}
package=quellar-tools
# The five programs that every package must hold; a program added later is found in the
# .deb and run too (see below).
programs=(ql_data ql_pack xtrak ql_unpack ql_unzip)

scripts/deps.sh dpkg-dev g++-mingw-w64-i686-posix libz-mingw-w64-dev googletest
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

fail() {
  echo "package check: $*" >&2
  exit 1
}

if dpkg -s "$package" >/dev/null 2>&1; then
  fail "$package is installed on this machine already; remove it first (apt-get remove $package)"
fi

echo "== packages from $linux_build and $windows_build"
# The same configuration as ./run_tests.sh and scripts/windows.sh give them: Release,
# without sanitizers, so that an existing build is used as it is.
configure=(cmake -S . -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DQL_SANITIZE=OFF -DQL_FUZZ=OFF)
"${configure[@]}" -B "$linux_build" >/dev/null
"${configure[@]}" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build "$linux_build"
cmake --build "$windows_build"
linux_out="$(cd "$linux_build" && pwd)/packages"
windows_out="$(cd "$windows_build" && pwd)/packages"
rm -rf "$linux_out" "$windows_out"
(cd "$linux_build" && cpack -B "$linux_out")
(cd "$windows_build" && cpack -B "$windows_out")

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux_build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $linux_build/CMakeCache.txt"
deb="$linux_out/${package}_${version}_$(dpkg --print-architecture).deb"
tgz="$linux_out/$package-$version-Linux-$(uname -m).tar.gz"
zip="$windows_out/$package-$version-win32.zip"
for file in "$deb" "$tgz" "$zip"; do
  [ -f "$file" ] || fail "missing package $file (made: $(ls "$linux_out" "$windows_out" | tr '\n' ' '))"
done

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    $sudo_cmd apt-get remove -y -qq -o Dpkg::Use-Pty=0 "$package" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"

echo
echo "== install it"
installed=1
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends "$deb"
mapfile -t installed_programs < <(dpkg -L "$package" | grep '^/usr/bin/.' | sort)
echo "installed programs: ${installed_programs[*]}"
[ -f "/usr/share/doc/$package/README.md" ] || fail "the README is not in /usr/share/doc/$package/"
for program in "${programs[@]}"; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] ||
    fail "$program is not found as /usr/bin/$program on PATH (found: $(command -v "$program" || echo nothing))"
done

echo
echo "== the installed programs on the sample"
# As run_sample.sh does with the built ones, each program once, and every result checked.
sample="$work/sample"
python3 tools/make_sample.py "$sample" >/dev/null
cd "$sample"

echo "-- ql_unpack data.pak"
ql_unpack data.pak
diff -r expected data.pak.dir
echo "data.pak.dir holds every entry of data.pak, compressed entries expanded"

echo "-- ql_data island.lnd"
# The tiles' voxel maps are read from the current directory.
(cd data.pak.dir && ql_data island.lnd) | tee "$work/ql_data.out"
grep -Fqx "# version : $version" "$work/ql_data.out" || fail "ql_data's banner does not show version $version"
[ -s data.pak.dir/island.lnd.tga ] || fail "ql_data wrote no island.lnd.tga"

echo "-- ql_pack game"
ql_pack game
[ -s game.pak ] || fail "ql_pack wrote no game.pak"

echo "-- xtrak -e game.pak"
mkdir game.x
status=0
(cd game.x && xtrak -e ../game.pak) || status=$?
# xtrak keeps its historical exit status: 1 when every entry was fine.
[ "$status" -eq 1 ] || fail "xtrak -e game.pak failed (status $status)"
diff -r game game.x
echo "game.x holds the same files as game/"

echo "-- ql_unzip -extract on a wrapper that xtrak wrote"
# data.pak's compressed entry readme.txt comes out of xtrak as the one-member ZIP readme.txt.zip.
mkdir data.x
status=0
(cd data.x && xtrak -e ../data.pak readme.txt >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "xtrak -e data.pak readme.txt failed (status $status)"
(cd data.x && ql_unzip -extract readme.txt.zip)
cmp expected/readme.txt data.x/readme.txt
echo "readme.txt expanded as it must be"

# A program added to the toolset after these lines were written: it must start and print
# its banner (its own check on the sample belongs above).
for path in "${installed_programs[@]}"; do
  program=$(basename "$path")
  [[ " ${programs[*]} " == *" $program "* ]] && continue
  echo "-- $program (without arguments)"
  status=0
  timeout 60 "$program" </dev/null >"$work/extra.out" 2>&1 || status=$?
  cat "$work/extra.out"
  [ "$status" -lt 124 ] || fail "$program did not end normally (status $status)"
  head -n 1 "$work/extra.out" | grep -q '^#' || fail "$program printed no banner"
done
cd "$root"

echo
echo "== remove it"
$sudo_cmd apt-get remove -y -qq -o Dpkg::Use-Pty=0 "$package"
installed=0
for path in "${installed_programs[@]}"; do
  [ ! -e "$path" ] || fail "$path is still there after the package was removed"
done
echo "removed, and its programs are gone"

# contains LISTING NAME...: every NAME is a line of LISTING.
contains() {
  local listing=$1
  shift
  for name in "$@"; do
    grep -Fqx -- "$name" <<<"$listing" || fail "$name is missing from the package"
  done
}

echo
echo "== $(basename "$tgz")"
listing=$(tar -tzf "$tgz")
echo "$listing"
top="$package-$version-Linux-$(uname -m)"
contains "$listing" "${programs[@]/#/$top/bin/}" "$top/share/doc/$package/README.md"

echo
echo "== $(basename "$zip")"
python3 -m zipfile -l "$zip"
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
top="$package-$version-win32"
exes=("${programs[@]/#/$top/}")
contains "$listing" "${exes[@]/%/.exe}" "$top/README.md"
# Statically linked: each .exe imports only DLLs that come with Windows, none of the
# compiler's run-time DLLs (libstdc++, libgcc, winpthread).
python3 -m zipfile -e "$zip" "$work/zip"
for exe in "$work/zip/$top"/*.exe; do
  dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
  echo "$(basename "$exe") imports: $dlls"
  i686-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-i386' || fail "$(basename "$exe") is not a 32-bit Windows program"
  if grep -Eiq 'libstdc|libgcc|winpthread' <<<"$dlls"; then
    fail "$(basename "$exe") needs a compiler run-time DLL"
  fi
done

echo
echo "Packages checked:"
echo "  $deb"
echo "  $tgz"
echo "  $zip"
