#!/usr/bin/env python3
"""The README's shell examples, run in order in a scratch folder, as a reader would type them.

A block is run when the line before its opening fence is

    <!-- runs as a test -->
    <!-- runs as a test, against radiosim ARGUMENTS -->

The second starts `radiosim ARGUMENTS` on a pseudo-terminal for that block alone: COM1 is its
device (RADIO_COM1), and so is /dev/ttyUSB0 where a command names it. Every command must end
with exit code 0, or with the one its own comment names ("# ... exit code 1: they differ").
The blocks share one folder, so a later block sees what an earlier one made. The examples are
copies; the home folder is the scratch folder's own, so the shop log and the backup folder of
the examples are made there.

    readme_examples_test.py --readme README.md --bin build/bin --examples examples
"""
import argparse
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

MARKER = re.compile(r'^<!-- runs as a test(?:, against radiosim (?P<radio>[^>]*?))? -->$')
EXPECTED_EXIT = re.compile(r'#.*\bexit code (\d+)')
BLOCK_SECONDS = 120


class Block:
    def __init__(self, line, radio):
        self.line = line  # the README's line of the opening fence
        self.radio = radio  # radiosim's arguments, or None
        self.commands = []  # (README line, command text, expected exit code)


def marked_blocks(readme_lines):
    """The marked blocks in the README's order, each with its commands."""
    blocks = []
    i = 0
    while i < len(readme_lines):
        marker = MARKER.match(readme_lines[i].strip())
        i += 1
        if not marker:
            continue
        if i >= len(readme_lines) or not readme_lines[i].startswith('```'):
            raise SystemExit('README line %d: the marker is not followed by a ``` block' % i)
        block = Block(i + 1, marker.group('radio'))
        i += 1
        pending, pending_line = '', 0
        while i < len(readme_lines) and not readme_lines[i].startswith('```'):
            text = readme_lines[i].rstrip('\n')
            i += 1
            if not pending and (not text.strip() or text.lstrip().startswith('#')):
                continue
            if not pending:
                pending_line = i
            if text.endswith('\\'):
                pending += text[:-1] + ' '
                continue
            command = pending + text
            pending = ''
            found = EXPECTED_EXIT.search(command)
            block.commands.append((pending_line, command, int(found.group(1)) if found else 0))
        if i >= len(readme_lines):
            raise SystemExit('README line %d: the block is never closed' % block.line)
        i += 1
        blocks.append(block)
    return blocks


def block_script(block, device):
    """A bash script that runs the block's commands and stops at the first unexpected exit."""
    lines = ['trap \'kill $(jobs -p) 2>/dev/null; wait\' EXIT']
    for line, command, expected in block.commands:
        if device:
            command = command.replace('/dev/ttyUSB0', device)
        lines.append(command)
        lines.append('status=$?; if [ "$status" -ne %d ]; then echo %s "ended with exit code'
                     ' $status, not %d" >&2; exit 1; fi'
                     % (expected, shlex.quote('README line %d: %s' % (line, command)), expected))
    return '\n'.join(lines) + '\n'


def tree_digest(folder):
    digest = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            digest.update(path.encode())
            with open(path, 'rb') as f:
                digest.update(f.read())
    return digest.hexdigest()


def start_radio(bin_dir, arguments, link, log):
    radio = subprocess.Popen([os.path.join(bin_dir, 'radiosim'), *shlex.split(arguments),
                              '--link', link, '--quiet'],
                             stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while not os.path.exists(link):
        if radio.poll() is not None or time.monotonic() > deadline:
            raise SystemExit('radiosim %s did not start' % arguments)
        time.sleep(0.05)
    return radio


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--readme', required=True)
    parser.add_argument('--bin', required=True)
    parser.add_argument('--examples', required=True)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    with open(args.readme, encoding='utf-8') as f:
        blocks = marked_blocks(f.readlines())
    if not blocks:
        raise SystemExit('%s has no block marked "runs as a test"' % args.readme)
    examples_before = tree_digest(args.examples)

    scratch = tempfile.mkdtemp(prefix='readme-examples-')
    failed = None
    try:
        work = os.path.join(scratch, 'work')
        os.makedirs(os.path.join(work, 'build'))
        os.symlink(bin_dir, os.path.join(work, 'build', 'bin'))
        shutil.copytree(args.examples, os.path.join(work, 'examples'))
        home = os.path.join(scratch, 'home')
        drive_root = os.path.join(scratch, 'drive')  # no Site file: COM1
        os.makedirs(home)
        os.makedirs(drive_root)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith('RADIO_') and not k.startswith('XDG_')}
        env.update(HOME=home, RADIO_DRIVE_ROOT=drive_root, EDITOR='true',
                   PATH=bin_dir + os.pathsep + os.environ.get('PATH', '/usr/bin:/bin'))
        for number, block in enumerate(blocks, 1):
            radio = None
            block_env = dict(env)
            device = None
            log = open(os.path.join(scratch, 'radiosim-%d.log' % number), 'w')
            try:
                if block.radio is not None:
                    device = os.path.join(scratch, 'radio-%d' % number)
                    radio = start_radio(bin_dir, block.radio, device, log)
                    block_env['RADIO_COM1'] = device
                print('README line %d: %d commands%s' % (
                    block.line, len(block.commands),
                    ', against radiosim ' + block.radio if radio else ''), flush=True)
                output_path = os.path.join(scratch, 'block-%d.out' % number)
                with open(output_path, 'w') as output:
                    try:
                        run = subprocess.run(['bash', '-c', block_script(block, device)],
                                             cwd=work, env=block_env, stdout=output,
                                             stderr=subprocess.STDOUT, timeout=BLOCK_SECONDS)
                        if run.returncode != 0:
                            failed = 'the block at README line %d failed' % block.line
                    except subprocess.TimeoutExpired:
                        failed = 'the block at README line %d did not end within %d s' % (
                            block.line, BLOCK_SECONDS)
                if failed:
                    with open(output_path) as f:
                        print('what the block printed:\n' + f.read()[-6000:], file=sys.stderr)
            finally:
                if radio:
                    radio.terminate()
                    radio.wait(timeout=10)
                log.close()
            if failed:
                if radio:
                    with open(log.name) as f:
                        print('radiosim said:\n' + f.read()[-3000:], file=sys.stderr)
                break
        if not failed and tree_digest(args.examples) != examples_before:
            failed = 'the examples in %s changed' % args.examples
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failed:
        print(failed, file=sys.stderr)
        return 1
    print('%d README blocks ran' % len(blocks))
    return 0


if __name__ == '__main__':
    sys.exit(main())
