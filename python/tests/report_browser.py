"""Headless Chromium under Selenium for the HTML report's tests, its
benchmark and its screenshots: Debian's chromium and chromium-driver, found
on PATH or named by CORRKIT_CHROMIUM and CORRKIT_CHROMEDRIVER."""

from __future__ import annotations

import os
import pathlib
import shutil
import tempfile
from typing import Any, Optional, Tuple

# Every wait of a page is bounded by this many seconds.
TIMEOUT = 30


def executables() -> Tuple[Optional[str], Optional[str]]:
    """(chromium, chromedriver), None for what is not found."""
    browser = os.environ.get("CORRKIT_CHROMIUM") or next(
        (found for name in ("chromium", "chromium-browser", "google-chrome") if (found := shutil.which(name))),
        None)
    driver = os.environ.get("CORRKIT_CHROMEDRIVER") or shutil.which("chromedriver")
    return browser, driver


def missing() -> Optional[str]:
    """Why the browser tests cannot run, or None when they can."""
    browser, driver = executables()
    if browser is None:
        return "chromium is not installed (Debian: chromium; or set CORRKIT_CHROMIUM)"
    if driver is None:
        return "chromedriver is not installed (Debian: chromium-driver; or set CORRKIT_CHROMEDRIVER)"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "selenium is not installed (Debian: python3-selenium)"
    return None


class Browser:
    """A fresh headless Chromium (its own profile and download folder),
    closed with its profile by `close` or on leaving a ``with`` block."""

    def __init__(self, width: int = 1400, height: int = 900) -> None:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        browser, driver = executables()
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="corrkit-chromium-"))
        self.downloads = self.folder / "downloads"
        self.downloads.mkdir()
        options = webdriver.ChromeOptions()
        options.binary_location = browser
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", "--enable-precise-memory-info",
                         f"--user-data-dir={self.folder / 'profile'}", f"--window-size={width},{height}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to run as root.
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {
            "download.default_directory": str(self.downloads),
            "download.prompt_for_download": False,
        })
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        except BaseException:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(TIMEOUT)
        self.driver.set_script_timeout(TIMEOUT)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(self.downloads)})

    def open(self, path: pathlib.Path) -> None:
        """Loads a report and waits (bounded) until it is ready."""
        from selenium.webdriver.support.ui import WebDriverWait

        self.driver.get(pathlib.Path(path).resolve().as_uri())
        WebDriverWait(self.driver, TIMEOUT, poll_frequency=0.02).until(
            lambda d: d.execute_script("return !!(window.corrkitReport && (corrkitReport.ready || corrkitReport.error))"))
        error = self.driver.execute_script("return corrkitReport.error || null")
        if error:
            raise AssertionError(f"the report failed to load: {error}")

    def js(self, script: str, *args: Any) -> Any:
        return self.driver.execute_script(script, *args)

    def close(self) -> None:
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self) -> "Browser":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()
