"""More malformed search replies, switched on by names in [search]
malformed beside search.py's own:

  beyond  one more fragment, placed so that it ends past 1,572,864 bytes
  tiny    each reply opens with a packet whose own total (bytes 9-11)
          claims 20 bytes, less than the 28-byte head
  cut     record maps, audio maps and index heads cut to half their bytes
"""

CAPACITY = 1572864


def shape(malformed, kind, size, data):
    """The payload as it goes out."""
    if data is None or "cut" not in malformed:
        return data
    if kind in (12, 16, 21) or (kind in (18, 19) and size >= 224):
        return data[:len(data) // 2]
    return data


def add_fragments(malformed, out, step):
    if "beyond" in malformed:
        out.append((CAPACITY - step // 2, b"\xEE" * step))
    return out


def leading(malformed, message, command, body, requester):
    """Packets sent ahead of the reply."""
    if "tiny" not in malformed:
        return []
    return [message(command, body, param=requester, claimed=20)]
