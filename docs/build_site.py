#!/usr/bin/python3
"""Builds the documentation site and checks its internal links.

    /usr/bin/python3 docs/build_site.py BUILD_DIR

(``cmake --build BUILD_DIR --target docs`` runs this.) The site is built
from a fresh copy of docs/, BENCHMARKS.md and the demo's figures in BUILD_DIR/docs/stage, so
that the gallery's generated pages stay out of the repository and two
build folders never write into each other's pages; the output is
BUILD_DIR/docs/html. The Python package of BUILD_DIR/python is imported by
the gallery, the recipes and the API reference. Sphinx runs with every
warning an error (-W) and every cross-reference checked (-n); then every
link and image of the built pages that stays inside the site must lead to
a file that exists and, with a fragment, to an element of that id.
Exit status 0 when all is well, 1 otherwise.
"""

import html.parser
import os
import shutil
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


class _Links(html.parser.HTMLParser):
    """The ids of a page and the targets of its links and images."""

    def __init__(self):
        super().__init__()
        self.ids, self.targets = set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if attrs.get("id"):
            self.ids.add(attrs["id"])
        if tag == "a" and attrs.get("name"):
            self.ids.add(attrs["name"])
        for key in ("href", "src"):
            if attrs.get(key) and (tag, key) in {("a", "href"), ("img", "src"), ("link", "href"),
                                                 ("script", "src")}:
                self.targets.append(attrs[key])


def broken_links(site):
    """Internal links of every page under `site` that lead nowhere, as
    (page, link) pairs."""
    pages, parsed = sorted(site.rglob("*.html")), {}

    def parse(page):
        if page not in parsed:
            links = _Links()
            links.feed(page.read_text(encoding="utf-8", errors="replace"))
            parsed[page] = links
        return parsed[page]

    broken = []
    for page in pages:
        for link in parse(page).targets:
            url = urllib.parse.urlsplit(link)
            if url.scheme or url.netloc or link.startswith(("mailto:", "javascript:")):
                continue  # external: not this check's business
            target = (page.parent / urllib.parse.unquote(url.path)).resolve() if url.path else page
            if target.is_dir():
                target = target / "index.html"
            if not target.exists():
                broken.append((page.relative_to(site), link))
            elif url.fragment and target.suffix == ".html" and url.fragment not in parse(target).ids:
                broken.append((page.relative_to(site), link))
    return broken, len(pages)


def main(build_dir):
    build_dir = Path(build_dir).resolve()
    out = build_dir / "docs"
    stage, site = out / "stage", out / "html"
    for folder in (stage, site, out / "doctrees"):
        shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(REPO / "docs", stage / "docs",
                    ignore=shutil.ignore_patterns("auto_examples", "auto_recipes", "_build",
                                                  "__pycache__"))
    shutil.copy2(REPO / "BENCHMARKS.md", stage / "BENCHMARKS.md")
    shutil.copytree(REPO / "demo" / "figures-readme", stage / "demo" / "figures-readme")
    env = dict(os.environ, PYTHONPATH=str(build_dir / "python"), MPLBACKEND="Agg",
               CORRKIT_REPO=str(REPO), CORRKIT_DOCS_DOXYGEN=str(out / "doxygen"),
               PYTHONDONTWRITEBYTECODE="1", OMP_NUM_THREADS="1")
    start = time.monotonic()
    done = subprocess.run([sys.executable, "-m", "sphinx", "-W", "-n", "--keep-going", "-q",
                           "-b", "html", "-d", str(out / "doctrees"), str(stage / "docs"),
                           str(site)], env=env)
    if done.returncode != 0:
        print("build_site: sphinx-build failed", file=sys.stderr)
        return 1
    broken, pages = broken_links(site)
    for page, link in broken:
        print(f"build_site: {page}: broken link {link}", file=sys.stderr)
    if broken:
        return 1
    print(f"build_site: {pages} pages in {site} ({time.monotonic() - start:.0f} s), "
          "no broken internal link")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
