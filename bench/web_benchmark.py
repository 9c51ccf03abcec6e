#!/usr/bin/env python3
"""radioprog-web's figures, printed (scripts/benchmark.sh runs this):

  - the page's first load: the page, its script and styles, the session and the folder's list,
    one after another on a new connection, as a browser's first visit asks for them;
  - a save of a 128-channel personality: the form sent and checked, the file saved;
  - the server's CPU while a load runs against the simulated radio at the real line rate.

Each round trip on loopback should stay under 50 ms, and the server's CPU under 1% of the
wall time of the load.

    bench/web_benchmark.py --bin build/bin --examples examples [--rounds N]
"""
import argparse
import http.client
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import time


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    ticks = os.sysconf('SC_CLK_TCK')
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


class Page:
    def __init__(self, port, token):
        self.port = port
        self.headers = {'X-Radioprog-Token': token, 'Origin': 'http://127.0.0.1:%d' % port}

    def request(self, connection, method, path, body=None):
        headers = dict(self.headers)
        if body is not None:
            headers['Content-Type'] = 'application/json'
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        if response.status >= 400:
            raise RuntimeError('%s %s: %d %s' % (method, path, response.status, data[:200]))
        return data

    def connection(self):
        return http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)


def timed(action, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), max(times)


def verdict(ok):
    return 'yes' if ok else 'NO'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--examples', required=True)
    parser.add_argument('--rounds', type=int, default=20)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix='radioprog-web-benchmark-')
    folder = os.path.join(work, 'folder')
    os.makedirs(folder)
    os.makedirs(os.path.join(work, 'root'))
    for name in ('vhf128.pers', 'uhf16.pers'):
        shutil.copy(os.path.join(args.examples, name), folder)
    link = os.path.join(work, 'radio')
    # The benchmark's jobs and backups stay in its own folder, never in the user's shop log.
    env = dict(os.environ, RADIO_COM1=link, RADIO_DRIVE_ROOT=os.path.join(work, 'root'), RADIO_TRACE='',
               RADIO_LOG=os.path.join(work, 'shop.sqlite'), RADIO_BACKUP_DIR=os.path.join(work, 'backups'))
    processes = []
    try:
        radio = subprocess.Popen([os.path.join(args.bin, 'radiosim'), '--channels', '16', '--band', '3',
                                  '--pace', '--quiet', '--link', link],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        processes.append(radio)
        server = subprocess.Popen([os.path.join(args.bin, 'radioprog-web'), '--folder', folder, '--no-browser'],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        processes.append(server)
        port = token = None
        while token is None:
            line = server.stdout.readline()
            if not line:
                raise RuntimeError('radioprog-web printed no address')
            found = re.search(r'127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)', line)
            if found:
                port, token = int(found.group(1)), found.group(2)
        for _ in range(100):
            if os.path.exists(link):
                break
            time.sleep(0.05)
        page = Page(port, token)

        loaded = []  # the number of requests of a first load

        def first_load():
            # The page, its style and icon, its script's modules as the browser finds them (each
            # module's imports), and the calls it makes first.
            c = page.connection()
            for path in ('/', '/style.css', '/favicon.svg'):
                page.request(c, 'GET', path)
            modules, seen = ['/app.js'], set()
            while modules:
                path = modules.pop()
                if path in seen:
                    continue
                seen.add(path)
                modules.extend(re.findall(r"from '(/[a-z_]+\.js)'", page.request(c, 'GET', path).decode('utf-8')))
            for path in ('/api/session', '/api/files'):
                page.request(c, 'GET', path)
            c.close()
            loaded[:] = [3 + len(seen) + 2]

        opened = json.loads(page.request(page.connection(), 'GET', '/api/files/vhf128.pers'))
        form = opened['form']
        state = {'version': opened['version']}
        index = next(i for i, e in enumerate(form['entries'])
                     if e['section'] == 'channels.mode_8' and e['item'] == '16' and e['key'] == 'rx')

        def save():
            form['entries'][index]['value'] = '151.0' if form['entries'][index]['value'] != '151.0' else '151.005'
            c = page.connection()
            answer = json.loads(page.request(c, 'PUT', '/api/files/vhf128.pers',
                                             json.dumps({'version': state['version'], 'form': form})))
            state['version'] = answer['version']
            c.close()

        first_load()  # the first of all, outside the figures
        load_median, load_max = timed(first_load, args.rounds)
        save_median, save_max = timed(save, args.rounds)
        size = len(json.dumps({'version': state['version'], 'form': form}))
        print('radioprog-web, on loopback, %d rounds each:' % args.rounds)
        print('  the page\'s first load (%d requests): median %.1f ms, at most %.1f ms; under 50 ms: %s'
              % (loaded[0], load_median, load_max, verdict(load_max < 50)))
        print('  a save of a 128-channel personality (%d bytes of form): median %.1f ms, at most %.1f ms;'
              ' under 50 ms: %s' % (size, save_median, save_max, verdict(save_max < 50)))

        # A load at the line's pace, the page following it by its events, the server's CPU counted.
        cpu_before = cpu_seconds(server.pid)
        wall_before = time.monotonic()
        c = page.connection()
        job = json.loads(page.request(c, 'POST', '/api/jobs', json.dumps({'kind': 'load', 'file': 'uhf16.pers', 'backup': True})))
        c.request('GET', '/api/jobs/%d/events' % job['id'], headers=page.headers)
        response = c.getresponse()
        events = 0
        last = None
        for raw in response:
            line = raw.decode()
            if line.startswith('data: '):
                events += 1
                last = json.loads(line[6:])
        wall = time.monotonic() - wall_before
        cpu = cpu_seconds(server.pid) - cpu_before
        result = last['result'] if last and 'result' in last else {'status': '?', 'line': 'no result'}
        print('  a load with its backup and read-back check of a 16-channel radio at the line\'s pace:'
              ' %.1f s, status %s, %d events to the page' % (wall, result['status'], events))
        print('  the server\'s CPU meanwhile: %.3f s, %.2f%% of the wall time; under 1%%: %s'
              % (cpu, 100 * cpu / wall, verdict(cpu / wall < 0.01)))
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
