#!/usr/bin/env python3
"""Prints every entry of an INI file as section<TAB>key<TAB>value lines, in
file order, as Python's configparser reads it (names keep their case)."""
import configparser
import sys

parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
with open(sys.argv[1], encoding="latin-1") as f:
    parser.read_file(f)
for section in parser.sections():
    print(f"[{section}]")
    for key, value in parser.items(section):
        print(f"{section}\t{key}\t{value}")
