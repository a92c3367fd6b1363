"""Faults of batch reads in the middle of a copy, from [search]:

  fail_read = <request number>:<n>    the n-th read (1-based) with that
                                      request number is answered with status 1
  stall_read = <request number>:<n>   the n-th read with that request number
                                      goes unanswered
  drop_read = <request number>:<n>    the connection is closed at the n-th read

Log lines: "event copy fault <kind> <request> <n>".
"""

import socket


def _rule(raw, key):
    s = raw["search"] if raw.has_section("search") else {}
    text = s.get(key, "").strip()
    if ":" not in text:
        return None
    request, n = text.split(":", 1)
    return int(request), int(n)


def action(recorder, session, request):
    """None to answer the read, else "status", "stall" or "drop" (the
    connection is already closed then)."""
    if not hasattr(recorder, "copy_fault_counts"):
        raw = recorder.config.raw
        recorder.copy_fault_rules = {k: _rule(raw, k + "_read") for k in ("fail", "stall", "drop")}
        recorder.copy_fault_counts = {}
    n = recorder.copy_fault_counts.get(request, 0) + 1
    recorder.copy_fault_counts[request] = n
    for kind, rule in recorder.copy_fault_rules.items():
        if not rule or rule[0] != request:
            continue
        if n != rule[1]:
            continue
        session.log.write("event copy fault %s %d %d" % (kind, request, n))
        if kind == "drop":
            session.closing = True
            try:
                session.conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        return {"fail": "status", "stall": "stall", "drop": "drop"}[kind]
    return None
