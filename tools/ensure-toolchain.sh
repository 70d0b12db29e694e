#!/usr/bin/env bash
# Makes sure the build and test tools are present on a Debian 12 machine. As root it
# installs what is missing; otherwise it prints the install line and fails.
set -euo pipefail
missing=()
have_package() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = 'install ok installed' ]; }
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)  # CMake's generator, and the kit's template
command -v g++ >/dev/null || missing+=(g++)
command -v clang-format >/dev/null || missing+=(clang-format)
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
command -v wine >/dev/null || missing+=(wine)
have_package wine32:i386 || missing+=(wine32:i386)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
have_package libbenchmark-dev || missing+=(libbenchmark-dev)
[ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)  # blockhost's JSON reports
command -v zip >/dev/null || missing+=(zip)  # the release zips
command -v unzip >/dev/null || missing+=(unzip)
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)  # renders the plot in the package check
command -v python3 >/dev/null && python3 -c "import csv" 2>/dev/null || missing+=(python3)  # the CSV reader test
# Free Pascal and its sources: tools/build-fpc-cross.sh makes the i386-win32 cross compiler
# that builds the kit's Pascal template.
[ -x /usr/lib/x86_64-linux-gnu/fpc/3.2.2/ppcx64 ] || missing+=(fp-compiler-3.2.2)
[ -f /usr/share/fpcsrc/3.2.2/compiler/pp.pas ] || missing+=(fpc-source-3.2.2)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "Missing: ${missing[*]}. Install them with:" >&2
  echo "  sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
    "sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
