"""The gateway's web page in a real browser: headless Chromium driven by
Selenium, inside the bench's host namespace, against the gateway with
simulated modules. One browser for every check (it takes seconds to start);
the checks run in the order a person would meet them. The screenshots of
docs/web.md are taken here (QM_WEB_SCREENSHOTS names the folder to put
them in)."""

import http.client
import os
import shutil
import subprocess
import time

import pytest

from harness import GATEWAY, HOST_ADDRESS, Broker, Gateway, gateway_config, wait_until

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PORT = 18080
PAGE = "http://%s:%d" % (HOST_ADDRESS, PORT)
MARKUP = '<img src=x onerror="document.title=1">supply'
NEW_ADDRESS = "10.77.0.73"


def hashed(password):
    out = subprocess.run([GATEWAY, "--hash-password"], input=password + "\n", capture_output=True, text=True,
                         timeout=30, check=True)
    return out.stdout.strip()


def browser(folder):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,900", "--user-data-dir=" + folder]:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def shoot(driver, folder, name):
    path = os.path.join(folder, name)
    driver.save_screenshot(path)
    target = os.environ.get("QM_WEB_SCREENSHOTS")
    if target:
        shutil.copy(path, os.path.join(target, name))


def text_of(driver, css):
    return " ".join(e.text for e in driver.find_elements(By.CSS_SELECTOR, css))


def row_text(driver, name):
    for row in driver.find_elements(By.CSS_SELECTOR, "#rows tr"):
        if row.find_element(By.CSS_SELECTOR, "th").text == name:
            return row.text
    return ""


def log_in(driver, user, password):
    driver.get(PAGE + "/")
    wait_until(lambda: driver.find_element(By.ID, "login-user").is_displayed(), 5)
    driver.find_element(By.ID, "login-user").send_keys(user)
    driver.find_element(By.ID, "login-password").send_keys(password + "\n")
    assert wait_until(lambda: "boiler" in text_of(driver, "#rows"), 10), driver.page_source[:2000]


def post_from_page(driver, path, body, origin=None):
    """A POST made by the page's own script (its cookie, its Origin)."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0], {method: 'POST', body: arguments[1]}).then(r => done(r.status));", path, body)


def post_with_cookie(path, body, cookie, origin):
    connection = http.client.HTTPConnection(HOST_ADDRESS, PORT, timeout=10)
    connection.request("POST", path, body, {"Cookie": "qm_session=" + cookie, "Origin": origin})
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status


def test_web_page_in_a_browser(tmp_path, started, bench):
    folder = str(tmp_path)
    with open(os.path.join(folder, "users"), "w") as f:
        f.write("alice:admin:%s\nbob:view:%s\n" % (hashed("alice pass"), hashed("bob pass")))
    broker = Broker(folder).start()
    started.append(broker)
    modules = [
        {"name": "boiler", "ip": bench.ip(1),
         "poll": {"ai": {"interval_ms": 200, "channels": {1: {"name": MARKUP, "unit": "bar"}}},
                  "do": {"interval_ms": 200, "name": "pump"}}},
        {"name": "valves", "ip": bench.ip(2), "poll": {"ao": {"interval_ms": 500}}},
        {"name": "door", "mac": bench.mac(3), "poll": {"di": {"interval_ms": 200}}},
    ]
    config = gateway_config(broker, modules,
                            web={"listen": "%s:%d" % (HOST_ADDRESS, PORT), "users_file": "users"})
    gateway = Gateway(folder, config).start()
    started.append(gateway)
    assert gateway.wait_log("web: the page is at", 10), gateway.read_log()
    assert gateway.wait_log("without TLS", 1), gateway.read_log()

    driver = browser(os.path.join(folder, "chromium"))
    try:
        # A view user: the table, live; the markup of a name is text.
        log_in(driver, "bob", "bob pass")
        assert wait_until(lambda: "online" in row_text(driver, "door"), 10), row_text(driver, "door")
        assert MARKUP in text_of(driver, "#rows"), text_of(driver, "#rows")
        assert not driver.find_elements(By.CSS_SELECTOR, "main img")
        assert driver.title == "QM gateway"
        bench.simctl(1, "set ai 1 1234")
        changed = time.monotonic()
        assert wait_until(lambda: MARKUP + " 1234 bar" in row_text(driver, "boiler"), 3), row_text(driver, "boiler")
        assert time.monotonic() - changed < 1.0, "a reading took %.2f s to reach the page" % (
            time.monotonic() - changed)
        driver.find_element(By.XPATH, "//th/button[text()='boiler']").click()
        assert "shows the outputs only" in text_of(driver, "#output-list")
        assert not driver.find_elements(By.CSS_SELECTOR, "#output-list input")
        assert post_from_page(driver, "/api/modules/boiler/do/set", "1") == 403
        assert not driver.find_element(By.ID, "setup").is_displayed()

        # An admin: switch the output, refuse a foreign page, scan and assign.
        driver.find_element(By.ID, "logout").click()
        log_in(driver, "alice", "alice pass")
        cookie = driver.get_cookie("qm_session")
        assert cookie["httpOnly"] and cookie["sameSite"] == "Strict"
        assert post_with_cookie("/api/modules/boiler/do/set", "1", cookie["value"], "http://evil.example") == 403
        assert post_with_cookie("/api/modules/boiler/do/set", "1", cookie["value"], PAGE + ".evil.example") == 403
        assert bench.simctl(1, "get do") == "0"
        wait_until(lambda: "online" in row_text(driver, "valves"), 5)
        shoot(driver, folder, "web-table.png")

        driver.find_element(By.XPATH, "//th/button[text()='boiler']").click()
        switch = driver.find_element(By.CSS_SELECTOR, "#output-list input[role=switch]")
        switch.click()
        assert wait_until(lambda: "do/set: 0 RC_OK" in driver.find_element(By.ID, "output-answer").text, 10), \
            driver.find_element(By.ID, "output-answer").text
        assert wait_until(lambda: bench.simctl(1, "get do") == "1", 3)
        assert wait_until(lambda: switch.is_selected(), 3)
        driver.find_element(By.XPATH, "//th/button[text()='valves']").click()
        number = driver.find_element(By.CSS_SELECTOR, "#output-list input[type=number]")
        number.clear()
        number.send_keys("2048\n")
        assert wait_until(lambda: "ao/1/set: 0 RC_OK" in driver.find_element(By.ID, "output-answer").text, 10)
        assert wait_until(lambda: bench.simctl(2, "get da 1") == "0800", 3)
        shoot(driver, folder, "web-outputs.png")

        driver.find_element(By.ID, "scan").click()
        assert wait_until(lambda: "modules answered" in driver.find_element(By.ID, "scan-state").text, 10)
        scanned = text_of(driver, "#scan-rows")
        for k in (1, 2, 3):
            assert bench.mac(k) in scanned and bench.ip(k) in scanned, scanned
        assert "(door)" in scanned, scanned
        radio = driver.find_element(By.CSS_SELECTOR, "input[value='%s']" % bench.mac(3))
        radio.click()
        field = driver.find_element(By.ID, "assign-ip")
        field.send_keys("10.77.0.999\n")
        assert "not a host's dotted IPv4 address" in driver.find_element(By.ID, "assign-answer").text
        field.clear()
        field.send_keys(bench.ip(2) + "\n")   # taken: refused before anything changes
        driver.find_element(By.ID, "assign-yes").click()
        assert wait_until(lambda: "already in use" in driver.find_element(By.ID, "assign-answer").text, 10), \
            driver.find_element(By.ID, "assign-answer").text
        field.clear()
        field.send_keys(NEW_ADDRESS + "\n")
        assert NEW_ADDRESS in driver.find_element(By.ID, "assign-question").text
        driver.find_element(By.ID, "assign-yes").click()
        assert wait_until(lambda: "0 RC_OK" in driver.find_element(By.ID, "assign-answer").text, 20), \
            driver.find_element(By.ID, "assign-answer").text
        assert wait_until(lambda: bench.simctl(3, "get ip") == NEW_ADDRESS, 5)
        shoot(driver, folder, "web-setup.png")
        # The module is found again at its new address.
        assert wait_until(lambda: "online" in row_text(driver, "door"), 20), gateway.read_log()

        # A phone's screen: nothing wider than the screen but the table's own scroller.
        driver.set_window_size(390, 844)
        driver.execute_script("window.scrollTo(0, 0)")
        time.sleep(0.3)
        assert driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth + 1")
        shoot(driver, folder, "web-phone.png")
    finally:
        driver.quit()
        bench.simctl(3, "set ip " + bench.ip(3))
    log = gateway.read_log()
    assert "alice@%s: boiler do/set 1: 0 RC_OK" % HOST_ADDRESS in log, log
    assert "alice@%s: assign %s %s: 0 RC_OK" % (HOST_ADDRESS, bench.mac(3), NEW_ADDRESS) in log, log
    for secret in ("alice pass", "bob pass", cookie["value"]):
        assert secret not in log
    assert gateway.stop() == 0
