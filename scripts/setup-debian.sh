#!/bin/sh
# Installs what corrkit needs to build, test and run its demo on Debian or
# Ubuntu, skipping packages that are already installed. Needs root (or sudo)
# only when something is missing.
set -eu

PACKAGES="cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
octave liboctave-dev octave-signal gnuplot-nox fonts-freefont-otf \
clang libclang-rt-dev"
# FFTW (double precision) for the library's FFT method of the lagged-product
# correlogram.
PACKAGES="$PACKAGES libfftw3-dev"

missing=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

echo "corrkit: installing$missing"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "corrkit: missing packages:$missing; run this script as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
