#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs, taken from the test suite, into a folder per target.

Usage: seeds.py OUT_DIR

Every string literal of a target's test files becomes one seed (and, for targets that read
two inputs on two lines, each literal joined to the next one by a line feed); files under
tests/data are copied as they are. The minisign seeds are a key and signatures made with
the minisign tool, the same way the updater tests make theirs.
"""
import base64
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = ROOT / "tests"

# target: (test files as globs under tests/, whether the target reads two lines)
TARGETS = {
    "json": (["platform/json/*.cpp", "data/config/*"], False),
    "config": (["config/*.cpp", "data/config/*"], False),
    "feed": (["notify/records_test.cpp", "notify/feed_decisions_test.cpp", "notify/feed/*.cpp"], False),
    "markdown": (["notify/markdown_test.cpp", "notify/present_test.cpp"], False),
    "lyrics": (["media/lyrics_*.cpp"], False),
    "manifest": (["updater/manifest_test.cpp", "updater/update_test.cpp"], False),
    "semver": (["updater/semver_test.cpp"], True),
    "minisign": (["updater/minisign_test.cpp"], True),
    "sign_in": (["auth/query_test.cpp", "auth/sign_in_test.cpp"], False),
    "window_label": (["app/window_label_test.cpp"], False),
    "bridge": (["platform/shell/bridge_test.cpp", "app/commands_test.cpp"], False),
    "text": (["platform/text/*.cpp"], False),
    "desktop_entries": (["automations/os/apps_test.cpp"], False),
    "transfers": (["send/*.cpp", "receive/fetch_rules_test.cpp", "platform/desktop/user_dirs_test.cpp"], False),
    "devices": (["send/devices_test.cpp", "send/state_test.cpp", "app/tray_menu_test.cpp"], False),
    "received": (["receive/receive_test.cpp", "receive/download/*.cpp", "notify/records_test.cpp"], False),
    "actions": (["automations/*.cpp", "automations/actions/*.cpp", "automations/service/*.cpp",
                 "automations/questions/*.cpp", "automations/watch/apps_test.cpp"], False),
    "subscriptions": (["automations/service/*.cpp", "automations/watch/*.cpp", "automations/decisions_test.cpp"], False),
    "processes": (["platform/desktop/processes_test.cpp", "automations/watch/apps_test.cpp",
                   "automations/os/active_window_test.cpp"], True),
}

RAW = re.compile(r'R"([^()\\ ]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'(?<![\w\'])"((?:[^"\\\n]|\\.)*)"')
ESCAPE = re.compile(r'\\(x[0-9a-fA-F]{1,2}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|[0-7]{1,3}|.)', re.S)
SIMPLE = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'", "?": b"?",
          "a": b"\a", "b": b"\b", "f": b"\f", "v": b"\v"}


def unescape(body: str) -> bytes:
    out = bytearray()
    pos = 0
    for m in ESCAPE.finditer(body):
        out += body[pos:m.start()].encode()
        e = m.group(1)
        if e[0] == "x":
            out.append(int(e[1:], 16))
        elif e[0] in "uU":
            out += chr(int(e[1:], 16)).encode("utf-8", "surrogatepass")
        elif e[0] in "01234567" and e not in SIMPLE:
            out.append(int(e, 8) & 0xFF)
        else:
            out += SIMPLE.get(e, e.encode())
        pos = m.end()
    out += body[pos:].encode()
    return bytes(out)


def literals(source: str) -> list:
    found = [m.group(2).encode() for m in RAW.finditer(source)]
    without_raw = RAW.sub("", source)
    without_includes = re.sub(r'^\s*#\s*include.*$', "", without_raw, flags=re.M)
    found += [unescape(m.group(1)) for m in PLAIN.finditer(without_includes)]
    return [s for s in found if s]


def minisign_seeds() -> list:
    """A public key and two signatures (prehashed and legacy), base64 as the updater gets them."""
    seeds = []
    with tempfile.TemporaryDirectory() as tmp:
        t = pathlib.Path(tmp)
        pub, sec, data = t / "key.pub", t / "key.sec", t / "data"
        data.write_bytes(b"corvane")
        try:
            subprocess.run(["minisign", "-G", "-f", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
            for legacy in ([], ["-l"]):
                sig = t / "data.minisig"
                subprocess.run(["minisign", "-S", *legacy, "-s", sec, "-m", data, "-x", sig, "-t", "corvane"],
                               check=True, capture_output=True)
                seeds.append(base64.b64encode(pub.read_bytes()) + b"\n" + base64.b64encode(sig.read_bytes()))
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"seeds: no minisign seeds ({e})", file=sys.stderr)
    return seeds


def proc_seeds() -> list:
    """This process's own stat and cmdline files, as the kernel writes them."""
    seeds = []
    for name in ("stat", "cmdline"):
        try:
            seeds.append(pathlib.Path("/proc/self", name).read_bytes())
        except OSError as e:
            print(f"seeds: no /proc seed ({e})", file=sys.stderr)
    return seeds


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    for target, (globs, two_lines) in TARGETS.items():
        seeds = []
        for pattern in globs:
            for path in sorted(TESTS.glob(pattern)):
                if path.suffix in (".cpp", ".hpp"):
                    seeds += literals(path.read_text(errors="replace"))
                else:
                    seeds.append(path.read_bytes())
        if two_lines:
            seeds += [a + b"\n" + b for a, b in zip(seeds, seeds[1:])]
        if target == "minisign":
            seeds += minisign_seeds()
        if target == "processes":
            seeds += proc_seeds()
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
        for i, seed in enumerate(dict.fromkeys(seeds)):
            (folder / f"{i:04}").write_bytes(seed)
        print(f"seeds: {target}: {len(list(folder.iterdir()))}")


if __name__ == "__main__":
    main()
