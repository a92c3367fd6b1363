"""Fails when a host interface or sink below the shell gives an operation a body.

The interfaces are the classes named *Host whose virtual operations the
windows above answer, and the sinks the link hands live media to; every
operation must be pure (= 0), so a window's host that forgets one does not
compile. The Detached* classes are the answers while no window is attached
and are not interfaces. The window bases that a built window answers (the
backup dialog's, the multi search's) are held to the same rule.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
faults = []
folders = ("link", "audio", "live", "site", "record")
for header in sorted(h for folder in folders for h in (root / folder).glob("*.h")):
    text = header.read_text(encoding="utf-8")
    for m in re.finditer(r"^class (\w+Host|LiveFrameSink|LiveAudioSink|CDVRBackupDlg|CSearchMulti|CPlaybackDlg|CPlaybackCameo)\b[^;{]*\{", text, re.M):
        name = m.group(1)
        if name.startswith("Detached") or ": public" in m.group(0):
            continue
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        body = text[m.end():i - 1]
        for decl in re.finditer(r"virtual\s+([^;{]*?)\s*(;|\{)", body, re.S):
            head = decl.group(1)
            if head.lstrip().startswith("~"):
                continue
            if decl.group(2) == "{" or not re.search(r"=\s*0\s*$", head):
                faults.append("%s: %s: %s" % (header.relative_to(root), name, " ".join(head.split())))
if faults:
    print("host operations that are not pure:")
    print("\n".join(faults))
    sys.exit(1)
print("every host operation is pure")
