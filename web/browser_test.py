#!/usr/bin/env python3
"""The real page in headless Chromium, driven by Selenium, against two simulated radios.

A technician's whole round: a page opened without the session's token is refused; with it, a
new 16-channel personality is made, a frequency no radio can take is typed (Save refused), then
one off the raster, each with its message beside the field, then fixed, copied onto the next
channel (undone and done again) and saved. The grid as a spreadsheet: 16 channels entered from
the keyboard alone, a spreadsheet's block pasted, a CSV with its header in another order, rows
inserted, deleted and filled down. The file is loaded into the radio while the progress is seen
moving; the radio is read back and the comparison shows that it holds the file; the history
shows both jobs, and its Radios view the radio (SR01) with what it holds, the filters by a file
of the folder, and the radio's page with its jobs and its last read against its load. Two files
compared side by side, the print view of a 128-channel report, a radio's history, a rename and
a delete; two jobs at once with two Cancels, a third refused, and the way on after a read
before a load that does not check out; a read into a taken name; the pages at 800 and 390 px; a
reload with edits not saved, and the banner once the server stops.
axe-core checks every page (--axe). Screenshots of the main pages are written on the way
(--screenshots), for the README.

Exit code 0 when all of it works, 1 when something does not, 77 (skipped) when Chromium, its
driver or Selenium is missing.

    web/browser_test.py --bin build/bin [--screenshots DIR] [--axe DIR [--fetch-axe SCRIPT]]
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


def standing(action):
    """Runs `action` (a look-up of an element and what is done with it) again while the page
    draws that element anew under us: the grid redraws its rows after each check, and a slow
    server (the sanitizer build's) makes that land between a look-up and its use."""
    for _ in range(50):
        try:
            return action()
        except Exception as error:
            if type(error).__name__ != 'StaleElementReferenceException':
                raise
            time.sleep(0.1)
    raise Failure('an element was drawn anew every time it was used')


def click_when_it_stands(driver, css):
    """Clicks the element `css` names, found again while the page draws it anew under us (a
    grid row or a table redrawn after a check): a stale element is never clicked."""
    from selenium.webdriver.common.by import By
    for _ in range(50):
        try:
            driver.find_element(By.CSS_SELECTOR, css).click()
            return
        except Exception as error:  # the element drawn anew between the look-up and the click
            if type(error).__name__ != 'StaleElementReferenceException':
                raise
            time.sleep(0.1)
    raise Failure('%s was drawn anew every time it was clicked' % css)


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
    standing(lambda: channel_input(1, 'Tx MHz').click())
    actions = ActionChains(driver).key_down(Keys.CONTROL).send_keys('a').key_up(Keys.CONTROL)
    for channel in range(1, 17):
        actions.send_keys('%.2f' % (450 + 0.05 * channel), Keys.TAB, '%.2f' % (455 + 0.05 * channel), Keys.ENTER)
        actions.key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT)
    actions.perform()
    for channel in range(1, 17):
        wait_until_value(channel, 'Tx MHz', '%.2f' % (450 + 0.05 * channel))
        wait_until_value(channel, 'Rx MHz', '%.2f' % (455 + 0.05 * channel))
    # The arrows move between cells; Escape gives the cell back the value it had.
    standing(lambda: channel_input(3, 'Tx MHz').click())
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
    standing(lambda: driver.execute_script('arguments[0].focus()', channel_input(5, 'Seqcall')))
    ActionChains(driver).send_keys(' ').perform()
    time.sleep(1)
    check(driver.switch_to.active_element.get_attribute('aria-label') == 'Channel 5 Seqcall',
          'the focus went to ' + str(driver.switch_to.active_element.get_attribute('aria-label')))
    check(standing(lambda: channel_input(5, 'Seqcall').is_selected()), 'space did not set Seqcall')
    ActionChains(driver).key_down(Keys.CONTROL).send_keys('z').key_up(Keys.CONTROL).perform()
    wait_until('the undo of Seqcall', lambda: not channel_input(5, 'Seqcall').is_selected(), 10)
    ActionChains(driver).key_down(Keys.CONTROL).send_keys('s').key_up(Keys.CONTROL).perform()
    wait_until('the save with Ctrl+S', lambda: by_id('editor-state').text == 'saved as keys.pers', 10)
    say('ok: 16 channels entered from the keyboard, the arrows, Escape, Space, Ctrl+Z and Ctrl+S')

    # A block copied from a spreadsheet fills the grid from the cell rightwards and down.
    standing(lambda: paste_into(driver, channel_input(2, 'Rx MHz'), '460.100\t67.0\n460.200\t71.9\n460.300\t023\n'))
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
    check(standing(lambda: channel_input(9, 'Rx MHz').get_attribute('value')) == '455.45', 'the CSV was applied before Apply')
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
    standing(lambda: channel_input(2, 'Tx MHz').click())
    by_id('row-insert').click()
    alert = wait_until('the question for channel 16', lambda: driver.switch_to.alert, 10)
    check('Channel 16 is in use' in alert.text, 'the question is: ' + alert.text)
    alert.accept()
    wait_until_value(3, 'Tx MHz', '450.10')
    wait_until_value(2, 'Tx MHz', '0.0')
    check(standing(lambda: channel_input(16, 'Tx MHz').get_attribute('value')) == '450.75', 'channel 15 did not move down')
    by_id('row-delete').click()
    wait_until_value(2, 'Tx MHz', '450.10')
    wait_until_value(16, 'Tx MHz', '0.0')
    for channel in (10, 11, 12, 13):
        click_when_it_stands(driver, '#channel-table tr[data-channel="%d"] input.pick' % channel)
    standing(lambda: channel_input(10, 'Tx MHz').click())
    by_id('fill-step').send_keys('12.5')
    by_id('fill-down').click()
    for channel, tx in ((11, '450.5125'), (12, '450.525'), (13, '450.5375')):
        wait_until_value(channel, 'Tx MHz', tx)
    say('ok: channels inserted, deleted and filled down 12.5 kHz apart')


def job_panel(driver, title_start, before=()):
    """The newest job panel whose title starts so, leaving out the panels in `before` (those there
    before the job was started: an ended job of the same title keeps its panel)."""
    from selenium.webdriver.common.by import By
    for panel in driver.find_elements(By.CSS_SELECTOR, '#jobs .job'):
        if panel not in before and panel.find_element(By.CSS_SELECTOR, '.job-title').text.startswith(title_start):
            return panel
    return None


def panels(driver):
    from selenium.webdriver.common.by import By
    return driver.find_elements(By.CSS_SELECTOR, '#jobs .job')


def panel_text(panel, what):
    from selenium.webdriver.common.by import By
    return panel.find_element(By.CSS_SELECTOR, what).text


def two_jobs_and_a_way_on(driver, by_id, page, radio_whose_memory_does_not_check_out):
    """Two jobs on two ports, each with its Cancel; a third on a busy port refused; then a radio
    whose memory does not check out (as a cut-off load leaves it): the read before the next load
    fails, and the page offers the load without that read."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    page('radio')
    Select(by_id('port-select')).select_by_value('')
    Select(by_id('load-file')).select_by_value('crew.pers')
    before = panels(driver)
    by_id('load-start').click()
    load = wait_until('the load\'s panel', lambda: job_panel(driver, 'Loading crew.pers on COM1', before), 10)
    Select(by_id('port-select')).select_by_value(':other')
    by_id('port-other').send_keys('COM2')
    by_id('read-name').clear()
    by_id('read-name').send_keys('second.pers')
    before = panels(driver)
    by_id('read-start').click()
    read = wait_until('the read\'s panel', lambda: job_panel(driver, 'Reading the radio into second.pers on COM2', before), 10)
    cancels = [b for b in driver.find_elements(By.CSS_SELECTOR, '#jobs .job .job-cancel') if b.is_displayed()]
    check(len(cancels) == 2, 'while two jobs run the page shows %d Cancel buttons' % len(cancels))
    # A second job on COM1 is refused, with the server's reason on the page.
    Select(by_id('port-select')).select_by_value('')
    by_id('load-start').click()
    refused = wait_until('the refusal', lambda: [p for p in driver.find_elements(By.CSS_SELECTOR, '#jobs .job')
                                                 if 'bad' in p.find_element(By.CSS_SELECTOR, '.job-result').get_attribute('class')], 10)[0]
    refusal = panel_text(refused, '.job-result')
    check(refusal and 'status' not in refusal, 'the refusal says: ' + refusal)
    check(panel_text(load, '.job-cancel') == 'Cancel' and load.find_element(By.CSS_SELECTOR, '.job-cancel').is_displayed(),
          'the refusal hid the running load\'s Cancel')
    say('ok: two jobs run with two Cancels; a third on a busy port is refused: ' + refusal)
    # Cut off while the file goes into the radio, and the read cancelled as well.
    wait_until('the upload', lambda: panel_text(load, '.job-phase').startswith('Loading '), 120, 0.1)
    load.find_element(By.CSS_SELECTOR, '.job-cancel').click()
    read.find_element(By.CSS_SELECTOR, '.job-cancel').click()  # a 128-channel read: still running
    for panel in (load, read):
        ended = wait_until('the cancelled job\'s end', lambda: 'status' in panel_text(panel, '.job-result') and panel_text(panel, '.job-result'), 60)
        check(re.search(r'\(status 1[23]\d\)', ended), 'a cancelled job ended: ' + ended)
        check(not panel.find_element(By.CSS_SELECTOR, '.job-cancel').is_displayed(), 'an ended job still offers Cancel')
    say('ok: each job cancelled from its own panel')
    # The next load: the read before it does not check out; the page offers a way on.
    radio_whose_memory_does_not_check_out()
    by_id('load-verify').click()  # its read-back would not check out either
    by_id('load-start').click()
    def failed_load():
        for panel in driver.find_elements(By.CSS_SELECTOR, '#jobs .job'):
            if panel.find_elements(By.CSS_SELECTOR, '.load-unread'):
                return panel
        return None
    failed = wait_until('the offer to load without reading first', failed_load, 120, 0.2)
    check('(status 4)' in panel_text(failed, '.job-result'), 'the load ended: ' + panel_text(failed, '.job-result'))
    failed.find_element(By.CSS_SELECTOR, '.load-unread').click()
    alert = wait_until('the question', lambda: driver.switch_to.alert, 10)
    check('model and band are then not checked' in alert.text, 'the question is: ' + alert.text)
    alert.accept()
    say('ok: after a cut-off load the page offers the load without reading first: ' + panel_text(failed, '.job-result'))
    def newest_end():
        panel = driver.find_element(By.CSS_SELECTOR, '#jobs .job')
        text = panel_text(panel, '.job-result')
        return panel != failed and 'status' in text and text
    ended = wait_until('the load without reading first', newest_end, 120, 0.2)
    check('(status 0)' in ended, 'the load without reading first ended: ' + ended)
    say('ok: loaded without reading first: ' + ended)


def radios_view(driver, by_id, page, shot):
    """The History page's Radios view after a load of crew.pers into SR01 and reads of it: the
    radio listed with what it holds, the filters by a file of the folder, a wrong id refused, and
    the radio's page with its jobs, the oldest first, and its last read against its last load."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    # A read into a file of the folder, which the radio's page compares with the load.
    page('radio')
    Select(by_id('port-select')).select_by_value('')
    by_id('read-name').clear()
    by_id('read-name').send_keys('sr01.pers')
    before = panels(driver)
    by_id('read-start').click()
    panel = wait_until('the read\'s panel', lambda: job_panel(driver, 'Reading the radio into sr01.pers on COM1', before), 10)
    ended = wait_until('the read', lambda: 'status' in panel_text(panel, '.job-result') and panel_text(panel, '.job-result'), 120, 0.2)
    check('(status 0)' in ended, 'the read ended: ' + ended)

    page('history')
    by_id('history-show-radios').click()
    check(not by_id('history-table').is_displayed(), 'the Radios view shows the jobs\' table too')

    def radio_cells():
        rows = driver.find_elements(By.CSS_SELECTOR, '#radios-table tbody tr[data-radio="53523031"]')
        return rows and [td.text for td in rows[0].find_elements(By.TAG_NAME, 'td')]
    cells = wait_until('SR01 in the Radios view', radio_cells, 10)
    check(cells[:3] == ['SR01 (53 52 30 31)', '16 Channel Radio', 'UHF 440 - 470'], 'the radio\'s row: %s' % cells)
    check(re.fullmatch(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d', cells[3]) and re.fullmatch(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d', cells[5]),
          'the radio\'s times: %s' % cells)
    check(re.fullmatch(r'[0-9a-f]{12}', cells[4]), 'what the radio holds reads %s' % cells[4])
    check(cells[7] in ('yes', 'no') and cells[8].endswith('sr01.pers'), 'the radio\'s row: %s' % cells)
    check(not driver.find_elements(By.CSS_SELECTOR, '#radios-table tr.drift-row'), 'a radio that holds its load is flagged')

    def listed(which, name):
        Select(by_id('radios-which')).select_by_value(which)
        Select(by_id('radios-file')).select_by_value(name)
        def answered():
            rows = driver.find_elements(By.CSS_SELECTOR, '#radios-table tbody tr[data-radio]')
            said = by_id('radios-message').text
            return (rows or said) and ([r.get_attribute('data-radio') for r in rows], said)
        time.sleep(0.5)
        return wait_until('the radios that %s %s' % (which, name), answered, 10)
    for which, name, radios in (('holds', 'crew.pers', ['53523031']), ('not_holding', 'crew.pers', []),
                                ('holds', 'keys.pers', []), ('not_holding', 'keys.pers', ['53523031'])):
        found, said = listed(which, name)
        check(found == radios and (radios or said == 'No radio matches.'),
              'the radios that %s %s: %s (%s)' % (which, name, found, said))
    Select(by_id('radios-which')).select_by_value('')
    by_id('radios-radio').send_keys('not a radio')
    by_id('radios-filter').find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
    refused = wait_until('the refusal', lambda: 'identification' in by_id('radios-message').text and by_id('radios-message').text, 10)
    check('bad' in by_id('radios-message').get_attribute('class'), 'the refusal is not marked: ' + refused)
    by_id('radios-radio').clear()
    by_id('radios-radio').send_keys('SR01')
    by_id('radios-filter').find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
    wait_until('SR01 by its id', radio_cells, 10)
    shot('radios')
    say('ok: the Radios view lists SR01 with what it holds; its filters, and a wrong id refused: ' + refused)

    click_when_it_stands(driver, '#radios-table button.radio-id')
    title = wait_until('the radio\'s page', lambda: 'job' in by_id('radio-title').text and by_id('radio-title').text, 10)
    check(title == 'Radio SR01 (53 52 30 31): 3 jobs, the oldest first', 'the radio\'s page is titled ' + title)
    jobs = [[td.text for td in r.find_elements(By.TAG_NAME, 'td')]
            for r in driver.find_elements(By.CSS_SELECTOR, '#radio-jobs tbody tr:not(.drift-row)')]
    check(len(jobs) == 3 and all(j[2] == 'radioprog-web' and j[5] == '0' for j in jobs), 'the radio\'s jobs: %s' % jobs)
    check(jobs[0][3].endswith('crew.pers') and jobs[0][6] == 'same' and jobs[2][3].endswith('sr01.pers'),
          'the radio\'s jobs, oldest first: %s' % jobs)
    compared = wait_until('the comparison', lambda: by_id('radio-compare').text, 10)
    check(compared == 'Its last read holds what its last checked load put into it.', 'the radio\'s page says: ' + compared)
    shot('radio-page')
    by_id('radio-back').click()
    wait_until('the list again', lambda: by_id('radios-table').is_displayed(), 10)
    by_id('radios-radio').clear()
    by_id('history-show-jobs').click()
    wait_until('the jobs again', lambda: by_id('history-table').is_displayed(), 10)
    say('ok: the radio\'s page shows its jobs, the oldest first: ' + compared)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True, help='the folder of radioprog-web and radiosim')
    parser.add_argument('--screenshots', help='where to write the pages as PNG files')
    parser.add_argument('--axe', help='the folder of axe-core (axe.min.js), the accessibility check run on every page')
    parser.add_argument('--fetch-axe', help='the script that fetches axe-core into --axe when it is not there')
    args = parser.parse_args()
    axe_source = None
    if args.axe:
        axe_file = os.path.join(args.axe, 'axe.min.js')
        if args.fetch_axe and subprocess.call([args.fetch_axe, args.axe]) != 0:
            say('FAILED: axe-core could not be fetched into %s (%s)' % (args.axe, args.fetch_axe))
            return 1
        if not os.path.exists(axe_file):
            say('FAILED: no axe-core at ' + axe_file)
            return 1
        with open(axe_file, encoding='utf-8') as f:
            axe_source = f.read()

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
    link2 = os.path.join(work, 'radio2')  # a second radio (128 channels) on COM2, for two jobs at once
    # The jobs go into a shop log of the test's own.
    env = dict(os.environ, RADIO_COM1=link, RADIO_COM2=link2, RADIO_DRIVE_ROOT=root, RADIO_TRACE='',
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
        radio2 = subprocess.Popen(
            [os.path.join(args.bin, 'radiosim'), '--channels', '128', '--band', '3', '--pace',
             '--quiet', '--link', link2, '--image', os.path.join(work, 'radio2.img')],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        processes.append(radio2)
        wait_until('the simulated radios', lambda: os.path.exists(link) and os.path.exists(link2), 10)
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
                         '--disable-sync', '--user-data-dir=' + profile, '--window-size=1366,900'):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        browser_env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'),
                           XDG_CACHE_HOME=os.path.join(home, '.cache'))
        driver = webdriver.Chrome(service=Service(driver_path, env=browser_env), options=options)
        driver.set_page_load_timeout(30)

        checked_pages = []

        def accessible(name):
            # axe-core on the page as it is: no violation of impact serious or critical.
            if axe_source is None:
                return
            if not driver.execute_script('return !!window.axe'):
                driver.execute_script(axe_source)
            violations = driver.execute_async_script(
                'const done = arguments[arguments.length - 1];'
                'axe.run(document, {resultTypes: ["violations"]})'
                '.then((r) => done(r.violations.map((v) => ({id: v.id, impact: v.impact, help: v.help,'
                ' nodes: v.nodes.slice(0, 3).map((n) => n.target.join(" "))}))))'
                '.catch((e) => done([{id: "axe", impact: "critical", help: String(e), nodes: []}]));')
            bad = [v for v in violations if v['impact'] in ('serious', 'critical')]
            check(not bad, 'the %s page: %s' % (name, '; '.join('%s (%s): %s at %s' % (
                v['id'], v['impact'], v['help'], ', '.join(v['nodes'])) for v in bad)))
            checked_pages.append(name)

        def shot(name):
            accessible(name)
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
        standing(lambda: driver.execute_script('arguments[0].scrollIntoView({block: "center"})', channel_input(1, 'Tx MHz')))
        shot('editor')
        say('ok: the frequency off the raster is named beside the field: ' + message)
        type_into(1, 'Tx MHz', '\b' * 8 + '465.01')
        type_into(1, 'Rx MHz', '\b' * 8 + '460.01')
        type_into(1, 'Tx code', '\b' * 8 + '100.0')
        wait_until('the message to go', lambda: not finding_text() and by_id('save').is_enabled(), 10)
        # Channel 1 copied onto channel 2, undone and done again.
        def pick(channel):
            click_when_it_stands(driver, '#channel-table tr[data-channel="%d"] input.pick' % channel)

        wait_until('the check', lambda: by_id('save').is_enabled(), 10)
        pick(1)
        by_id('copy-channels').click()
        pick(1)
        pick(2)
        by_id('paste-channels').click()
        wait_until('the paste', lambda: channel_input(2, 'Tx MHz').get_attribute('value') == '465.01', 10)
        check(standing(lambda: channel_input(2, 'Tx code').get_attribute('value')) == '100.0', 'the code was not pasted')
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
            phase = driver.find_element(By.CSS_SELECTOR, '#jobs .job .job-phase').text
            if phase:
                seen.add(phase)
            if not shot_taken and re.search(r' [1-9]\d%', phase):
                shot('radio')
                shot_taken = True
            result = driver.find_element(By.CSS_SELECTOR, '#jobs .job .job-result').text
            return 'status' in result and result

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
        shot('compare-radio')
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
        radios_view(driver, by_id, page, shot)

        page('report')
        Select(by_id('report-file')).select_by_value('crew.pers')
        by_id('report-show').click()
        wait_until('the report', lambda: 'Channel Data' in by_id('report-text').text, 10)
        shot('report')
        page('folder')
        wait_until('the folder list', lambda: len(driver.find_elements(By.CSS_SELECTOR, '#file-table tbody tr')) >= 2, 10)
        shot('folder')
        say('ok: report and folder')

        # Compare side by side: the two files' channels in two groups, the cells that differ
        # marked, and only the channels that differ until that switch is off.
        page('compare')
        Select(by_id('compare-a')).select_by_value('crew.pers')
        Select(by_id('compare-b')).select_by_value('keys.pers')
        by_id('compare-start').click()
        verdict = wait_until('the comparison', lambda: 'differ' in by_id('compare-verdict').text and by_id('compare-verdict').text, 20)
        tables = wait_until('the channels side by side', lambda: driver.find_elements(By.CSS_SELECTOR, '#compare-sides table.compare-channels'), 10)
        heads = [th.text for th in tables[0].find_elements(By.CSS_SELECTOR, 'thead tr:first-child th')]
        check(heads == ['', 'crew.pers', 'keys.pers'], 'the column groups are %s' % heads)
        rows = tables[0].find_elements(By.CSS_SELECTOR, 'tbody tr')
        first = [td.text for td in rows[0].find_elements(By.CSS_SELECTOR, 'th, td')]
        check(first[0] == '1' and first[1] == '465.01' and first[13] == '450.05', 'channel 1 side by side: %s' % first)
        marked = rows[0].find_elements(By.CSS_SELECTOR, 'td.differs')
        check([m.text for m in marked] == ['465.01', '460.01', '100.0', '450.05', '455.05', '-'], 'channel 1\'s marked cells: %s' % [m.text for m in marked])
        check(len(rows) == 16, 'differences only shows %d channels' % len(rows))
        wide = [[c.text for c in r.find_elements(By.CSS_SELECTOR, 'th, td')] for r in driver.find_elements(By.CSS_SELECTOR, '#compare-sides table.compare-wide tbody tr')]
        check(all(r[1] != r[2] for r in wide), 'a radio-wide field that does not differ is shown: %s' % wide)
        shot('compare')
        by_id('compare-only').click()
        wait_until('every field', lambda: len(driver.find_elements(By.CSS_SELECTOR, '#compare-sides table.compare-wide tbody tr')) > len(wide), 10)
        say('ok: compared side by side: ' + verdict)

        # The print view: the report alone, each mode of a 128-channel radio on a page of its own.
        make_personality(driver, by_id, 'big.pers', '128 Channel Radio')
        page('report')
        Select(by_id('report-file')).select_by_value('big.pers')
        by_id('report-show').click()
        wait_until('the report', lambda: 'Mode 8' in by_id('report-text').text, 10)
        check(by_id('report-print').is_enabled(), 'Print is not offered')
        driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {'media': 'print'})
        try:
            check(not driver.find_element(By.TAG_NAME, 'header').is_displayed(), 'the print view shows the navigation')
            check(not by_id('report-show').is_displayed(), 'the print view shows the buttons')
            breaks = driver.execute_script(
                'return [...document.querySelectorAll("#report-text pre")].map((p) => [getComputedStyle(p).breakBefore, p.textContent.split("\\n").find((l) => /^Mode \\d+$/.test(l)) || ""])')
            check([b[0] for b in breaks] == ['auto'] + ['page'] * 7, 'the page breaks: %s' % breaks)
            check([b[1] for b in breaks[1:]] == ['Mode %d' % m for m in range(2, 9)], 'the pages: %s' % breaks)
            if args.screenshots:
                driver.save_screenshot(os.path.join(args.screenshots, 'report-print.png'))
        finally:
            driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {'media': ''})
        say('ok: the print view holds the report alone, a page for each mode')

        # A radio's history: its id as the programs show it, and its jobs alone.
        page('history')
        # The history is drawn anew as it is read: each element is looked for when it is used.
        radio_id = wait_until('a radio id', lambda: driver.find_element(By.CSS_SELECTOR, '#history-table button.radio-id').text, 10)
        check(radio_id == 'SR01 (53 52 30 31)', 'the radio id reads ' + radio_id)
        started = wait_until('a start', lambda: driver.find_element(By.CSS_SELECTOR, '#history-table tbody tr td').text, 10)
        check(re.fullmatch(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d', started), 'a start reads ' + started)
        wait_until('the radio id clicked',
                   lambda: driver.find_element(By.CSS_SELECTOR, '#history-table button.radio-id').click() or True, 10)
        # Its load and its two reads (each of the page's reads asks for the radio's id).
        def that_radios_jobs():
            rows = driver.find_elements(By.CSS_SELECTOR, '#history-table tbody tr')
            return len(rows) == 3 and all(r.find_elements(By.CSS_SELECTOR, 'td')[5].text == 'SR01 (53 52 30 31)' for r in rows)
        wait_until('that radio\'s jobs', that_radios_jobs, 10)
        check(Select(by_id('history-radio')).first_selected_option.text == 'SR01 (53 52 30 31)', 'the filter is not that radio')
        say('ok: a radio\'s history, its id as SR01 (53 52 30 31), local time to the second')
        Select(by_id('history-radio')).select_by_value('')

        # Rename and delete from the folder: the deleted file goes into the backup folder.
        page('folder')
        def click_in_row(name, button):
            # The list is drawn anew as it is read: the button is looked for until it takes the click.
            def click():
                driver.find_element(By.CSS_SELECTOR, '#file-table tr[data-name="%s"]' % name).find_element(
                    By.XPATH, './/button[text()="%s"]' % button).click()
                return True
            wait_until(button + ' of ' + name, click, 10)

        click_in_row('big.pers', 'Rename…')
        prompt = wait_until('the new name', lambda: driver.switch_to.alert, 10)
        prompt.send_keys('large.pers')
        prompt.accept()
        wait_until('the renamed file', lambda: driver.find_element(By.CSS_SELECTOR, '#file-table tr[data-name="large.pers"]'), 10)
        check(os.path.exists(os.path.join(folder, 'large.pers')) and not os.path.exists(os.path.join(folder, 'big.pers')),
              'the rename is not on disk')
        click_in_row('large.pers', 'Delete…')
        question = wait_until('the question', lambda: driver.switch_to.alert, 10)
        check('moved into the backup folder' in question.text, 'the question is: ' + question.text)
        question.accept()
        said = wait_until('the delete', lambda: 'backup folder' in by_id('folder-message').text and by_id('folder-message').text, 10)
        check(not os.path.exists(os.path.join(folder, 'large.pers')), 'the deleted file is still in the folder')
        kept = [n for n in os.listdir(os.path.join(work, 'backups')) if n.endswith('-deleted-large.pers')]
        check(len(kept) == 1, 'the backup folder holds %s' % os.listdir(os.path.join(work, 'backups')))
        check('large.pers' not in by_id('editor-tabs').get_attribute('textContent'), 'the deleted file is still open in the editor')
        say('ok: renamed, and deleted into the backup folder: ' + said)
        def radio_whose_memory_does_not_check_out():
            # What a cut-off load leaves: a radio whose memory does not check out when read.
            radio.send_signal(signal.SIGTERM)
            radio.wait(10)
            wait_until('the first radio to go', lambda: not os.path.lexists(link), 10)
            bad = subprocess.Popen(
                [os.path.join(args.bin, 'radiosim'), '--pace', '--quiet', '--bad-checksum', '--link', link,
                 '--image', os.path.join(work, 'radio.img')],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
            processes.append(bad)
            wait_until('the radio whose memory does not check out', lambda: os.path.exists(link), 10)

        two_jobs_and_a_way_on(driver, by_id, page, radio_whose_memory_does_not_check_out)

        # A read into a name the folder has asks before it replaces the file.
        Select(by_id('port-select')).select_by_value('')
        by_id('read-name').clear()
        by_id('read-name').send_keys('crew.pers')
        panels = len(driver.find_elements(By.CSS_SELECTOR, '#jobs .job'))
        by_id('read-start').click()
        alert = wait_until('the question', lambda: driver.switch_to.alert, 10)
        check('crew.pers is in the folder already' in alert.text, 'the question is: ' + alert.text)
        alert.dismiss()
        time.sleep(0.5)
        check(len(driver.find_elements(By.CSS_SELECTOR, '#jobs .job')) == panels, 'a read started after No')
        say('ok: a read into a name the folder has asks first')

        # Small screens: at 800 px and at 390 px the pages fit the width (they stack), and the
        # grid scrolls sideways inside its box with the channel column fixed.
        def fixed_channel_column():
            return driver.execute_script(
                'const box = document.getElementById("grid-box"); box.scrollLeft = 400;'
                'const ch = box.querySelector("tbody th.ch"); return [getComputedStyle(ch).position,'
                ' ch.getBoundingClientRect().left - box.getBoundingClientRect().left, box.scrollLeft,'
                ' document.documentElement.scrollWidth, window.innerWidth]')
        for width, height in ((800, 900), (390, 844)):
            driver.set_window_size(width, height)
            for name in ('folder', 'editor', 'radio', 'compare', 'report', 'history'):
                page(name)
                time.sleep(0.3)
                wide = driver.execute_script('return [document.documentElement.scrollWidth, window.innerWidth]')
                check(wide[0] <= wide[1] + 1, 'at %d px the %s page is %d px wide' % (width, name, wide[0]))
                if width == 390 and name in ('folder', 'editor', 'radio'):
                    shot(name + '-390')
            page('editor')
            column = fixed_channel_column()
            check(column[0] == 'sticky' and column[1] < 60, 'at %d px the channel column: %s' % (width, column))
            if width == 390:
                check(column[2] > 0, 'at 390 px the grid does not scroll sideways in its box: %s' % (column,))
        driver.set_window_size(1366, 900)
        say('ok: at 800 and 390 px the pages fit, the grid scrolls in its box with the channel column fixed')

        # Edits not saved: a reload asks first; a server that stops is told, the edits kept.
        page('editor')
        standing(lambda: channel_input(3, 'Decode').send_keys('A'))
        wait_until('the change', lambda: '*' in by_id('editor-tabs').text, 10)
        # (WebDriver accepts the browser's own question by itself: the page's side of it, asked.)
        asks = driver.execute_script(
            'const e = new Event("beforeunload", {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented')
        check(asks, 'a reload with edits not saved does not ask first')
        server.send_signal(signal.SIGTERM)
        server.wait(20)
        banner = wait_until('the banner', lambda: by_id('server-lost').is_displayed() and by_id('server-lost').text, 20)
        check(banner == 'the server has stopped; your edits are kept in this page: start radioprog-web again and save',
              'the banner says: ' + banner)
        check(standing(lambda: channel_input(3, 'Decode').get_attribute('value')) == 'A', 'the edit is gone')
        say('ok: a reload with edits asks first; a stopped server is told: ' + banner)
        say('browser test: 1 passed, 0 failed')
        return 0
    except Exception as failure:
        say('FAILED: %s' % failure)
        if not isinstance(failure, Failure):
            # Where it failed, for the one who mends it (the message of a driver's error alone
            # does not say).
            import traceback
            say(''.join(traceback.format_exc()))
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
