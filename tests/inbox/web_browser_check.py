#!/usr/bin/env python3
"""Drives headless Chromium over kdw-inbox serve's page and checks what a
helpdesk sees: the grid's cells, the order of the shops, the filter, a
rejected cell's findings, a shop's plot and a hostile shop code shown as
text; then, while a --watch pass runs beside the server, that the grid
changes by itself when a file arrives. Screenshots go into --screenshots.

    web_browser_check.py --url URL --expect FILE.json --screenshots DIR

The expectations (written by the test that built the database):
  cells:   [{"shop", "day", "state"}]       states by the page's names
  order:   [shop, ...]                      the grid's rows, top down
  filter:  {"text", "shown"}
  rejected: {"shop", "day", "findings"}     a text the findings hold
  hostile: shop code that is markup if taken as HTML
  plot:    {"shop", "points"}
  refresh: {"command", "shop", "day", "state"}  a shell command after which
           the cell turns to the state
Exit status 0 when all hold, 1 with the failures, 77 when no browser.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed (tools/setup.sh installs it)")
    sys.exit(77)

# Waits for the page's own work (a fetch, a draw); generous, as several
# builds share the machine: nothing is measured.
WAIT = 120

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    return condition


def browser(profile):
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("chromium or chromium-driver is not installed (tools/setup.sh installs them)")
        sys.exit(77)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1500,1000", "--user-data-dir=" + profile, "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver, log_path=os.devnull), options=options)


def wait_for(driver, script, *args):
    """Waits until the script returns a true value; returns it (None on time-out)."""
    try:
        return WebDriverWait(driver, WAIT, poll_frequency=0.2).until(lambda d: d.execute_script(script, *args))
    except TimeoutException:
        return None


CELL = """
const row = [...document.querySelectorAll('#grid tbody tr')].find(r => r.dataset.shop === arguments[0]);
if (!row) return null;
const td = [...row.querySelectorAll('td')].find(c => c.dataset.day === arguments[1]);
return td ? td.dataset.state : null;
"""


def check_clean_page(driver, page, base):
    """No error in the console (a blocked script, a refused style) and no
    request to anywhere but the server."""
    for entry in driver.get_log("browser"):
        if entry.get("level") == "SEVERE" and "favicon.ico" not in entry.get("message", ""):
            check(False, page + ": the console says " + entry["message"])
    urls = driver.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    for url in urls:
        check(url.startswith(base), page + " asked for " + url + ", not of the server")


def check_grid(driver, expect, base, shots):
    driver.get(base + "/")
    check(wait_for(driver, "return document.querySelectorAll('#grid tbody tr').length > 0"), "the grid is drawn")
    for c in expect["cells"]:
        state = driver.execute_script(CELL, c["shop"], c["day"])
        check(state == c["state"], "cell %s %s is %s, not %s" % (c["shop"], c["day"], state, c["state"]))
    order = driver.execute_script("return [...document.querySelectorAll('#grid tbody tr')].map(r => r.dataset.shop)")
    check(order == expect["order"], "the rows are %s, not %s" % (order, expect["order"]))
    shown = driver.execute_script("return [...document.querySelectorAll('#grid tbody th.shop')].map(t => t.textContent)")
    check(shown == expect["order"], "the shop codes shown are %s" % shown)
    check("Last pass:" in driver.find_element(By.ID, "pass").text, "the last pass is shown")
    driver.save_screenshot(os.path.join(shots, "grid.png"))

    hostile = expect["hostile"]
    markup = driver.execute_script("return document.querySelectorAll('#grid tbody b, #grid tbody img').length")
    check(markup == 0, "the hostile shop code made %d elements" % markup)
    check(hostile in shown, "the hostile shop code is shown as its text")

    box = driver.find_element(By.ID, "filter")
    box.send_keys(expect["filter"]["text"])
    visible = driver.execute_script("return [...document.querySelectorAll('#grid tbody tr')].filter(r => !r.hidden).length")
    check(visible == expect["filter"]["shown"], "the filter %r shows %d rows" % (expect["filter"]["text"], visible))
    box.clear()
    driver.execute_script("document.getElementById('filter').dispatchEvent(new Event('input'))")

    rejected = expect["rejected"]
    clicked = driver.execute_script(
        CELL.replace("return td ? td.dataset.state : null;",
                     "const b = td && td.querySelector('button'); if (b) b.click(); return !!b;"),
        rejected["shop"], rejected["day"])
    check(clicked, "the rejected cell is a button")
    text = wait_for(driver, "const d = document.getElementById('findings');"
                    " return d.open && document.getElementById('findings-text').textContent")
    check(text and rejected["findings"] in text, "the findings shown hold %r: %r" % (rejected["findings"], text))
    driver.save_screenshot(os.path.join(shots, "findings.png"))
    driver.execute_script("document.getElementById('findings').close()")

    # The hostile shop's rejected file: its findings quote the name as text.
    driver.execute_script(CELL.replace("return td ? td.dataset.state : null;",
                                       "const b = td && td.querySelector('button'); if (b) b.click(); return !!b;"),
                          hostile, expect["hostile_day"])
    text = wait_for(driver, "const d = document.getElementById('findings');"
                    " return d.open && document.getElementById('findings-title').textContent.includes(arguments[0])"
                    " && document.getElementById('findings-text').textContent", hostile)
    check(text and hostile in text, "the hostile file's findings show the code as text: %r" % text)
    check(driver.execute_script("return document.querySelectorAll('#findings b').length") == 0,
          "the hostile findings made no element")
    driver.save_screenshot(os.path.join(shots, "findings-hostile.png"))
    driver.execute_script("document.getElementById('findings').close()")
    check_clean_page(driver, "the grid", base)


def check_shop(driver, expect, base, shots):
    plot = expect["plot"]
    driver.get(base + "/")
    wait_for(driver, "return document.querySelectorAll('#grid tbody tr').length > 0")
    # Found and clicked in one script: the grid may be drawn again between two
    # commands (a pass beside it ends every second).
    clicked = driver.execute_script(
        "const a = [...document.querySelectorAll('#grid tbody th.shop a')].find(a => a.textContent === arguments[0]);"
        " if (a) a.click(); return !!a;", plot["shop"])
    if not check(clicked, "the grid links to shop " + plot["shop"]):
        return
    check(wait_for(driver, "return document.getElementById('plot').dataset.drawn === 'yes'"), "the plot is drawn")
    points = driver.execute_script("return document.getElementById('plot').dataset.salesPoints")
    check(points == str(plot["points"]), "the plot has %s sales points, not %d" % (points, plot["points"]))
    points = driver.execute_script("return document.getElementById('plot').dataset.purchasePoints")
    check(points == str(plot["points"]), "the plot has %s purchase points, not %d" % (points, plot["points"]))
    painted = driver.execute_script("""
        const c = document.querySelector('#plot canvas');
        if (!c) return 0;
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
        return n;""")
    check(painted > 1000, "the plot's canvas has lines on it (%d pixels)" % painted)
    rows = driver.execute_script("return document.querySelectorAll('#deliveries tbody tr').length")
    check(rows == plot["deliveries"], "the shop shows %d deliveries, not %d" % (rows, plot["deliveries"]))
    check(driver.find_element(By.ID, "title").text == "Shop " + plot["shop"], "the shop's page is titled")
    driver.save_screenshot(os.path.join(shots, "shop.png"))
    check_clean_page(driver, "the shop's page", base)

    driver.get(base + "/shop.html?shop=" + expect["hostile_escaped"])
    title = wait_for(driver, "const t = document.getElementById('title').textContent;"
                     " return t !== 'Shop' && t")
    check(title == "Shop " + expect["hostile"], "the hostile shop's page is titled with its code as text: %r" % title)
    check(driver.execute_script("return document.querySelectorAll('body b').length") == 0,
          "the hostile shop's page made no element of its code")
    asked = driver.find_element(By.ID, "requests").text
    check(expect["hostile_requests"] in asked, "the hostile shop's requests: %r" % asked)


def check_refresh(driver, expect, base, shots):
    r = expect["refresh"]
    driver.get(base + "/")
    wait_for(driver, "return document.querySelectorAll('#grid tbody tr').length > 0")
    before = driver.execute_script(CELL, r["shop"], r["day"])
    check(before != r["state"], "the cell to change is %s before" % before)
    drawn = driver.execute_script("return document.getElementById('grid').dataset.drawn")
    subprocess.run(r["command"], shell=True, check=True)
    after = wait_for(driver, "const s = (function() {" + CELL + "}).apply(null, arguments);"
                     " return s === arguments[2] && s",
                     r["shop"], r["day"], r["state"])
    check(after == r["state"], "the grid changed by itself: the cell is %s" % after)
    check(driver.execute_script("return document.getElementById('grid').dataset.drawn") != drawn,
          "the grid was drawn again")
    driver.save_screenshot(os.path.join(shots, "grid-refreshed.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--expect", required=True)
    parser.add_argument("--screenshots", required=True)
    a = parser.parse_args()
    with open(a.expect, encoding="utf-8") as f:
        expect = json.load(f)
    os.makedirs(a.screenshots, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="kdw-inbox-chromium-")
    driver = browser(profile)
    try:
        base = a.url.rstrip("/")
        check_grid(driver, expect, base, a.screenshots)
        check_shop(driver, expect, base, a.screenshots)
        if "refresh" in expect:
            check_refresh(driver, expect, base, a.screenshots)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all checks hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
