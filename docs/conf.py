"""Sphinx configuration of corrkit's documentation site.

Built by ``cmake --build <build> --target docs`` (and by the CTest test
``docs.site``) with the build tree's Python package first on the path, so
that the gallery, the recipes and the API reference run and describe the
code of this checkout. Every warning is an error (-W), and cross-references
are checked (-n).
"""

import os
import re
import sys
from pathlib import Path

from sphinx_gallery.sorting import FileNameSortKey

HERE = Path(__file__).resolve().parent
# docs/build_site.py builds from a copy of docs/ in the build folder (the
# gallery writes its pages beside its sources) and says where the sources
# are; run on docs/ itself, the repository is its parent.
REPO = Path(os.environ.get("CORRKIT_REPO", HERE.parent)).resolve()
sys.path.insert(0, str(HERE / "_ext"))

# ---------------------------------------------------------------- project

project = "corrkit"
author = "The corrkit developers"
copyright = "the corrkit developers"


def _version():
    """The version has one home, include/corrkit/corrkit.h; CMake, the
    Python package, the Octave package and this site read it there."""
    header = (REPO / "include" / "corrkit" / "corrkit.h").read_text()
    return ".".join(re.search(r"kVersion%s = (\d+);" % part, header).group(1)
                    for part in ("Major", "Minor", "Patch"))


release = version = _version()

# ---------------------------------------------------------------- extensions

extensions = [
    "sphinx.ext.autodoc",
    "numpydoc",
    "sphinx_gallery.gen_gallery",
    "breathe",
    "myst_parser",
    "corrkit_sources",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build", "**/README.rst", "pending"]
templates_path = []
nitpicky = True
# Names that numpydoc's type fields and the signatures use in prose, not
# objects this site documents (the site is built offline, without the
# inventories of NumPy, Dask or Neo).
nitpick_ignore_regex = [
    (r"py:.*", r"(numpy|np|neo|quantities|pq|distributed|zarr|pandas|matplotlib|tqdm)(\..*)?"),
]
# Names of the agreed interface that docstrings may mention before the
# package exports them; each is checked like any other as soon as it is
# exported.
import corrkit  # noqa: E402  (the build tree's package: build_site.py sets the path)

for _name in ("ccg", "connections", "Connections", "significant", "read_phy", "report"):
    if _name not in corrkit.__all__:
        nitpick_ignore_regex.append((r"py:.*", rf"(corrkit\.)?{_name}"))

# ---------------------------------------------------------------- HTML

html_theme = "sphinx_rtd_theme"
html_static_path = ["_static"]
html_title = f"corrkit {release}"
html_show_sourcelink = True
html_last_updated_fmt = None
# The search page's summaries fetch each page, which a browser refuses for
# a site opened from file://; the results themselves need no fetch.
html_show_search_summary = False

# ---------------------------------------------------------------- Python API

autodoc_typehints = "none"
autodoc_member_order = "bysource"
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False

# ---------------------------------------------------------------- MyST (BENCHMARKS.md)

myst_heading_anchors = 3
# config.cache: newer Sphinx warns that sphinx-gallery's settings (which
# hold functions) cannot be cached between builds; every build is whole.
suppress_warnings = ["myst.header", "config.cache"]

# ---------------------------------------------------------------- C++ API

DOXYGEN_XML = Path(os.environ.get("CORRKIT_DOCS_DOXYGEN", HERE / "_build" / "doxygen")).resolve() / "xml"
breathe_projects = {"corrkit": str(DOXYGEN_XML)}
breathe_default_project = "corrkit"
breathe_default_members = ("members",)
breathe_show_include = False

# ---------------------------------------------------------------- gallery

# Examples and recipes that call parts of the interface not yet on this
# branch wait in docs/pending/ and are moved here when they run.
sphinx_gallery_conf = {
    "examples_dirs": ["examples", "recipes"],
    "gallery_dirs": ["auto_examples", "auto_recipes"],
    "filename_pattern": r"/(plot|recipe)_",
    "download_all_examples": False,
    "remove_config_comments": True,
    "within_subsection_order": FileNameSortKey,
    "plot_gallery": "True",
    "abort_on_example_error": True,
    "image_scrapers": ("matplotlib",),
    "matplotlib_animations": False,
    "show_memory": False,
    "line_numbers": False,
    "reference_url": {},
}
