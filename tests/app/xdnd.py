"""A real XDND drop (the protocol file managers speak) onto a window, made
with Xlib through ctypes: a source window owns XdndSelection, sends
XdndEnter, XdndPosition and XdndDrop, and hands over a text/uri-list when the
target asks for it. GLFW's drop callback then sees the paths as a person's
drop from a file manager would give them."""

import ctypes
import time
import urllib.parse

CLIENT_MESSAGE = 33
SELECTION_REQUEST = 30
SELECTION_NOTIFY = 31
PROP_MODE_REPLACE = 0


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("request", SelectionRequest),
                ("pad", ctypes.c_long * 24)]


def uri_list(paths):
    return "".join("file://" + urllib.parse.quote(str(p)) + "\r\n" for p in paths).encode()


def drop(display, target, x, y, paths, seconds=20):
    """Drops `paths` on window `target` at (x, y) in root coordinates. Returns
    True once the target said it finished with the drop."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    atom = lambda name: x11.XInternAtom(connection, name.encode(), 0)  # noqa: E731
    source = x11.XCreateSimpleWindow(connection, x11.XDefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0)
    selection, uri_type = atom("XdndSelection"), atom("text/uri-list")
    x11.XSetSelectionOwner(connection, selection, source, 0)

    def send(name, *data):
        message = ClientMessage(type=CLIENT_MESSAGE, window=target, message_type=atom(name), format=32)
        message.data[0] = source
        for i, value in enumerate(data, start=1):
            message.data[i] = value
        x11.XSendEvent(connection, target, 0, 0, ctypes.byref(message))
        x11.XFlush(connection)

    def wait(kinds, handle):
        deadline = time.monotonic() + seconds
        event = Event()
        while time.monotonic() < deadline:
            while x11.XPending(connection):
                x11.XNextEvent(connection, ctypes.byref(event))
                if event.type == SELECTION_REQUEST:
                    answer(event.request)
                elif event.type == CLIENT_MESSAGE and event.client.message_type in kinds:
                    return handle(event.client)
            time.sleep(0.02)
        return None

    data = uri_list(paths)

    def answer(request):
        reply = SelectionNotify(type=SELECTION_NOTIFY, requestor=request.requestor, selection=request.selection,
                                target=request.target, property=request.property, time=request.time)
        if request.target == uri_type:
            x11.XChangeProperty(connection, request.requestor, request.property, uri_type, 8, PROP_MODE_REPLACE,
                                data, len(data))
        else:
            reply.property = 0
        x11.XSendEvent(connection, request.requestor, 0, 0, ctypes.byref(reply))
        x11.XFlush(connection)

    try:
        send("XdndEnter", 5 << 24, uri_type, 0, 0)
        send("XdndPosition", 0, (x << 16) | y, 0, atom("XdndActionCopy"))
        accepted = wait({atom("XdndStatus")}, lambda message: message.data[1] & 1)
        if not accepted:
            send("XdndLeave")
            return False
        send("XdndDrop", 0, 0)
        return wait({atom("XdndFinished")}, lambda message: True) is not None
    finally:
        x11.XDestroyWindow(connection, source)
        x11.XCloseDisplay(connection)
