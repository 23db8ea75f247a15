"""Reads the accessibility tree of one program from the AT-SPI bus, as a screen reader does.

Runs under the system's Python (pyatspi comes from Debian's python3-pyatspi), started by
atspi.py. Commands on stdin, one JSON object a line; answers on stdout, one JSON line each:
  {"op": "tree", "pid": N}      every object of the application that is showing
  {"op": "focus", "pid": N}     the object that has the keyboard focus, or null
  {"op": "app", "pid": N}       the application object's name and role
  {"op": "events"}              the events recorded since the last call
Events (showing, focus, name changes, announcements) are recorded from the start.
"""

import json
import sys
import threading

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

lock = threading.Lock()
recorded = []


def describe(obj):
    try:
        role = obj.get_role_name()
        name = obj.get_name() or ""
        states = obj.get_state_set()
        box = obj.get_extents(Atspi.CoordType.SCREEN)
        relations = []
        for r in obj.get_relation_set() or []:
            targets = [r.get_target(i).get_name() for i in range(r.get_n_targets())]
            relations.append({"type": r.get_relation_type().value_nick, "targets": targets})
        line = 0
        if role == "label":
            # One line's height, from the first character's box.
            if Atspi.Text.get_character_count(obj) > 0:
                line = Atspi.Text.get_character_extents(obj, 0, Atspi.CoordType.SCREEN).height
        return {
            "line": line,
            "role": role,
            "name": name,
            "description": obj.get_description() or "",
            "showing": states.contains(Atspi.StateType.SHOWING),
            "visible": states.contains(Atspi.StateType.VISIBLE),
            "focused": states.contains(Atspi.StateType.FOCUSED),
            "focusable": states.contains(Atspi.StateType.FOCUSABLE),
            "sensitive": states.contains(Atspi.StateType.SENSITIVE),
            "x": box.x, "y": box.y, "width": box.width, "height": box.height,
            "relations": relations,
        }
    except GLib.Error:
        return None


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def walk(obj, out, depth=0, parent_path=""):
    info = describe(obj)
    if info is None:
        return
    info["path"] = parent_path
    if info["showing"] or depth <= 1:
        out.append(info)
    else:
        return  # nothing below a hidden object is shown
    try:
        count = obj.get_child_count()
    except GLib.Error:
        return
    # A web page's content is its own tree; the program's widgets are what is asked for.
    if info["role"] == "document web":
        return
    for i in range(min(count, 500)):
        try:
            child = obj.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            walk(child, out, depth + 1, parent_path + "/" + info["role"] + ":" + info["name"])


def focused(obj):
    try:
        states = obj.get_state_set()
        if states.contains(Atspi.StateType.FOCUSED):
            return obj
        if obj.get_role_name() == "document web" or not states.contains(Atspi.StateType.SHOWING):
            return None
        for i in range(obj.get_child_count()):
            found = focused(obj.get_child_at_index(i))
            if found is not None:
                return found
    except GLib.Error:
        return None
    return None


def on_event(event):
    try:
        source = event.source
        pid = source.get_process_id() if source else 0
        info = {"type": event.type, "detail1": event.detail1, "pid": pid,
                "role": source.get_role_name() if source else "",
                "name": (source.get_name() or "") if source else ""}
        if isinstance(event.any_data, str):
            info["data"] = event.any_data
    except GLib.Error:
        return
    with lock:
        recorded.append(info)


def answer(request):
    op = request["op"]
    if op == "events":
        with lock:
            out = list(recorded)
            recorded.clear()
        return out
    app = application(request["pid"])
    if app is None:
        return None
    if op == "app":
        return {"name": app.get_name(), "role": app.get_role_name()}
    if op == "tree":
        out = []
        for i in range(app.get_child_count()):
            walk(app.get_child_at_index(i), out)
        return out
    if op == "focus":
        for i in range(app.get_child_count()):
            found = focused(app.get_child_at_index(i))
            if found is not None:
                return describe(found)
        return None
    raise ValueError(op)


def main():
    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:showing", "object:state-changed:focused",
                 "object:property-change:accessible-name", "object:announcement",
                 "object:notification"):
        listener.register(kind)
    loop = GLib.MainLoop()
    requests = []

    def read_stdin():
        for line in sys.stdin:
            requests.append(json.loads(line))
            GLib.idle_add(serve)
        GLib.idle_add(loop.quit)

    def serve():
        while requests:
            request = requests.pop(0)
            try:
                result = {"result": answer(request)}
            except Exception as error:  # reported to the test, which fails on it
                result = {"error": repr(error)}
            sys.stdout.write(json.dumps(result) + "\n")
            sys.stdout.flush()
        return False

    threading.Thread(target=read_stdin, daemon=True).start()
    sys.stdout.write(json.dumps({"ready": True}) + "\n")
    sys.stdout.flush()
    loop.run()


if __name__ == "__main__":
    main()
