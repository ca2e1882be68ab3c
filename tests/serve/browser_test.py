#!/usr/bin/env python3
"""The page of veltara-tlm serve in a real browser (headless Chromium through Selenium).

Imports the first part of a capture into a new SQLite archive, serves it, opens the page and
checks that the newest record's values are shown as `veltara-tlm records --archive` gives them,
that a limit colour shows, that the trend draws, and that importing the rest of the capture
while the page is open brings the new newest record without a reload. Screenshots go to the
folder given (look at them).

Usage: browser_test.py VELTARA_TLM CAPTURE LIMITS SCREENSHOT_FOLDER
Exit 77 (skipped) when Chromium, its driver or Selenium is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def split_capture(path, first, second):
    """Writes the capture in two parts, cut before a time-stamp frame near the middle."""
    data = open(path, "rb").read()
    starts = [m.start() for m in re.finditer(b"\xc0\x09", data)]
    cut = min(starts, key=lambda s: abs(s - len(data) // 2))
    open(first, "wb").write(data[:cut])
    open(second, "wb").write(data[cut:])


def newest_values(tlm, archive, limits):
    """The values of the last record of `records --archive`, as the texts the CLI wrote."""
    out = subprocess.run([tlm, "records", "--archive", archive, "--limits", limits],
                         check=True, capture_output=True).stdout.decode()
    last = out.strip().split("\n")[-1]
    record = json.loads(last, parse_float=str, parse_int=str)
    return record["values"], record.get("limits", {})


def main():
    tlm, capture, limits, shots = sys.argv[1:5]
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("python3-selenium is not installed: skipped")
        return SKIP
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        print("chromium or chromium-driver is not installed: skipped")
        return SKIP
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="veltara-browser-")
    server = None
    driver = None
    try:
        first = os.path.join(work, "first.kss")
        second = os.path.join(work, "second.kss")
        split_capture(capture, first, second)
        archive = os.path.join(work, "archive.sqlite")
        subprocess.run([tlm, "import", "--archive", archive, "--station", "north", first],
                       check=True, capture_output=True)
        server = subprocess.Popen([tlm, "serve", "--archive", archive, "--listen", "127.0.0.1:0",
                                   "--limits", limits], stdout=subprocess.PIPE, text=True)
        line = server.stdout.readline()
        url = re.search(r"http://\S+", line).group(0)

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--window-size=1280,1900",
                     "--user-data-dir=" + os.path.join(work, "profile")]:
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        driver.set_page_load_timeout(30)
        driver.get(url)

        def shown():
            return driver.execute_script(
                "const m = {}; for (const e of document.querySelectorAll('#now [data-quantity]'))"
                " m[e.dataset.quantity] = e.textContent; return m;")

        def wait_for(what, check, seconds=15):
            end = time.time() + seconds
            while time.time() < end:
                if check():
                    return True
                time.sleep(0.2)
            print("FAIL: " + what)
            return False

        def colour_failures(states):
            """Every value beyond a limit in the CLI's record has the border of its state."""
            colours = driver.execute_script(
                "const m = {}; for (const e of document.querySelectorAll('#now [data-quantity]'))"
                " m[e.dataset.quantity] = getComputedStyle(e).borderTopColor; return m;")
            bad = 0
            for caption in colours:
                limit = states.get(caption)
                want = ("rgb(208, 0, 0)" if limit.startswith("red") else "rgb(240, 160, 0)") \
                    if limit else None
                got = colours[caption]
                if (want and got != want) or (not want and got in ("rgb(208, 0, 0)",
                                                                  "rgb(240, 160, 0)")):
                    print("FAIL: %s is %s but its border is %s" % (caption, limit, got))
                    bad += 1
            return bad

        failures = 0
        values, states = newest_values(tlm, archive, limits)
        ok = wait_for("the newest record's values as the CLI gives them",
                      lambda: all(shown().get(k) == v for k, v in values.items()
                                  if k != "Power Mode"))
        if not ok:
            print("page:", shown(), "\ncli: ", values)
            failures += 1
        ok = wait_for("the trend draws", lambda: driver.execute_script(
            "return document.querySelectorAll('#trend-charts canvas').length > 0"))
        failures += not ok
        failures += colour_failures(states)
        driver.save_screenshot(os.path.join(shots, "serve-page-before-import.png"))

        # The rest of the pass arrives while the page is open: no reload.
        driver.execute_script("window.stillThisPage = true;")
        subprocess.run([tlm, "import", "--archive", archive, "--station", "south", second],
                       check=True, capture_output=True)
        values_after, _ = newest_values(tlm, archive, limits)
        if values_after == values:
            print("FAIL: the second import brought no newer record")
            failures += 1
        ok = wait_for("the new record appears without a reload",
                      lambda: all(shown().get(k) == v for k, v in values_after.items()
                                  if k != "Power Mode"))
        if not ok:
            print("page:", shown(), "\ncli: ", values_after)
        failures += not ok
        if not driver.execute_script("return window.stillThisPage === true"):
            print("FAIL: the page was reloaded")
            failures += 1
        ok = wait_for("the stations of the newest record",
                      lambda: "south" in driver.find_element("id", "now-stations").text)
        failures += not ok
        _, states_after = newest_values(tlm, archive, limits)
        failures += colour_failures(states_after)
        if not states and not states_after:
            print("FAIL: the fixture's newest records are beyond no limit")
            failures += 1
        time.sleep(6)  # the lists follow a few seconds after the values
        driver.save_screenshot(os.path.join(shots, "serve-page-after-import.png"))
        driver.execute_script("document.getElementById('passes').scrollIntoView()")
        driver.save_screenshot(os.path.join(shots, "serve-page-lists.png"))
        print("screenshots in", shots)
        return 1 if failures else 0
    finally:
        if driver is not None:
            driver.quit()
        if server is not None:
            server.terminate()
            try:
                if server.wait(timeout=10) != 0:
                    print("FAIL: serve did not end with status 0 on SIGTERM")
            except subprocess.TimeoutExpired:
                server.kill()
                print("FAIL: serve did not end on SIGTERM")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
