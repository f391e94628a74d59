#!/usr/bin/env python3
"""Prints, one JSON object a line, every node of the accessibility tree of the
application with the process id given, as a screen reader reaches it through AT-SPI:
its role, its name, its text (when it has the Text interface) and its depth. Frames
other processes put into it (the web view's page) are followed."""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

MOST_NODES = 20000


def text_of(node):
    try:
        if 'Text' not in node.get_interfaces():
            return None
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except Exception:
        return None


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                apps.append(app)
        except Exception:
            continue
    if not apps:
        print(json.dumps({'error': 'no application with that process id'}))
        return 1
    seen = 0
    stack = [(app, 0) for app in reversed(apps)]
    while stack and seen < MOST_NODES:
        node, depth = stack.pop()
        seen += 1
        try:
            role = node.get_role_name()
            name = node.get_name() or ''
            count = node.get_child_count()
        except Exception:
            continue
        print(json.dumps({'depth': depth, 'role': role, 'name': name, 'text': text_of(node)}, ensure_ascii=False))
        children = []
        for i in range(count):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                child = None
            if child is not None:
                children.append(child)
        stack.extend((child, depth + 1) for child in reversed(children))
    return 0


if __name__ == '__main__':
    sys.exit(main())
