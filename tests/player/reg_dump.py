"""Prints the registry file's values as the programs stored them, read on
their own terms: configparser for the layout, the percent escapes undone
byte for byte. One line a value: key path, a tab, value name ('' for the
default), a tab, the text (REG_SZ without its NUL) or the DWORD."""
import configparser
import sys
from urllib.parse import unquote_to_bytes


def text(raw):
    return unquote_to_bytes(raw).decode("latin-1")


def main(path):
    cp = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",),
                                   comment_prefixes=(";",))
    cp.optionxform = str
    with open(path, encoding="latin-1") as f:
        cp.read_file(f)
    for section in cp.sections():
        root, _, rest = section.partition("\\")
        key = "\\".join([root] + [text(p) for p in rest.split("\\") if p]) if rest else root
        for name, value in cp.items(section, raw=True):
            kind, _, data = value.partition(":")
            if kind == "sz":
                data = text(data).rstrip("\0")
            name = "" if name == "@" else text(name)
            sys.stdout.write(f"{key}\t{name}\t{data}\n")


if __name__ == "__main__":
    main(sys.argv[1])
