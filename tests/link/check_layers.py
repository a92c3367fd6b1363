"""Fails when a file of a code folder includes a folder above it.

The folders, bottom up: platform, controls, link, then audio and live side
by side (neither includes the other), site, record, shell. The programs and
libraries beside them (the setup tool, the configuration library, the
player, the codec's export layer) include only what lies below the site
tree, the player also the site tree and the recordings; none of the folders
includes them but the configuration library's API, which the site tree and
the shell use.
"""
import pathlib
import re
import sys

BASE = ["platform", "controls", "link"]
MEDIA = BASE + ["audio", "live"]
ALLOWED = {
    "platform": [],
    "controls": ["platform"],
    "link": ["platform", "controls"],
    "audio": BASE,
    "live": BASE,
    "site": MEDIA + ["config"],
    "record": MEDIA + ["config", "site"],
    "shell": MEDIA + ["config", "site", "record"],
    "audiodec": BASE + ["audio"],
    "config": MEDIA,
    "setuptool": MEDIA,
    "player": MEDIA + ["site", "record"],
}

root = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/', re.M)
faults = []
for folder, allowed in ALLOWED.items():
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".hpp", ".c", ".cc", ".cpp"):
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in include.finditer(text):
            target = m.group(1)
            if target in ALLOWED and target != folder and target not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                faults.append("%s:%d: %s includes %s/" % (path.relative_to(root), line, folder, target))
if faults:
    print("includes of a higher folder:")
    print("\n".join(faults))
    sys.exit(1)
print("every folder includes only the folders beneath it")
