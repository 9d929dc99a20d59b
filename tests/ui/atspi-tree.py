#!/usr/bin/python3
"""The desktop program as a screen reader meets it: started on a virtual X
display with its own session bus and accessibility bus, then read and worked
over AT-SPI from outside its process.

usage: atspi-tree.py PROGRAM DRIVE_FOLDER CONFIG LOCALE STEP...

A step is one of
  dump:LABEL                  the tree as it shows now, recorded under LABEL
  press:ROLE:NAME             the first showing node of that role and name runs its first action
  act:ROLE:NAME:ACTION        the first showing node of that role and name runs the action so named
  await:ROLE:NAME:STATE       waits until a showing node of that role and name has that state
  events:LABEL                the events heard since the last such step, recorded under LABEL

Prints one JSON object: {"dumps": {LABEL: [node...]}, "events": {LABEL: [event...]}}; a node is
{"depth", "role", "name", "states", "actions", "value" (a slider's)} and only nodes a user can see are listed (a combo
box's list is its own). An event is {"type", "role", "name", "detail"}.
Exit status 77: no display or no accessibility bus could be started here (the test is skipped);
1: the program or a step failed (the reason on standard error).
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

SKIP = 77
TIMEOUT = 15.0  # seconds for any one wait


def fail(message, code=1):
    print("atspi-tree: " + message, file=sys.stderr)
    sys.exit(code)


def read_line(pipe, seconds):
    """One line from a child's pipe, or None after the time."""
    ready, _, _ = select.select([pipe], [], [], seconds)
    return pipe.readline().strip() if ready else None


def start_display(children):
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        fail("Xvfb is not installed", SKIP)
    read, write = os.pipe()
    proc = subprocess.Popen([xvfb, "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(proc)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = read_line(pipe, TIMEOUT)
    if not number:
        fail("Xvfb did not start", SKIP)
    return ":" + number


def start_session_bus(children, env):
    daemon = shutil.which("dbus-daemon")
    if daemon is None:
        fail("dbus-daemon is not installed", SKIP)
    proc = subprocess.Popen([daemon, "--session", "--nofork", "--nopidfile", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    children.append(proc)
    address = read_line(proc.stdout, TIMEOUT)
    if not address:
        fail("the session bus did not start", SKIP)
    return address


def main():
    if len(sys.argv) < 5:
        fail(__doc__.strip().splitlines()[4])
    program, drives, config, locale = sys.argv[1:5]
    steps = sys.argv[5:]
    children = []
    scratch = tempfile.mkdtemp(prefix="qv-atspi-")
    try:
        run(program, drives, config, locale, steps, children, scratch)
    finally:
        for proc in reversed(children):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def run(program, drives, config, locale, steps, children, scratch):
    env = dict(os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    runtime = os.path.join(scratch, "run")
    os.mkdir(runtime, 0o700)
    env.update({"HOME": scratch, "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
                "XDG_DATA_HOME": os.path.join(scratch, "data")})
    env["DISPLAY"] = start_display(children)
    env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(children, env)
    # The client reads the bus addresses from its own environment when first used.
    os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME")})

    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gio, GLib
    except (ImportError, ValueError) as error:
        fail("the AT-SPI client is missing (Debian package python3-pyatspi): %s" % error)

    # The accessibility bus is started on demand by the session bus (at-spi-bus-launcher).
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, int(TIMEOUT * 1000), None)
        if not reply.unpack()[0]:
            fail("the accessibility bus gave no address", SKIP)
    except GLib.Error as error:
        fail("no accessibility bus: " + error.message, SKIP)
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    if desktop is None:
        fail("no accessibility bus", SKIP)

    program_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QUENVAULT_CONFIG=config,
                       LC_ALL=locale, LANG=locale)
    # Its messages go to a file: a pipe nobody reads could fill and stop it.
    messages = os.path.join(scratch, "program.log")
    with open(messages, "w") as log:
        proc = subprocess.Popen([program, "--emulator", drives, "DEBUG"], env=program_env, stdout=subprocess.DEVNULL,
                                stderr=log)
    children.append(proc)

    heard = []

    def on_event(event):
        try:
            source = event.source
            heard.append({"type": event.type, "role": source.get_role_name() if source else "",
                          "name": (source.get_name() or "") if source else "", "detail": event.detail1})
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:focused", "object:state-changed:selected", "object:property-change:accessible-name",
                 "object:property-change:accessible-value", "object:announcement", "window:activate"):
        listener.register(kind)

    context = GLib.MainContext.default()

    def pump(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    def application():
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            if child is not None and child.get_name() == "quenvault":
                return child
        return None

    def acts(node):
        return "Action" in node.get_interfaces()

    def showing(node):
        states = node.get_state_set()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)

    def walk(node, depth, into):
        if node is None:
            return
        if depth > 0 and not showing(node):
            return
        role = node.get_role_name()
        states = [Atspi.StateType(s).value_nick for s in node.get_state_set().get_states()]
        actions = [node.get_action_name(i) for i in range(node.get_n_actions())] if acts(node) else []
        entry = {"depth": depth, "role": role, "name": node.get_name() or "", "states": sorted(states),
                 "actions": actions}
        if "Value" in node.get_interfaces():
            entry["value"] = node.get_current_value()
        into.append(entry)
        if role == "combo box":
            return
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1, into)

    def tree():
        app = application()
        nodes = []
        walk(app, 0, nodes)
        return app, nodes

    def find(app, role, name):
        found = []

        def look(node, depth):
            if node is None or (depth > 0 and not showing(node)):
                return
            if node.get_role_name() == role and (node.get_name() or "") == name:
                found.append(node)
            if node.get_role_name() != "combo box":
                for i in range(node.get_child_count()):
                    look(node.get_child_at_index(i), depth + 1)

        look(app, 0)
        return found[0] if found else None

    def wait_for(what, test):
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            if proc.poll() is not None:
                with open(messages, errors="replace") as log:
                    fail("the program ended (status %d) waiting for %s: %s" % (proc.returncode, what, log.read()[-4000:]))
            value = test()
            if value:
                return value
            pump(0.1)
        fail("timed out waiting for " + what)

    # Up when its page tabs show.
    wait_for("the window", lambda: any(n["role"] == "page tab" and n["name"] for n in tree()[1]))
    pump(0.3)
    heard.clear()

    result = {"dumps": {}, "events": {}}
    for step in steps:
        kind, _, rest = step.partition(":")
        if kind == "dump":
            result["dumps"][rest] = tree()[1]
        elif kind == "events":
            pump(0.2)  # what is still on its way
            result["events"][rest] = list(heard)
            heard.clear()
        elif kind == "press":
            role, _, name = rest.partition(":")
            node = wait_for(step, lambda: find(application(), role, name))
            if not acts(node) or node.get_n_actions() == 0:
                fail("%s has no action" % step)
            node.do_action(0)
        elif kind == "act":
            role, _, named = rest.partition(":")
            name, _, wanted = named.rpartition(":")
            node = wait_for(step, lambda: find(application(), role, name))
            names = [node.get_action_name(i) for i in range(node.get_n_actions())] if acts(node) else []
            if wanted not in names:
                fail("%s: no such action among %s" % (step, names))
            node.do_action(names.index(wanted))
        elif kind == "await":
            role, _, named = rest.partition(":")
            name, _, state = named.rpartition(":")
            wanted = getattr(Atspi.StateType, state.upper().replace("-", "_"))
            wait_for(step, lambda: (lambda n: n is not None and n.get_state_set().contains(wanted))(
                find(application(), role, name)))
        else:
            fail("unknown step " + step)
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main()
