"""pip install --no-index --no-build-isolation . : builds corrkit._corrkit
from the project's C++ sources with the project's arithmetic flags, without
CMake.

The source lists are read from the CMakeLists.txt files of the engine,
core and batch folders, so that this build and the CMake build compile the
same files. The vector kernels are compiled once per instruction-set target
(baseline, -mavx2, -mavx512f), each into its own namespace, as
cmake/CorrkitSimd.cmake does; the engines pick one at run time.

Offline, with Debian's setuptools and pybind11 installed:

    python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation --no-index ./python
"""

import os
import pathlib
import platform
import re
import shutil
import subprocess
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent

ENGINE_FOLDERS = ["segcorr_analog", "segcorr_events", "segcorr_mixed",
                  "rawcorr_analog", "rawcorr_events", "rawcorr_mixed"]

# The project's rules: results are bit-exact to a fixed order of single-
# and double-precision operations, so no contraction into fused
# multiply-add and no fast-math, whatever the environment's CFLAGS say.
ARITHMETIC_FLAGS = ["-ffp-contract=off", "-fno-fast-math"]
COMPILE_FLAGS = ["-std=c++17", "-O3", "-fvisibility=hidden", "-pthread"] + ARITHMETIC_FLAGS
SIMD_TARGETS = [("avx2", ["-mavx2"]), ("avx512", ["-mavx512f"])]


def _cmake_call(text, command, target):
    """The arguments of `command(target ...)` in a CMakeLists.txt."""
    match = re.search(r"%s\(\s*%s\b([^)]*)\)" % (re.escape(command), re.escape(target)), text)
    if not match:
        raise RuntimeError(f"{command}({target} ...) not found")
    return match.group(1).split()


def _sources(folder, target, kind):
    text = (REPO / folder / "CMakeLists.txt").read_text()
    words = _cmake_call(text, "add_library", target)
    if not words or words[0] != kind:
        raise RuntimeError(f"add_library({target} {kind} ...) expected in {folder}/CMakeLists.txt")
    library = [str(REPO / folder / w) for w in words[1:] if w.endswith(".cc")]
    kernels = []
    if "corrkit_add_simd_kernels" in text:
        kernels = [str(REPO / folder / w)
                   for w in _cmake_call(text, "corrkit_add_simd_kernels", target) if w.endswith(".cc")]
    if not library:
        raise RuntimeError(f"no sources for {target} in {folder}/CMakeLists.txt")
    return library, kernels


def _all_sources():
    library, kernels = _sources("core", "corrkit_core", "STATIC")
    for folder in ENGINE_FOLDERS:
        more, more_kernels = _sources(folder, f"corrkit_{folder}", "STATIC")
        library += more
        kernels += more_kernels
    library += _sources("batch", "corrkit_batch_objects", "OBJECT")[0]
    library += _sources("connections", "corrkit_connections", "STATIC")[0]
    return library, kernels


def _version():
    header = (REPO / "include" / "corrkit" / "corrkit.h").read_text()
    parts = [re.search(r"kVersion%s = (\d+);" % p, header).group(1) for p in ("Major", "Minor", "Patch")]
    return ".".join(parts)


class BuildWithKernelTargets(build_ext):
    """Compiles each vector kernel once per instruction-set target, with
    that target's flags and namespace, and links the copies with the rest."""

    def _accepts(self, flag):
        with tempfile.TemporaryDirectory() as work:
            probe = os.path.join(work, "probe.cc")
            with open(probe, "w") as out:
                out.write("int main() { return 0; }\n")
            try:
                self.compiler.compile([probe], output_dir=work, extra_postargs=[flag])
            except Exception:
                return False
        return True

    def build_extension(self, ext):
        targets = [("baseline", [])]
        if platform.machine().lower() in ("x86_64", "amd64"):
            targets += [(name, flags) for name, flags in SIMD_TARGETS if self._accepts(flags[0])]
        names = {name for name, _ in targets}
        have = [("CORRKIT_SIMD_HAVE_AVX2", "1" if "avx2" in names else "0"),
                ("CORRKIT_SIMD_HAVE_AVX512", "1" if "avx512" in names else "0")]
        ext.define_macros = list(ext.define_macros) + have
        objects = []
        for name, flags in targets:
            objects += self.compiler.compile(
                ext.kernel_sources, output_dir=os.path.join(self.build_temp, "simd_" + name),
                macros=have + [("CORRKIT_SIMD_NAMESPACE", "simd_" + name)],
                include_dirs=ext.include_dirs, extra_postargs=COMPILE_FLAGS + flags,
                depends=ext.depends)
        ext.extra_objects = list(ext.extra_objects or []) + objects
        super().build_extension(ext)


def _fftw_flags():
    """FFTW's compile and link flags from pkg-config, as the CMake build
    finds it, or None: without FFTW the FFT method is refused."""
    if shutil.which("pkg-config") is None:
        return None
    flags = []
    for kind in ("--cflags", "--libs"):
        found = subprocess.run(["pkg-config", kind, "fftw3"], capture_output=True, text=True,
                               check=False)
        if found.returncode != 0:
            return None
        flags.append(found.stdout.split())
    return flags


def _extension():
    import pybind11

    library, kernels = _all_sources()
    fftw = _fftw_flags()
    ext = Extension(
        "corrkit._corrkit",
        sources=[str(HERE / "src" / "corrkit_module.cc")] + library,
        include_dirs=[str(REPO), str(REPO / "include"), pybind11.get_include()],
        define_macros=[("CORRKIT_HAVE_FFTW", "0" if fftw is None else "1")],
        extra_compile_args=COMPILE_FLAGS + (fftw[0] if fftw else []),
        extra_link_args=["-pthread"] + (fftw[1] if fftw else []),
        depends=[str(p) for p in REPO.glob("*/*.h")] + [str(p) for p in REPO.glob("core/*/*.h")],
        language="c++",
    )
    ext.kernel_sources = kernels
    return ext


# CORRKIT_BUILD_DIR moves the intermediate files (objects, egg-info) out of
# the source tree, e.g. for the install test of the CMake build.
_build_dir = os.environ.get("CORRKIT_BUILD_DIR")
_options = {}
if _build_dir:
    os.makedirs(_build_dir, exist_ok=True)
    _options = {"build": {"build_base": _build_dir}, "egg_info": {"egg_base": _build_dir}}

setup(
    name="corrkit",
    options=_options,
    version=_version(),
    description="Bit-exact correlograms of neuronal recordings: the corrkit engines for NumPy and Neo",
    packages=["corrkit"],
    package_dir={"corrkit": "corrkit"},
    # The HTML report's script and styles.
    package_data={"corrkit": ["*.js", "*.css"]},
    ext_modules=[_extension()],
    cmdclass={"build_ext": BuildWithKernelTargets},
    python_requires=">=3.8",
    install_requires=["numpy"],
    extras_require={"neo": ["neo"], "plot": ["matplotlib"], "progress": ["tqdm"]},
    # The command line: corrkit ccg FOLDER ... (also python -m corrkit).
    entry_points={"console_scripts": ["corrkit = corrkit._cli:main"]},
    zip_safe=False,
)
