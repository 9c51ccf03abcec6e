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


def make_personality(driver, by_id, name, model='16 Channel Radio'):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    driver.find_element(By.CSS_SELECTOR, '#tabs button[data-page="folder"]').click()
    by_id('new-name').clear()
    by_id('new-name').send_keys(name)
    Select(by_id('new-model')).select_by_visible_text(model)
    Select(by_id('new-band')).select_by_visible_text('UHF 440 - 470')
    driver.find_element(By.CSS_SELECTOR, '#new-form button[type=submit]').click()
    wait_until('the editor of ' + name,
               lambda: by_id('editor-title').text == name and by_id('channel-table').is_displayed())


def paste_into(driver, target, text):
    """A paste of `text` into `target`, as the browser sends it from the clipboard."""
    driver.execute_script(
        'const data = new DataTransfer(); data.setData("text/plain", arguments[1]);'
        'arguments[0].focus();'
        'arguments[0].dispatchEvent(new ClipboardEvent("paste", {clipboardData: data, bubbles: true, cancelable: true}));',
        target, text)


def grid_as_a_spreadsheet(driver, by_id, channel_input, wait_until_value):
    """The channel grid used from the keyboard and with a spreadsheet's blocks and CSV files."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.action_chains import ActionChains

    make_personality(driver, by_id, 'keys.pers')
    # 16 channels' Tx and Rx from the keyboard alone: Tab along a row, Enter down a row.
    channel_input(1, 'Tx MHz').click()
    actions = ActionChains(driver).key_down(Keys.CONTROL).send_keys('a').key_up(Keys.CONTROL)
    for channel in range(1, 17):
        actions.send_keys('%.2f' % (450 + 0.05 * channel), Keys.TAB, '%.2f' % (455 + 0.05 * channel), Keys.ENTER)
        actions.key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT)
    actions.perform()
    for channel in range(1, 17):
        wait_until_value(channel, 'Tx MHz', '%.2f' % (450 + 0.05 * channel))
        wait_until_value(channel, 'Rx MHz', '%.2f' % (455 + 0.05 * channel))
    # The arrows move between cells; Escape gives the cell back the value it had.
    channel_input(3, 'Tx MHz').click()
    ActionChains(driver).send_keys(Keys.ARROW_DOWN).perform()
    check(driver.switch_to.active_element.get_attribute('aria-label') == 'Channel 4 Tx MHz',
          'the arrow down went to ' + str(driver.switch_to.active_element.get_attribute('aria-label')))
    ActionChains(driver).send_keys(Keys.END, Keys.ARROW_RIGHT).perform()
    check(driver.switch_to.active_element.get_attribute('aria-label') == 'Channel 4 Rx MHz',
          'the arrow right went to ' + str(driver.switch_to.active_element.get_attribute('aria-label')))
    ActionChains(driver).send_keys(Keys.END, Keys.BACKSPACE * 2, '999').perform()
    wait_until_value(4, 'Rx MHz', '455.999')
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    wait_until_value(4, 'Rx MHz', '455.20')
    # Space on a checkbox toggles it and keeps the focus there, through the check's redraw.
    driver.execute_script('arguments[0].focus()', channel_input(5, 'Seqcall'))
    ActionChains(driver).send_keys(' ').perform()
    time.sleep(1)
    check(driver.switch_to.active_element.get_attribute('aria-label') == 'Channel 5 Seqcall',
          'the focus went to ' + str(driver.switch_to.active_element.get_attribute('aria-label')))
    check(channel_input(5, 'Seqcall').is_selected(), 'space did not set Seqcall')
    ActionChains(driver).key_down(Keys.CONTROL).send_keys('z').key_up(Keys.CONTROL).perform()
    wait_until('the undo of Seqcall', lambda: not channel_input(5, 'Seqcall').is_selected(), 10)
    ActionChains(driver).key_down(Keys.CONTROL).send_keys('s').key_up(Keys.CONTROL).perform()
    wait_until('the save with Ctrl+S', lambda: by_id('editor-state').text == 'saved as keys.pers', 10)
    say('ok: 16 channels entered from the keyboard, the arrows, Escape, Space, Ctrl+Z and Ctrl+S')

    # A block copied from a spreadsheet fills the grid from the cell rightwards and down.
    paste_into(driver, channel_input(2, 'Rx MHz'), '460.100\t67.0\n460.200\t71.9\n460.300\t023\n')
    wait_until_value(4, 'Tx code', '023')
    for channel, rx, code in ((2, '460.100', '67.0'), (3, '460.200', '71.9'), (4, '460.300', '023')):
        wait_until_value(channel, 'Rx MHz', rx)
        wait_until_value(channel, 'Tx code', code)
    wait_until_value(2, 'Tx MHz', '450.10')
    wait_until_value(5, 'Rx MHz', '455.25')
    say('ok: a spreadsheet block pasted into a cell fills the cells to its right and below')

    # A CSV with its columns in another order, by their names (the grid's and the CSV's), with
    # a channel column; shown before it is applied.
    by_id('csv-toggle').click()
    csv = 'Rx MHz;channel;TX_CODE;Colour\n461,500;9;100.0;red\n461,600;7;031;blue\n'
    area = by_id('csv-text')
    driver.execute_script('arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event("input"))', area, csv)
    preview = wait_until('the preview', lambda: by_id('csv-preview').text, 10)
    check(preview.startswith('2 channels, 3 columns: Rx MHz, Ch, Tx code; not used: Colour'), 'the preview says: ' + preview)
    check(channel_input(9, 'Rx MHz').get_attribute('value') == '455.45', 'the CSV was applied before Apply')
    by_id('csv-apply').click()
    wait_until_value(9, 'Rx MHz', '461.500')
    wait_until_value(9, 'Tx code', '100.0')
    wait_until_value(7, 'Rx MHz', '461.600')
    wait_until_value(7, 'Tx code', '031')
    wait_until_value(8, 'Rx MHz', '455.40')
    driver.execute_script('arguments[0].value = "name,colour\\nx,y\\n"; arguments[0].dispatchEvent(new Event("input"))', by_id('csv-text'))
    preview = wait_until('the preview', lambda: 'nothing' in by_id('csv-preview').text and by_id('csv-preview').text, 10)
    check('none of the columns is one of the grid' in preview and not by_id('csv-apply').is_enabled(),
          'a CSV that matches nothing: ' + preview)
    say('ok: a CSV with its header in another order goes in by the names, after its preview')

    # Rows: insert and delete move the channels below; fill down with a step.
    channel_input(2, 'Tx MHz').click()
    by_id('row-insert').click()
    alert = wait_until('the question for channel 16', lambda: driver.switch_to.alert, 10)
    check('Channel 16 is in use' in alert.text, 'the question is: ' + alert.text)
    alert.accept()
    wait_until_value(3, 'Tx MHz', '450.10')
    wait_until_value(2, 'Tx MHz', '0.0')
    check(channel_input(16, 'Tx MHz').get_attribute('value') == '450.75', 'channel 15 did not move down')
    by_id('row-delete').click()
    wait_until_value(2, 'Tx MHz', '450.10')
    wait_until_value(16, 'Tx MHz', '0.0')
    for channel in (10, 11, 12, 13):
        driver.find_element(By.CSS_SELECTOR, '#channel-table tr[data-channel="%d"] input.pick' % channel).click()
    channel_input(10, 'Tx MHz').click()
    by_id('fill-step').send_keys('12.5')
    by_id('fill-down').click()
    for channel, tx in ((11, '450.5125'), (12, '450.525'), (13, '450.5375')):
        wait_until_value(channel, 'Tx MHz', tx)
    say('ok: channels inserted, deleted and filled down 12.5 kHz apart')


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
        from selenium.common.exceptions import StaleElementReferenceException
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
    home = os.path.join(work, 'home')  # the browser's home: its crash reports and caches stay here
    for d in (folder, root, profile, home):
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
            found = re.search(r'(http://127\.0\.0\.1:\d+/)#token=([0-9a-f]{32})', line)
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
        browser_env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'),
                           XDG_CACHE_HOME=os.path.join(home, '.cache'))
        driver = webdriver.Chrome(service=Service(driver_path, env=browser_env), options=options)
        driver.set_page_load_timeout(30)

        def shot(name):
            if args.screenshots:
                os.makedirs(args.screenshots, exist_ok=True)
                driver.save_screenshot(os.path.join(args.screenshots, name + '.png'))

        def by_id(element_id):
            return driver.find_element(By.ID, element_id)

        def page(name):
            driver.find_element(By.CSS_SELECTOR, '#tabs button[data-page="%s"]' % name).click()

        # Without the token the page gets nothing from the server, and says where the token is.
        driver.get(base)
        wait_until('the page without the token', lambda: 'Not without the session' in driver.page_source)
        check(not driver.find_elements(By.CSS_SELECTOR, '#file-table tbody tr'),
              'the page without the token lists no file')
        say('ok: a page opened without the token gets nothing')

        driver.get(url)
        wait_until('the folder page', lambda: by_id('new-model').find_elements(By.TAG_NAME, 'option'))
        check('token' not in driver.current_url, 'the token stays in the address bar')
        check(not driver.get_cookies(), 'the server set a cookie')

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
            return driver.find_element(By.CSS_SELECTOR, '#channel-table input[aria-label="Channel %d %s"]' % (channel, column))

        def type_into(channel, column, keys, clear=False):
            # The grid draws its rows anew after each check: an input found before that is gone,
            # so it is found again until the keys reach one that stands.
            for _ in range(50):
                try:
                    field = channel_input(channel, column)
                    if clear:
                        field.clear()
                    field.send_keys(keys)
                    return
                except StaleElementReferenceException:
                    time.sleep(0.1)
            raise Failure('channel %d %s was drawn anew every time it was typed into' % (channel, column))

        def wait_until_value(channel, column, value):
            wait_until('channel %d %s to be %s' % (channel, column, value),
                       lambda: channel_input(channel, column).get_attribute('value') == value, 10)

        def finding_text():
            return ' '.join(e.text for e in driver.find_elements(By.CSS_SELECTOR, '#editor-body .finding'))

        # Channel 1: a frequency no radio can take refuses the save, with its message beside
        # the field; one off the raster is named beside the field as the radio would use it.
        type_into(1, 'Tx MHz', '3000', clear=True)
        message = wait_until('the message beside the field', finding_text, 10)
        check('channel 1: transmit frequency 3000.00000 MHz' in message, 'the message is: ' + message)
        check(not by_id('save').is_enabled(), 'Save is offered while a value no radio can take stands')
        say('ok: a value no radio can take is named beside its field, and Save is refused')
        type_into(1, 'Tx MHz', '\b' * 8 + '465.013')
        message = wait_until('the raster message', lambda: 'raster' in finding_text() and finding_text(), 10)
        check('channel 1 tx 465.0130 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz step;'
              ' the radio would use 465.0100 (nearest: 465.010 or 465.020)'
              in message, 'the message is: ' + message)
        driver.execute_script('arguments[0].scrollIntoView({block: "center"})', channel_input(1, 'Tx MHz'))
        shot('editor')
        say('ok: the frequency off the raster is named beside the field: ' + message)
        type_into(1, 'Tx MHz', '\b' * 8 + '465.01')
        type_into(1, 'Rx MHz', '\b' * 8 + '460.01')
        type_into(1, 'Tx code', '\b' * 8 + '100.0')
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
        wait_until('the paste', lambda: channel_input(2, 'Tx MHz').get_attribute('value') == '465.01', 10)
        check(channel_input(2, 'Tx code').get_attribute('value') == '100.0', 'the code was not pasted')
        by_id('undo').click()
        wait_until('the undo', lambda: channel_input(2, 'Tx MHz').get_attribute('value') == '0.0', 10)
        by_id('redo').click()
        wait_until('the redo', lambda: channel_input(2, 'Tx MHz').get_attribute('value') == '465.01', 10)
        say('ok: a channel copied and pasted, undone and done again')
        wait_until('the check', lambda: by_id('save').is_enabled(), 10)
        by_id('save').click()
        wait_until('the save', lambda: 'saved' in by_id('editor-state').text, 10)
        say('ok: fixed and saved')

        grid_as_a_spreadsheet(driver, by_id, channel_input, wait_until_value)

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
