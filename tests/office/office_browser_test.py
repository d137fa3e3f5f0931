#!/usr/bin/env python3
"""The office in a real browser (headless chromium driven by selenium): sign
in, change a price, see the takings dashboard with its charts. Screenshots are
kept in the folder given by --out."""
import argparse
import datetime
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

BREAD = 12  # the demo shop's bread


def start_office(bin_dir, shop):
    office = subprocess.Popen([os.path.join(bin_dir, "tavmo-office"), "--server", shop, "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = office.stdout.readline()
    found = re.search(r"(http://127\.0\.0\.1:\d+)/", line)
    if not found:
        office.kill()
        raise SystemExit("tavmo-office did not start: " + line + office.stdout.read())
    return office, found.group(1)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
                 "--lang=zh-CN"]:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(120)
    return driver


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="office-browser-")
    shop = os.path.join(work, "shop")
    subprocess.run([os.path.join(args.bin, "tavmo-backoffice"), "create", "--server", shop], check=True,
                   stdout=subprocess.DEVNULL)
    # Two bills of today as TillSync delivers them.
    now = datetime.datetime.now().replace(microsecond=0)
    stamp = lambda t: t.strftime("%Y-%m-%d %H:%M:%S.000")
    with sqlite3.connect(os.path.join(shop, "TavmoShop.db")) as db:
        db.execute("insert into PosBill (BillNo, BillDate, StoreId, OperatorId, MachineId, Amount, RealAmount, CashAmount, "
                   "CardAmount1, PayTypeId) values ('B0001', ?, 1, 1, 1, 25, 25, 25, 0, 0)", (stamp(now.replace(hour=9)),))
        db.execute("insert into PosBill (BillNo, BillDate, StoreId, OperatorId, MachineId, Amount, RealAmount, CashAmount, "
                   "CardAmount1, PayTypeId) values ('B0002', ?, 1, 2, 1, 40, 40, 0, 40, 2)", (stamp(now.replace(hour=11)),))
        db.execute("insert into PosDetail (BillNo, OrderId, GoodsId, Quantity, Price, Amount) values ('B0001', 1, ?, 5, 5, 25)", (BREAD,))

    office, base = start_office(args.bin, shop)
    driver = None
    failures = []
    try:
        driver = browser(os.path.join(work, "profile"))
        # Generous: a shared, busy machine may take long to draw a page.
        wait = WebDriverWait(driver, 90)

        # A phone's width.
        driver.set_window_size(390, 844)
        driver.get(base + "/goods")
        wait.until(EC.presence_of_element_located((By.ID, "signin")))
        driver.find_element(By.ID, "code").send_keys("999")
        driver.find_element(By.ID, "password").send_keys("8")
        driver.find_element(By.ID, "signin").click()
        message = wait.until(EC.presence_of_element_located((By.ID, "message"))).text
        if message != "操作员代码或密码不正确。":
            failures.append("wrong password: " + message)
        driver.save_screenshot(os.path.join(args.out, "office-1-signin-refused-phone.png"))
        driver.find_element(By.ID, "code").clear()
        driver.find_element(By.ID, "code").send_keys("999")
        driver.find_element(By.ID, "password").send_keys("9")
        driver.find_element(By.ID, "signin").click()
        wait.until(EC.presence_of_element_located((By.ID, "total")))

        driver.get(base + "/goods")
        driver.find_element(By.ID, "q").send_keys("面包")
        driver.find_element(By.CSS_SELECTOR, "form[action='/goods'] button").click()
        wait.until(EC.presence_of_element_located((By.ID, "goods")))
        driver.save_screenshot(os.path.join(args.out, "office-2-goods-phone.png"))
        driver.find_element(By.CSS_SELECTOR, "a[href='/goods/edit?id=%d']" % BREAD).click()
        wait.until(EC.presence_of_element_located((By.ID, "newprice")))
        Select(driver.find_element(By.ID, "store")).select_by_value("0")
        driver.find_element(By.ID, "newprice").send_keys("6.80")
        driver.find_element(By.ID, "changeprice").click()
        message = wait.until(EC.presence_of_element_located((By.ID, "message"))).text
        if message != "价格已调整。":
            failures.append("price change: " + message)
        driver.save_screenshot(os.path.join(args.out, "office-3-price-changed-phone.png"))
        with sqlite3.connect(os.path.join(shop, "TavmoShop.db")) as db:
            price = db.execute("select SPrice1 from B_Goods where GoodsId=?", (BREAD,)).fetchone()[0]
            logged = db.execute("select count(*) from O_OfficeLog where Kind='价格' and NewValue='售价=6.80'").fetchone()[0]
        if abs(price - 6.8) > 1e-9 or logged != 1:
            failures.append("stored price %s, log entries %s" % (price, logged))

        # A promotion for all stores from now for a week, at most 2 a bill.
        start = datetime.datetime.now()
        driver.execute_script("arguments[0].value = arguments[1];", driver.find_element(By.ID, "begin"), start.strftime("%Y-%m-%dT%H:%M"))
        driver.execute_script("arguments[0].value = arguments[1];", driver.find_element(By.ID, "end"),
                              (start + datetime.timedelta(days=7)).strftime("%Y-%m-%dT%H:%M"))
        driver.find_element(By.ID, "spprice").send_keys("5.50")
        driver.find_element(By.ID, "billlimit").send_keys("2")
        driver.find_element(By.ID, "promote").click()
        message = wait.until(EC.presence_of_element_located((By.ID, "message"))).text
        if message != "促销已保存。":
            failures.append("promotion: " + message)
        if "促销价 5.50，每单限 2" not in driver.find_element(By.ID, "promotions").text:
            failures.append("promotion not shown: " + driver.find_element(By.ID, "promotions").text)
        with sqlite3.connect(os.path.join(shop, "TavmoShop.db")) as db:
            sp = db.execute("select SPPrice, SPBillQty from B_Goods where GoodsId=?", (BREAD,)).fetchone()
        if sp != (5.5, 2.0):
            failures.append("stored promotion %s" % (sp,))

        # The dashboard at an office PC's width, charts drawn by Chart.js.
        driver.set_window_size(1280, 1400)
        driver.get(base + "/takings")
        wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-charts") == "drawn")
        total = driver.find_element(By.ID, "total").text
        if total != "65.00":
            failures.append("takings total " + total)
        if "微信支付" not in driver.page_source:
            failures.append("no WeChat Pay tender on the dashboard")
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(args.out, "office-4-dashboard.png"))

        driver.find_element(By.ID, "billlist").click()
        wait.until(EC.presence_of_element_located((By.ID, "bills")))
        driver.find_element(By.LINK_TEXT, "B0001").click()
        lines = wait.until(EC.presence_of_element_located((By.ID, "lines"))).text
        if "全麦面包" not in lines:
            failures.append("bill lines: " + lines)
        driver.set_window_size(390, 844)
        driver.save_screenshot(os.path.join(args.out, "office-5-bill-phone.png"))

        driver.get(base + "/log")
        driver.save_screenshot(os.path.join(args.out, "office-6-log.png"))
        if "售价=6.80" not in driver.page_source:
            failures.append("the log does not show the price change")
    finally:
        if driver:
            driver.quit()
        office.terminate()
        try:
            office.wait(10)
        except subprocess.TimeoutExpired:
            office.kill()
    for f in failures:
        print("FAILED:", f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
