"""What the AT-SPI process tests share: the program's accessible tree found
by its process id, searches over it, and bounded waits while it is built."""
import sys
import time

import pyatspi

_pid = 0
_bound = 60
_pause = None


def setup(pid, bound, pause=None):
    """The program to read, how many seconds a wait may take, and what a
    wait does between its tries (by default it sleeps; a test that listens
    for the bus's events delivers them)."""
    global _pid, _bound, _pause
    _pid, _bound, _pause = pid, bound, pause


def fail(what):
    print("FAIL: " + what)
    sys.exit(1)


def wait_for(what, fn):
    end = time.time() + _bound
    while time.time() < end:
        try:
            value = fn()
        except Exception:  # the tree is still being built
            value = None
        if value:
            return value
        if _pause:
            _pause()
        else:
            time.sleep(0.3)
    fail("waited %d s for: %s" % (_bound, what))


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == _pid:
            return app
    return None


def find(root, pred, depth=0, inside=None):
    """The first node `pred` holds for; `inside(node)` false: not searched below."""
    if root is None or depth > 40:
        return None
    try:
        if pred(root):
            return root
        if inside is not None and not inside(root):
            return None
        for child in root:
            hit = find(child, pred, depth + 1, inside)
            if hit is not None:
                return hit
    except Exception:
        return None
    return None


def find_all(root, pred, out, depth=0):
    if root is None or depth > 40:
        return out
    try:
        if pred(root):
            out.append(root)
        for child in root:
            find_all(child, pred, out, depth + 1)
    except Exception:
        pass
    return out


def table_named(root, name):
    """The table of that name, found without walking into any table's cells."""
    def is_table(node):
        return node.getRole() == pyatspi.ROLE_TABLE
    return find(root, lambda n: is_table(n) and n.name == name, inside=lambda n: not is_table(n))


def extents(a):
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def main_window():
    """The main window's extents, or None: a top-level window, a child of the
    application."""
    frames = [a for a in application() if a is not None and a.getRole() == pyatspi.ROLE_FRAME and a.name == "Vistrel 4"]
    return extents(frames[0]) if frames else None


_menu_bars = []


def menu_toggles(names):
    """The menu items named in `names`, searched in the menu bar only: the
    whole tree (tables of cameras, log lines) is slow to walk."""
    if not _menu_bars:
        _menu_bars.extend(find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR, []))
    found = []
    for bar in _menu_bars:
        find_all(bar, lambda a: a.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM) and
                 a.name in names, found)
    return found


def checked(a):
    return a.getState().contains(pyatspi.STATE_CHECKED)


def menu_toggle(names, name):
    """The Display menu's toggle `name`, one of `names`, waited for."""
    return wait_for("the Display menu's %s" % name, lambda: [t for t in menu_toggles(names) if t.name == name])[0]


def toggle(names, name, on):
    """Clicks the toggle `name` and waits until it is switched on (or off),
    read afresh."""
    menu_toggle(names, name).queryAction().doAction(0)
    wait_for("%s switched %s" % (name, "on" if on else "off"),
             lambda: checked([t for t in menu_toggles(names) if t.name == name][0]) == on)
