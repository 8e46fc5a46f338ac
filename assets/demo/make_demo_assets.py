#!/usr/bin/env python3
"""Draws the demo station's pictures, synthesises its sounds and writes the source of its
workbook (a flat OpenDocument spreadsheet) that make-demo-assets turns into an Excel 97 file.

Usage: make_demo_assets.py STATION_DIR WORKBOOK_SOURCE
"""

import math
import os
import struct
import sys
import wave
import zlib
from xml.sax.saxutils import escape

# ---------------------------------------------------------------------------------------------
# Pictures: 97 x 153 like the window's picture boxes, drawn 4x larger and averaged down so the
# edges are smooth.

WIDTH, HEIGHT, SUPERSAMPLE = 97, 153, 4

PANEL = (24, 28, 40)
OUTLINE = (210, 214, 224)
GREEN = (40, 200, 80)
GREY = (110, 114, 124)
RED = (225, 40, 40)
DARK_RED = (90, 30, 30)
WATER = (40, 150, 230)
WHITE = (245, 245, 245)


def inside_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def polygon(*points):
    return lambda x, y: inside_polygon(x, y, points)


def frame(left, top, right, bottom, width):
    outer = rect(left, top, right, bottom)
    inner = rect(left + width, top + width, right - width, bottom - width)
    return lambda x, y: outer(x, y) and not inner(x, y)


def render(layers):
    """layers: (colour, shape) pairs in painting order; shapes take coordinates in the 97 x 153
    box. Returns rows of RGB tuples."""
    rows = []
    step = 1.0 / SUPERSAMPLE
    for py in range(HEIGHT):
        row = []
        for px in range(WIDTH):
            total = [0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = px + (sx + 0.5) * step
                    y = py + (sy + 0.5) * step
                    colour = PANEL
                    for layer_colour, shape in layers:
                        if shape(x, y):
                            colour = layer_colour
                    for k in range(3):
                        total[k] += colour[k]
            samples = SUPERSAMPLE * SUPERSAMPLE
            row.append(tuple(round(t / samples) for t in total))
        rows.append(row)
    return rows


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def pump(running):
    body = GREEN if running else GREY
    cx, cy = 48.5, 80
    impeller = [
        polygon((cx, cy), (cx + 20 * math.cos(a), cy + 20 * math.sin(a)),
                (cx + 20 * math.cos(a + 0.5), cy + 20 * math.sin(a + 0.5)))
        for a in (i * 2 * math.pi / 3 + (0.3 if running else 0) for i in range(3))
    ]
    return [
        (OUTLINE, rect(6, 70, 20, 90)),
        (OUTLINE, rect(60, 38, 78, 62)),
        (body, circle(cx, cy, 30)),
        (OUTLINE, ring(cx, cy, 30, 3)),
        (OUTLINE, rect(20, 140, 77, 146)),
        (OUTLINE, polygon((30, 108), (67, 108), (72, 140), (25, 140))),
        *[(WHITE if running else PANEL, blade) for blade in impeller],
        (OUTLINE, circle(cx, cy, 5)),
    ]


def valve(open_):
    body = GREEN if open_ else RED
    layers = [
        (OUTLINE, rect(4, 86, 93, 104)),
        (body, polygon((14, 70), (48.5, 95), (14, 120))),
        (body, polygon((83, 70), (48.5, 95), (83, 120))),
        (OUTLINE, rect(46, 40, 51, 95)),
        (OUTLINE, rect(28, 34, 69, 42)),
    ]
    if open_:
        layers.append((WATER, rect(4, 91, 93, 99)))
    return layers


def tank(level):
    water_top = {"low": 126, "normal": 86, "high": 36}[level]
    layers = [
        (WATER, rect(16, water_top, 81, 140)),
        (OUTLINE, frame(12, 22, 85, 144, 4)),
        (OUTLINE, rect(86, 44, 92, 46)),
        (OUTLINE, rect(86, 124, 92, 126)),
    ]
    if level != "normal":
        layers.append((RED, circle(48.5, 11, 7)))
    return layers


def lamp(alarm):
    return [
        (RED if alarm else DARK_RED, circle(48.5, 70, 30)),
        (OUTLINE, ring(48.5, 70, 30, 3)),
        (WHITE if alarm else GREY, circle(40, 60, 6)),
        (OUTLINE, rect(36, 100, 61, 118)),
        (OUTLINE, rect(42, 118, 55, 146)),
    ]


PICTURES = {
    "pump_running.png": pump(True),
    "pump_stopped.png": pump(False),
    "valve_open.png": valve(True),
    "valve_closed.png": valve(False),
    "tank_low.png": tank("low"),
    "tank_normal.png": tank("normal"),
    "tank_high.png": tank("high"),
    "lamp_alarm.png": lamp(True),
    "lamp_off.png": lamp(False),
}

# ---------------------------------------------------------------------------------------------
# Sounds: short 16-bit mono tones.

RATE = 16000


def tone(frequency, seconds, volume=0.5):
    count = int(RATE * seconds)
    fade = min(count // 2, int(RATE * 0.01))
    samples = []
    for n in range(count):
        envelope = min(1.0, n / fade, (count - n) / fade) if fade else 1.0
        samples.append(volume * envelope * math.sin(2 * math.pi * frequency * n / RATE))
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


SOUNDS = {
    "start.wav": tone(523, 0.12) + tone(784, 0.18),
    "stop.wav": tone(784, 0.12) + tone(523, 0.18),
    "click.wav": tone(1500, 0.03, 0.4),
    "ok.wav": tone(880, 0.15, 0.3),
    "alarm.wav": (tone(990, 0.15) + silence(0.03) + tone(660, 0.15) + silence(0.03)) * 3,
}


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", round(s * 32767)) for s in samples))


# ---------------------------------------------------------------------------------------------
# The workbook: sheet I-O, one row per channel.

HEADERS = ["Name of process", "Win text", "Text win 0", "Text win 1", "Win pic", "Pic win 0",
           "Pic win 1", "Sound 0", "Sound 1", "Automatic control", "Caption", "Com port",
           "Address", "Checksum", "Baudrate"]

PIC = "c:\\Quorvanta\\Pic\\"
SND = "c:\\Quorvanta\\Sounds\\"

# (win text, text 0, text 1, picture 0, picture 1, sound 0, sound 1, automatic, caption);
# no picture means no picture display.
CHANNELS = [
    (1, "Pump 1 stopped", "Pump 1 running", "pump_stopped", "pump_running", "stop", "start", 1,
     "Pump 1"),
    (1, "Pump 2 stopped", "Pump 2 running", "pump_stopped", "pump_running", "stop", "start", 1,
     "Pump 2"),
    (1, "Inlet valve closed", "Inlet valve open", "valve_closed", "valve_open", "click", "click",
     0, "Inlet valve"),
    (1, "Outlet valve closed", "Outlet valve open", "valve_closed", "valve_open", "click",
     "click", 0, "Outlet valve"),
    (1, "Tank level below high", "Tank level HIGH", "tank_normal", "tank_high", "ok", "alarm", 1,
     "High level horn"),
    (1, "Tank level above low", "Tank level LOW", "tank_normal", "tank_low", "ok", "alarm", 1,
     "Low level horn"),
    (1, "Pump 1 motor OK", "Pump 1 OVERLOAD", "lamp_off", "lamp_alarm", "ok", "alarm", 1,
     "Pump 1 trip lamp"),
    (1, "Pump 2 motor OK", "Pump 2 OVERLOAD", "lamp_off", "lamp_alarm", "ok", "alarm", 1,
     "Pump 2 trip lamp"),
    (1, "Mains power OK", "Mains power FAILED", None, None, "ok", "alarm", 1, "Mains alarm"),
    (1, "Local control", "Remote control", None, None, "click", "click", 1, "Remote lamp"),
    (1, "Door closed", "Door OPEN", None, None, "click", "alarm", 1, "Door light"),
    (1, "Dosing pump stopped", "Dosing pump running", "pump_stopped", "pump_running", "stop",
     "start", 0, "Dosing pump"),
    (1, "Flushing off", "Flushing", None, None, "click", "click", 0, "Flush"),
    (1, "Heater off", "Heater on", None, None, "click", "click", 0, "Heater"),
    (1, "Yard lights off", "Yard lights on", None, None, "click", "click", 0, "Yard lights"),
    # A spare channel: no text, no picture, and neither automatic nor manual.
    (0, "Spare", "Spare", None, None, "click", "click", 2, "Spare"),
]

MODULES = [(1, 1, 1, 9600), (2, 2, 0, 9600)]  # (port, address, checksum, baud rate)


def workbook_rows():
    rows = [HEADERS]
    for index, (win_text, text0, text1, pic0, pic1, snd0, snd1, automatic, caption) in \
            enumerate(CHANNELS):
        row = ["Pumping station" if index == 0 else None, win_text, text0, text1,
               1 if pic0 else 0, PIC + pic0 + ".png" if pic0 else None,
               PIC + pic1 + ".png" if pic1 else None, SND + snd0 + ".wav", SND + snd1 + ".wav",
               automatic, caption]
        row += list(MODULES[index]) if index < len(MODULES) else [None] * 4
        rows.append(row)
    return rows


# The plant link's sheet: no broker, so no plant link; the Example column shows what to write.
MQTT_ROWS = [
    ["Setting", "Value", "Example"],
    ["Broker", None, "mqtt://localhost"],
    ["Topic prefix", None, "quorvanta/Pumping station"],
    ["Client id", None, "quorvanta-pc7-Pumping station"],
    ["User", None, "station"],
    ["Password file", None, "c:\\Quorvanta\\mqtt-password"],
    ["CA file", None, "c:\\Quorvanta\\broker-ca.crt"],
    ["Commands", 0, 1],
]


# The alarm layer's sheet: the high tank level is the first thing to see (its horn again every
# 10 s until someone acknowledges it), a motor overload comes next.
ALARMS_ROWS = [
    ["Channel", "Alarm when", "Priority", "Repeat sound", "Note"],
    [4, 1, 1, 10, "Tank level HIGH"],
    [6, 1, 2, 0, "Pump 1 OVERLOAD"],
    [7, 1, 2, 0, "Pump 2 OVERLOAD"],
]


def table_xml(name, rows):
    body = "".join("<table:table-row>" + "".join(cell_xml(v) for v in row) + "</table:table-row>"
                   for row in rows)
    return f'<table:table table:name="{name}">{body}</table:table>'


def cell_xml(value):
    if value is None:
        return "<table:table-cell/>"
    if isinstance(value, int):
        return (f'<table:table-cell office:value-type="float" office:value="{value}">'
                f"<text:p>{value}</text:p></table:table-cell>")
    return (f'<table:table-cell office:value-type="string"><text:p>{escape(value)}</text:p>'
            "</table:table-cell>")


def write_workbook_source(path):
    with open(path, "w", encoding="utf-8") as out:
        out.write(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
            ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
            ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
            ' office:version="1.2"'
            ' office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            "<office:body><office:spreadsheet>"
            + table_xml("I-O", workbook_rows()) + table_xml("MQTT", MQTT_ROWS) +
            table_xml("Alarms", ALARMS_ROWS) +
            "</office:spreadsheet></office:body></office:document>\n")


def main():
    station_dir, workbook_source = sys.argv[1], sys.argv[2]
    pictures = os.path.join(station_dir, "Pic")
    sounds = os.path.join(station_dir, "Sounds")
    os.makedirs(pictures, exist_ok=True)
    os.makedirs(sounds, exist_ok=True)
    for name, layers in PICTURES.items():
        write_png(os.path.join(pictures, name), render(layers))
    for name, samples in SOUNDS.items():
        write_wav(os.path.join(sounds, name), samples)
    write_workbook_source(workbook_source)


if __name__ == "__main__":
    main()
