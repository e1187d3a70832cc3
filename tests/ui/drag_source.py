#!/usr/bin/python3
"""A window at the right edge of the screen that drags a file as a file manager does: run as
`drag_source.py PATH`. It prints "ready" once it is shown and "dragged" when the window under it
asks for the file's name.
Needs Debian's python3-gi with GTK 3 (hence /usr/bin/python3)."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

X, Y, WIDTH, HEIGHT = 1080, 20, 180, 120


def main():
    uri = GLib.filename_to_uri(sys.argv[1], None)
    window = Gtk.Window(title="drag source")
    window.set_default_size(WIDTH, HEIGHT)
    window.move(X, Y)
    button = Gtk.Button(label="file")
    button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    button.drag_source_add_uri_targets()

    def on_get(_widget, _context, data, _info, _time):
        data.set_uris([uri])
        print("dragged", flush=True)

    button.connect("drag-data-get", on_get)
    window.add(button)
    window.connect("destroy", Gtk.main_quit)

    def on_shown(*_):
        print("ready", flush=True)

    window.connect("map-event", on_shown)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
