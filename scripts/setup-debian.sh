#!/bin/sh
# Installs what corrkit needs to build, test and run its demo on Debian
# (12, 13) or Ubuntu (22.04, 24.04), skipping what is already installed.
# Needs root (or sudo) only when something is missing.
set -eu

# One requirement a line. Where a package changed its name between
# releases, the line lists the names, newest first: a requirement is met
# when any of them is installed, and otherwise the first name the
# distribution offers is installed.
REQUIREMENTS='
cmake
make
g++
pkg-config
libgtest-dev
libgmock-dev
libbenchmark-dev
octave
octave-dev liboctave-dev
octave-signal
gnuplot-nox
fonts-freefont-otf
clang
libclang-rt-dev libclang-common-14-dev
'
# Octave's headers and mkoctfile: octave-dev from Debian 12 on (where
# liboctave-dev is only a transitional name) and in Ubuntu 24.04,
# liboctave-dev in Ubuntu 22.04. The sanitizer and libFuzzer runtimes of the
# default clang: libclang-rt-dev in Debian 12 and 13 and Ubuntu 24.04; in
# Ubuntu 22.04 they come with clang 14's libclang-common-14-dev.

# FFTW for the library's FFT method of the lagged-product correlogram
# (double precision) and the batch benchmark's FFT comparison (single).
REQUIREMENTS="$REQUIREMENTS
libfftw3-dev
"

# The Python module (pybind11) and its tests, Neo inputs, figures, progress
# bars, and the offline install into a virtual environment (which reaches no
# package index: --no-index --no-build-isolation over these packages).
REQUIREMENTS="$REQUIREMENTS
python3-dev
python3-pybind11
pybind11-dev
python3-numpy
python3-pytest
python3-neo
python3-matplotlib
python3-tqdm
python3-venv
python3-setuptools
python3-wheel
"

# Dask clusters for work beyond one machine, and Zarr stores for results
# larger than memory.
REQUIREMENTS="$REQUIREMENTS
python3-dask
python3-distributed
python3-zarr
"

# The cluster tests' separate hosts (network namespaces, a partition by
# nftables, links delayed by vde_switch and wirefilter), the lab's TLS
# certificates, and a one-node SLURM cluster starting Dask workers.
REQUIREMENTS="$REQUIREMENTS
iproute2
nftables
vde2
openssl
slurm-wlm
munge
"

# Tables of connections and curation decisions (pandas), and the HTML
# report's tests in a real headless browser (Chromium under Selenium).
REQUIREMENTS="$REQUIREMENTS
python3-pandas
chromium
chromium-driver
python3-selenium
"

# The documentation site: Sphinx with its extensions for NumPy-style
# docstrings, the gallery, the C++ header (Breathe over Doxygen's XML) and
# BENCHMARKS.md (MyST), and its theme; checked in the Chromium above.
REQUIREMENTS="$REQUIREMENTS
python3-sphinx
python3-numpydoc
python3-sphinx-gallery
python3-breathe
doxygen
python3-myst-parser
python3-sphinx-rtd-theme
"

# The connection test's validation: SciPy's Poisson distribution and
# mpmath's exact sums as oracles, and the numba correlograms it is
# benchmarked against.
REQUIREMENTS="$REQUIREMENTS
python3-scipy
python3-mpmath
python3-numba
"

# apt-cache policy is read below: its English words, whatever the locale.
export LC_ALL=C

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

offered() {
  apt-cache policy "$1" 2>/dev/null | grep -q '^ *Candidate: [^(]'
}

# The requirements not met, one a line.
missing=$(printf '%s\n' "$REQUIREMENTS" | while read -r names; do
  [ -n "$names" ] || continue
  for name in $names; do
    if installed "$name"; then continue 2; fi
  done
  echo "$names"
done)

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "corrkit: missing: $(echo "$missing" | tr '\n' ' ')(run this script as root to install)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq

# For each requirement not met, the first of its names on offer ("!" when
# none is).
chosen=$(printf '%s\n' "$missing" | while read -r names; do
  for name in $names; do
    if offered "$name"; then echo "$name"; continue 2; fi
  done
  echo "corrkit: this distribution offers none of: $names" >&2
  echo "!"
done)
case "$chosen" in *!*) exit 1 ;; esac
chosen=$(echo "$chosen" | tr '\n' ' ')

echo "corrkit: installing $chosen"
# Waits for the package lock instead of failing while another apt (such as a
# fresh machine's automatic updates) holds it.
# shellcheck disable=SC2086 # one word per package
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 $chosen
