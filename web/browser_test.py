#!/usr/bin/env python3
"""The real page in headless Chromium, driven by Selenium, against the simulated radio.

A technician's whole round: a page opened without the session's token is refused; with it, a
new 16-channel personality is made, a frequency no radio can take is typed (Save refused), then
one off the raster, each with its message beside the field, then fixed, copied onto the next
channel (undone and done again) and saved; the file is loaded into the radio (with its backup
and read-back check) while the progress is seen moving; the radio is read back and the
comparison shows that it holds the file; the history shows both jobs. Screenshots of the main
pages are written on the way (--screenshots), for the README.

Exit code 0 when all of it works, 1 when something does not, 77 (skipped) when Chromium, its
driver or Selenium is missing.

    web/browser_test.py --bin build/bin [--screenshots DIR]
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def find_browser():
    for name in ('chromium', 'chromium-browser'):
        path = shutil.which(name)
        if path:
            return path
    return None


def say(text):
    print(text, flush=True)


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def wait_until(what, predicate, limit=60.0, step=0.1):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            value = predicate()
        except Exception:  # an element not there yet, or drawn anew under us
            value = None
        if value:
            return value
        time.sleep(step)
    raise Failure('timed out waiting for ' + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True, help='the folder of radioprog-web and radiosim')
    parser.add_argument('--screenshots', help='where to write the pages as PNG files')
    args = parser.parse_args()

    browser = find_browser()
    driver_path = shutil.which('chromedriver')
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
    except ImportError:
        say('SKIPPED: python3-selenium is not installed (scripts/install-deps.sh installs it)')
        return SKIP
    if not browser or not driver_path:
        say('SKIPPED: chromium or chromium-driver is not installed (scripts/install-deps.sh installs them)')
        return SKIP

    work = tempfile.mkdtemp(prefix='radioprog-web-browser-')
    folder = os.path.join(work, 'folder')
    root = os.path.join(work, 'root')  # the drive root, without a Site file: COM1
    profile = os.path.join(work, 'profile')
    for d in (folder, root, profile):
        os.makedirs(d)
    link = os.path.join(work, 'radio')
    # The jobs go into a shop log of the test's own.
    env = dict(os.environ, RADIO_COM1=link, RADIO_DRIVE_ROOT=root, RADIO_TRACE='',
               RADIO_LOG=os.path.join(work, 'shop.sqlite'),
               RADIO_BACKUP_DIR=os.path.join(work, 'backups'))
    processes = []
    driver = None
    try:
        # The radio answers at the real line rate, so that a load takes long enough to watch.
        radio = subprocess.Popen(
            [os.path.join(args.bin, 'radiosim'), '--channels', '16', '--band', '3', '--pace',
             '--quiet', '--link', link, '--image', os.path.join(work, 'radio.img')],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        processes.append(radio)
        wait_until('the simulated radio', lambda: os.path.exists(link), 10)
        server = subprocess.Popen(
            [os.path.join(args.bin, 'radioprog-web'), '--folder', folder, '--no-browser'],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        processes.append(server)
        url = None
        while url is None:
            line = server.stdout.readline()
            if not line:
                raise Failure('radioprog-web printed no address: ' + server.stderr.read())
            found = re.search(r'(http://127\.0\.0\.1:\d+/)\?token=([0-9a-f]{32})', line)
            if found:
                url = found.group(0)
                base = found.group(1)
        say('radioprog-web serves ' + base)

        options = webdriver.ChromeOptions()
        options.binary_location = browser
        for argument in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update',
                         '--disable-sync', '--user-data-dir=' + profile, '--window-size=1440,1000'):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        driver.set_page_load_timeout(30)

        def shot(name):
            if args.screenshots:
                os.makedirs(args.screenshots, exist_ok=True)
                driver.save_screenshot(os.path.join(args.screenshots, name + '.png'))

        def by_id(element_id):
            return driver.find_element(By.ID, element_id)

        def page(name):
            driver.find_element(By.CSS_SELECTOR, '#tabs button[data-page="%s"]' % name).click()

        # Without the token the page is refused.
        driver.get(base)
        check('Not without the session' in driver.page_source, 'the page opened without the token')
        say('ok: a page opened without the token is refused')

        driver.get(url)
        wait_until('the folder page', lambda: by_id('new-model').find_elements(By.TAG_NAME, 'option'))
        check('token' not in driver.current_url, 'the token stays in the address bar')

        # A new 16-channel UHF personality.
        by_id('new-name').clear()
        by_id('new-name').send_keys('crew.pers')
        Select(by_id('new-model')).select_by_visible_text('16 Channel Radio')
        Select(by_id('new-band')).select_by_visible_text('UHF 440 - 470')
        driver.find_element(By.CSS_SELECTOR, '#new-form button[type=submit]').click()
        wait_until('the editor', lambda: by_id('channel-table').is_displayed())
        rows = driver.find_elements(By.CSS_SELECTOR, '#channel-table tbody tr[data-channel]')
        check(len(rows) == 16, 'the editor shows %d channels, not 16' % len(rows))
        say('ok: a 16-channel personality is made and opened')

        def channel_input(channel, column):
            row = driver.find_element(By.CSS_SELECTOR, '#channel-table tr[data-channel="%d"]' % channel)
            return row.find_elements(By.CSS_SELECTOR, 'td')[column].find_element(By.CSS_SELECTOR, 'input')

        def finding_text():
            return ' '.join(e.text for e in driver.find_elements(By.CSS_SELECTOR, '#editor-body .finding'))

        # Channel 1: a frequency no radio can take refuses the save, with its message beside
        # the field; one off the raster is named beside the field as the radio would use it.
        tx = channel_input(1, 2)
        tx.clear()
        tx.send_keys('3000')
        message = wait_until('the message beside the field', finding_text, 10)
        check('channel 1: transmit frequency 3000.00000 MHz' in message, 'the message is: ' + message)
        check(not by_id('save').is_enabled(), 'Save is offered while a value no radio can take stands')
        say('ok: a value no radio can take is named beside its field, and Save is refused')
        tx = channel_input(1, 2)
        tx.send_keys('\b' * 8 + '465.013')
        message = wait_until('the raster message', lambda: 'raster' in finding_text() and finding_text(), 10)
        check('channel 1 tx 465.0130 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz step;'
              ' the radio would use 465.0100 (nearest: 465.010 or 465.020)'
              in message, 'the message is: ' + message)
        driver.execute_script('arguments[0].scrollIntoView({block: "center"})', channel_input(1, 2))
        shot('editor')
        say('ok: the frequency off the raster is named beside the field: ' + message)
        tx = channel_input(1, 2)
        tx.send_keys('\b' * 8 + '465.01')
        rx = channel_input(1, 3)
        rx.send_keys('\b' * 8 + '460.01')
        code = channel_input(1, 4)
        code.send_keys('\b' * 8 + '100.0')
        wait_until('the message to go', lambda: not finding_text() and by_id('save').is_enabled(), 10)
        # Channel 1 copied onto channel 2, undone and done again.
        def pick(channel):
            driver.find_element(By.CSS_SELECTOR, '#channel-table tr[data-channel="%d"] input.pick' % channel).click()

        wait_until('the check', lambda: by_id('save').is_enabled(), 10)
        pick(1)
        by_id('copy-channels').click()
        pick(1)
        pick(2)
        by_id('paste-channels').click()
        wait_until('the paste', lambda: channel_input(2, 2).get_attribute('value') == '465.01', 10)
        check(channel_input(2, 4).get_attribute('value') == '100.0', 'the code was not pasted')
        by_id('undo').click()
        wait_until('the undo', lambda: channel_input(2, 2).get_attribute('value') == '0.0', 10)
        by_id('redo').click()
        wait_until('the redo', lambda: channel_input(2, 2).get_attribute('value') == '465.01', 10)
        say('ok: a channel copied and pasted, undone and done again')
        wait_until('the check', lambda: by_id('save').is_enabled(), 10)
        by_id('save').click()
        wait_until('the save', lambda: 'saved' in by_id('editor-state').text, 10)
        say('ok: fixed and saved')

        # The load, with its backup and its read-back check, watched as it goes.
        page('radio')
        Select(by_id('load-file')).select_by_value('crew.pers')
        by_id('load-start').click()
        seen = set()
        shot_taken = False

        def load_done():
            nonlocal shot_taken
            phase = by_id('job-phase').text
            if phase:
                seen.add(phase)
            if not shot_taken and re.search(r' [1-9]\d%', phase):
                shot('radio')
                shot_taken = True
            return 'status' in by_id('job-result').text and by_id('job-result').text

        result = wait_until('the load', load_done, 120, 0.2)
        check('Loaded' in result and 'and checked it' in result and '(status 0)' in result,
              'the load ended: ' + result)
        percents = {p for p in seen if re.search(r'\d+%', p)}
        check(len(percents) >= 3, 'the progress was not seen moving: %s' % sorted(seen))
        say('ok: loaded with its progress seen moving (%d steps): %s' % (len(percents), result))

        # Read back and compared: the radio holds the file.
        page('compare')
        Select(by_id('compare-a')).select_by_value('crew.pers')
        Select(by_id('compare-b')).select_by_value(':radio')
        by_id('compare-start').click()
        verdict = wait_until('the comparison', lambda: by_id('compare-verdict').text, 120, 0.2)
        check(verdict == 'The radio holds crew.pers: no field differs.', 'the comparison says: ' + verdict)
        shot('compare')
        say('ok: ' + verdict)

        page('history')
        rows = wait_until('the history', lambda: driver.find_elements(By.CSS_SELECTOR, '#history-table tbody tr'), 10)
        check('The shop log' in by_id('history-source').text, 'the history is not the shop log\'s')
        cells = [[td.text for td in r.find_elements(By.TAG_NAME, 'td')] for r in rows]
        check(len(cells) == 2 and all(c[2] == 'radioprog-web' and c[6] == '0' for c in cells),
              'the history shows %s' % cells)
        check(cells[1][3].endswith('crew.pers') and cells[0][3].endswith('.pers'),
              'the history shows %s' % cells)
        shot('history')
        say('ok: the history shows both jobs')

        page('report')
        Select(by_id('report-file')).select_by_value('crew.pers')
        by_id('report-show').click()
        wait_until('the report', lambda: 'Channel Data' in by_id('report-text').text, 10)
        shot('report')
        page('folder')
        wait_until('the folder list', lambda: len(driver.find_elements(By.CSS_SELECTOR, '#file-table tbody tr')) >= 2, 10)
        shot('folder')
        say('ok: report and folder')
        say('browser test: 1 passed, 0 failed')
        return 0
    except Exception as failure:
        say('FAILED: %s' % failure)
        if driver is not None and args.screenshots:
            try:
                driver.save_screenshot(os.path.join(args.screenshots, 'failure.png'))
            except Exception:
                pass
        return 1
    finally:
        if driver is not None:
            driver.quit()
        for p in reversed(processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
