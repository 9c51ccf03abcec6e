#!/usr/bin/env python3
"""The Windows installer under Wine, as a shop uses it on a new PC, then on the next version:

1. an earlier build installed silently (/S /D=) into a fresh Wine prefix, for every user;
2. from the install folder: --version of every program, a load and a read against radiosim on
   the COM port that Wine maps to its pseudo-terminal, the shop log's rows of both, and the
   web front end answering on loopback (and refusing a request without its token);
3. the Start-menu entries exist and point at programs that exist, the folder is on PATH once,
   and the entry among the installed programs has the version and the size;
4. the current build installed silently over it: the same folder (found again without /D=),
   the new version, and the shop log and the backups left exactly as they were;
5. the silent uninstall of the entry's QuietUninstallString: no program file, no shortcut, no
   entry, PATH as it was before the first install, and the shop log and backups untouched.

At each install, the install folder holds exactly the zip's files, byte for byte (and the
uninstaller). Everything lives in a scratch folder below --work, the Wine prefix and the HOME
that Wine sees included (Wine never writes menu entries or links into the real home); it is
removed when every check passed.

  windows_installer_test.py --setup SETUP.exe --previous-setup OLD.exe --previous-version V
                            --zip ZIP --radiosim RADIOSIM --examples DIR --work DIR
"""
import argparse
import hashlib
import http.client
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

PROGRAMS = ("writeradio", "readradio", "printpers", "perstool", "radiolog", "radioprog-web")
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\radioprog"
MACHINE_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
INSTALL_DIR = r"C:\RadioShop\radioprog"
START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs/radioprog"
LINKS = ("Radio programming.lnk", "Radio programming command prompt.lnk")
RUN_LIMIT = 180  # seconds for one run under Wine: an install, a load, wineboot


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def step(text):
    print("--", text, file=sys.stderr, flush=True)


class Prefix:
    """A fresh Wine prefix of this test alone, its COM1 a link that radiosim points at its pty."""

    def __init__(self, scratch):
        self.root = os.path.join(scratch, "prefix")
        self.ports = os.path.join(scratch, "ports")
        self.home = os.path.join(scratch, "home")
        for folder in (self.ports, self.home):
            os.makedirs(folder)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("RADIO_", "XDG_", "WINE"))}
        self.env.update({
            "WINEPREFIX": self.root,
            "WINEDEBUG": "-all",
            # No Mono or Gecko dialogs, and no menu entries or links in the (scratch) home.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "HOME": self.home,
        })

    def wine(self, args, cwd=None, timeout=RUN_LIMIT, check_status=True):
        result = subprocess.run(["wine", *args], cwd=cwd or self.home, env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        if check_status and result.returncode != 0:
            raise Failure("wine %s: exit %d\n%s%s" % (" ".join(args), result.returncode, out, err))
        return result.returncode, out, err

    def wait(self):
        """Until every program of the prefix has ended (an uninstaller runs from a copy)."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=RUN_LIMIT)

    def boot(self):
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=RUN_LIMIT, check=True)
        self.wine(["reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/t", "REG_SZ",
                   "/d", os.path.join(self.ports, "com1"), "/f"])
        # The port mapping takes effect when Wine starts anew.
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=RUN_LIMIT)
        self.wait()

    def reg_value(self, key, name):
        """The value `name` of `key` as text, or None when there is none."""
        status, out, _ = self.wine(["reg", "query", key, "/v", name], check_status=False)
        if status != 0:
            return None
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0].lower() == name.lower() and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    def unix_path(self, windows_path):
        """Where a C: path of the prefix is on Linux, its names matched as Windows does."""
        check(windows_path[:3].upper() == "C:\\", "not on C: " + windows_path)
        path = os.path.join(self.root, "drive_c")
        for name in [n for n in windows_path[3:].split("\\") if n]:
            entries = {e.lower(): e for e in os.listdir(path)} if os.path.isdir(path) else {}
            path = os.path.join(path, entries.get(name.lower(), name))
        return path

    def local_app_data(self):
        users = os.path.join(self.root, "drive_c", "users")
        names = [u for u in os.listdir(users) if u.lower() != "public"]
        check(len(names) == 1, "one user in the prefix, not %s" % names)
        return os.path.join(users, names[0], "AppData", "Local")


def tree_digests(folder):
    """Every file below `folder`: its path (with /) and its SHA-256."""
    digests = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                digests[os.path.relpath(path, folder).replace(os.sep, "/")] = \
                    hashlib.sha256(f.read()).hexdigest()
    return digests


def zip_digests(zip_path):
    digests = {}
    with zipfile.ZipFile(zip_path) as z:
        for name in z.namelist():
            if not name.endswith("/"):
                check(name.startswith("radioprog/"), "the zip's " + name + " is not in radioprog/")
                digests[name[len("radioprog/"):]] = hashlib.sha256(z.read(name)).hexdigest()
    return digests


def expect_zip_installed(prefix, zip_files):
    installed = tree_digests(prefix.unix_path(INSTALL_DIR))
    check("uninstall.exe" in installed, "no uninstall.exe in the install folder")
    del installed["uninstall.exe"]
    missing = sorted(set(zip_files) - set(installed))
    extra = sorted(set(installed) - set(zip_files))
    differ = sorted(n for n in set(zip_files) & set(installed) if zip_files[n] != installed[n])
    check(not missing and not extra and not differ,
          "the install folder is not the zip's files: missing %s, more %s, other bytes %s"
          % (missing, extra, differ))


def read_link(path):
    """The target, working folder and arguments of a Windows shortcut (.lnk): the shell link
    format's header, its item list (skipped), its link info (the target's local path) and its
    strings."""
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) >= 76 and int.from_bytes(data[0:4], "little") == 0x4C, path + ": no shortcut")
    flags = int.from_bytes(data[20:24], "little")
    has_id_list, has_link_info, unicode = flags & 0x1, flags & 0x2, flags & 0x80
    at = 76
    if has_id_list:
        at += 2 + int.from_bytes(data[at:at + 2], "little")
    target = None
    if has_link_info:
        info_size = int.from_bytes(data[at:at + 4], "little")
        info_flags = int.from_bytes(data[at + 8:at + 12], "little")
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            base = at + int.from_bytes(data[at + 16:at + 20], "little")
            target = data[base:data.index(b"\0", base)].decode("latin-1")
        at += info_size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working_dir"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = int.from_bytes(data[at:at + 2], "little")
            size = count * (2 if unicode else 1)
            raw = data[at + 2:at + 2 + size]
            # (Wine counts the final NUL too)
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += 2 + size
    check(target is not None, path + ": no target path")
    return target, strings.get("working_dir", ""), strings.get("arguments", "")


def path_entries(value):
    return [e for e in (value or "").split(";") if e]


def start_radio(radiosim, prefix):
    link = os.path.join(prefix.ports, "com1")
    errors = os.path.join(prefix.ports, "radiosim.err")
    with open(errors, "wb") as err:
        radio = subprocess.Popen([radiosim, "--quiet", "--channels", "16", "--band", "3",
                                  "--link", link], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=err)
    deadline = time.monotonic() + 30
    while not os.path.islink(link):
        if radio.poll() is not None:
            with open(errors, encoding="utf-8", errors="replace") as err:
                raise Failure("radiosim ended: " + err.read())
        check(time.monotonic() < deadline, "radiosim made no link at " + link)
        time.sleep(0.05)
    return radio


def check_web(prefix, program, work):
    """radioprog-web from the install folder serves the page on loopback to its token only."""
    server = subprocess.Popen(["wine", program, "--no-browser", "--folder", "."], cwd=work,
                              env=prefix.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in server.stdout], daemon=True).start()
    try:
        deadline = time.monotonic() + RUN_LIMIT
        url = None
        while url is None:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.monotonic())).decode()
            except queue.Empty:
                raise Failure("radioprog-web printed no address")
            found = re.search(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)", line)
            if found:
                url = (int(found.group(1)), found.group(2))
        port, token = url
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        # The API answers the page's token alone, which travels in a header of its own.
        connection.request("GET", "/api/files")
        refused = connection.getresponse()
        refused.read()
        check(refused.status in (401, 403), "the API without the token: %d" % refused.status)
        connection.request("GET", "/api/files", headers={"X-Radioprog-Token": token})
        files = connection.getresponse()
        files.read()
        check(files.status == 200, "the API with the token: %d" % files.status)
        connection.request("GET", "/")
        page = connection.getresponse()
        body = page.read()
        check(page.status == 200 and b"<html" in body.lower(),
              "the page: %d %r" % (page.status, body[:100]))
        connection.close()
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--setup", "--previous-setup", "--previous-version", "--zip", "--radiosim",
                   "--examples", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    # The programs run in other folders, and Wine takes an absolute prefix only.
    for name in ("setup", "previous_setup", "zip", "radiosim", "examples", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    version = re.search(r"radioprog-setup-(.+)-x86_64\.exe$", args.setup).group(1)
    zip_files = zip_digests(args.zip)
    for p in PROGRAMS:
        check(p + ".exe" in zip_files, "the zip lacks " + p + ".exe")

    os.makedirs(args.work, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="installer-", dir=args.work)
    prefix = Prefix(scratch)
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    radio = None
    try:
        step("a fresh Wine prefix")
        prefix.boot()
        path_before = prefix.reg_value(MACHINE_ENVIRONMENT, "Path")
        check(path_before, "the fresh prefix has no PATH")

        step("the earlier build (%s), installed silently into %s" % (args.previous_version,
                                                                   INSTALL_DIR))
        prefix.wine([args.previous_setup, "/S", "/D=" + INSTALL_DIR])
        folder = prefix.unix_path(INSTALL_DIR)
        expect_zip_installed(prefix, zip_files)
        check(prefix.reg_value(UNINSTALL_KEY, "DisplayVersion") == args.previous_version,
              "the entry's version after the first install")

        step("--version of every program")
        for p in PROGRAMS:
            _, out, err = prefix.wine([os.path.join(folder, p + ".exe"), "--version"])
            lines = out.replace("\r\n", "\n").splitlines()
            check(len(lines) == 2 and lines[0].startswith(p + " ")
                  and lines[1] == "MIT licence; see LICENSE",
                  "%s --version: %r %r" % (p, out, err))

        step("a load and a read on COM1, the shop log's rows")
        shutil.copy(os.path.join(args.examples, "uhf16.pers"), work)
        radio = start_radio(args.radiosim, prefix)
        prefix.wine([os.path.join(folder, "writeradio.exe"), "--port", "COM1", "uhf16.pers"],
                    cwd=work)
        prefix.wine([os.path.join(folder, "readradio.exe"), "--port", "COM1", "back.pers"],
                    cwd=work)
        check(os.path.getsize(os.path.join(work, "back.pers")) == 3218, "the read's file")
        _, listed, _ = prefix.wine([os.path.join(folder, "radiolog.exe"), "list"], cwd=work)
        check("uhf16.pers" in listed and "back.pers" in listed,
              "the shop log lacks the load or the read:\n" + listed)
        data = os.path.join(prefix.local_app_data(), "radioprog")
        check(os.path.isfile(os.path.join(data, "shop.sqlite")), "no shop log in " + data)
        check(os.listdir(os.path.join(data, "backups")), "no backup of the radio's programming")

        step("the web front end on loopback")
        check_web(prefix, os.path.join(folder, "radioprog-web.exe"), work)

        step("the Start-menu entries, PATH and the installed programs' entry")
        menu = os.path.join(prefix.root, "drive_c", START_MENU)
        check(sorted(os.listdir(menu)) == sorted(LINKS), "the Start-menu folder holds %s"
              % (os.listdir(menu) if os.path.isdir(menu) else "nothing"))
        web_target, web_dir, _ = read_link(os.path.join(menu, LINKS[0]))
        check(web_target.lower() == (INSTALL_DIR + r"\radioprog-web.exe").lower(),
              "the front end's entry starts " + web_target)
        prompt_target, prompt_dir, prompt_args = read_link(os.path.join(menu, LINKS[1]))
        check(prompt_target.lower().endswith(r"\cmd.exe"), "the prompt starts " + prompt_target)
        check(INSTALL_DIR.lower() + ";" in prompt_args.lower(),
              "the prompt's PATH lacks the folder: " + prompt_args)
        for target, start_in in ((web_target, web_dir), (prompt_target, prompt_dir)):
            check(os.path.isfile(prefix.unix_path(target)), target + " does not exist")
            check(start_in.lower().endswith(r"\documents"), "an entry starts in " + start_in)
        entries = [e.lower() for e in path_entries(prefix.reg_value(MACHINE_ENVIRONMENT, "Path"))]
        check(entries.count(INSTALL_DIR.lower()) == 1 and
              entries[:-1] == [e.lower() for e in path_entries(path_before)],
              "PATH after the install: %s" % entries)
        size = int(prefix.reg_value(UNINSTALL_KEY, "EstimatedSize"), 0)
        files_kib = sum(os.path.getsize(os.path.join(b, f))
                        for b, _, fs in os.walk(folder) for f in fs) // 1024
        check(files_kib * 0.9 <= size <= files_kib * 1.1 + 8,
              "the entry's size %d KiB, the files' %d KiB" % (size, files_kib))
        quiet = prefix.reg_value(UNINSTALL_KEY, "QuietUninstallString")
        check(quiet and "uninstall.exe" in quiet.lower() and "/S" in quiet,
              "the entry's silent uninstall: %r" % quiet)

        step("the current build (%s) over it, silently: the shop log and backups kept"
             % version)
        data_before = tree_digests(data)
        prefix.wine([args.setup, "/S"])
        expect_zip_installed(prefix, zip_files)
        check(prefix.reg_value(UNINSTALL_KEY, "DisplayVersion") == version,
              "the entry's version after the upgrade")
        check(tree_digests(data) == data_before, "the upgrade changed " + data)
        entries = [e.lower() for e in path_entries(prefix.reg_value(MACHINE_ENVIRONMENT, "Path"))]
        check(entries.count(INSTALL_DIR.lower()) == 1, "PATH after the upgrade: %s" % entries)

        step("the silent uninstall: programs, shortcuts, entry and PATH gone, data kept")
        quiet = prefix.reg_value(UNINSTALL_KEY, "QuietUninstallString")
        uninstaller = re.match(r'"([^"]+)"\s*(.*)$', quiet)
        check(uninstaller, "the silent uninstall is not a quoted program: " + quiet)
        prefix.wine([uninstaller.group(1), *uninstaller.group(2).split()])
        prefix.wait()
        left = tree_digests(folder) if os.path.isdir(folder) else {}
        check(not left, "the uninstall left %s" % sorted(left))
        check(not os.path.exists(menu), "the uninstall left the Start-menu folder")
        check(prefix.reg_value(UNINSTALL_KEY, "DisplayName") is None,
              "the entry is still among the installed programs")
        check(prefix.reg_value(MACHINE_ENVIRONMENT, "Path") == path_before,
              "PATH after the uninstall: %r, before the install %r"
              % (prefix.reg_value(MACHINE_ENVIRONMENT, "Path"), path_before))
        check(tree_digests(data) == data_before, "the uninstall changed " + data)
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        print("windows_installer_test: %s\n(the prefix is kept in %s)" % (failure, scratch),
              file=sys.stderr)
        return 1
    finally:
        if radio is not None:
            radio.terminate()
            radio.wait()
        subprocess.run(["wineserver", "-k"], env=prefix.env, stderr=subprocess.DEVNULL)
    shutil.rmtree(scratch)
    print("windows_installer_test: the installer passed", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
