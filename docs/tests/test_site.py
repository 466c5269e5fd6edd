"""The built documentation site in a real browser (Debian's chromium,
headless, through Selenium), and the internal-link check of docs/build_site.py
on a site made to hold broken links.

CORRKIT_DOCS_HTML names the built site (CTest's docs.site builds it first).
Screenshots of the pages go to <site>/../screenshots.
"""

import os
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import build_site  # noqa: E402

SITE = Path(os.environ.get("CORRKIT_DOCS_HTML", "")).resolve()
WAIT = 20  # seconds: the bound of every wait for the browser


def test_link_check_finds_missing_pages_and_anchors(tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "index.html").write_text(
        '<a href="sub/page.html#here">ok</a> <a href="sub/page.html#gone">no anchor</a>'
        '<a href="missing.html">no page</a> <img src="sub/figure.png">'
        '<a href="https://example.org/x.html">external</a> <a href="#top" id="top">self</a>')
    (tmp_path / "sub" / "page.html").write_text('<h1 id="here">x</h1><a href="../index.html">up</a>')
    broken, pages = build_site.broken_links(tmp_path)
    assert pages == 2
    assert sorted(link for _, link in broken) == ["missing.html", "sub/figure.png",
                                                   "sub/page.html#gone"]


@pytest.fixture(scope="module")
def browser():
    if not (SITE / "index.html").exists():
        pytest.fail(f"no built site at {SITE} (set CORRKIT_DOCS_HTML; docs.site builds it)")
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="corrkit-docs-chromium-")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1280,900", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    try:
        yield driver
    finally:
        driver.quit()


def _open(driver, relative, query=""):
    driver.get((SITE / relative).as_uri() + query)
    from selenium.webdriver.support.ui import WebDriverWait
    WebDriverWait(driver, WAIT).until(
        lambda d: d.execute_script("return document.readyState") == "complete")


def _images_loaded(driver):
    """(loaded, all) images of the page: an image that failed has no
    natural width."""
    return driver.execute_script(
        "const im = Array.from(document.images);"
        "return [im.filter(i => i.complete && i.naturalWidth > 0).length, im.length];")


def _screenshot(driver, name):
    folder = SITE.parent / "screenshots"
    folder.mkdir(exist_ok=True)
    assert driver.save_screenshot(str(folder / name))


def test_index_renders_its_title_and_navigation(browser):
    _open(browser, "index.html")
    assert browser.title.startswith("corrkit")
    body = browser.find_element("css selector", "div[itemprop=articleBody], div.body, main")
    assert "correlograms" in body.text
    navigation = browser.find_element("css selector", "nav, .wy-nav-side").text
    for entry in ("Getting started", "Concepts", "Gallery", "Reference", "Changelog"):
        assert entry in navigation, entry
    _screenshot(browser, "index.png")


def test_gallery_page_shows_its_figures(browser):
    _open(browser, "auto_examples/plot_lfp_all_pairs.html")
    assert "every pair of a probe" in browser.title
    loaded, total = _images_loaded(browser)
    assert total >= 1 and loaded == total, (loaded, total)
    assert "pearson (8, 8, 41)" in browser.page_source  # the script's printed output
    _screenshot(browser, "gallery_lfp_all_pairs.png")


def test_search_finds_ccg(browser):
    _open(browser, "search.html", "?q=ccg")
    from selenium.webdriver.support.ui import WebDriverWait
    WebDriverWait(browser, WAIT).until(
        lambda d: "Search finished" in d.find_element("id", "search-results").text)
    pages = [r.get_attribute("href") for r in browser.find_elements("css selector", "ul.search li a")]
    assert any(page.endswith("/concepts.html") for page in pages), pages
    # Opened from file://, the page reads the index without a server: no
    # script error on the way.
    errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
    assert not errors, errors
    _screenshot(browser, "search_ccg.png")
