#!/bin/sh
# append_payloads.sh <program> <file>...: appends the files to the program
# file in the order given.
set -eu
program=$1
shift
cat "$@" >> "$program"
