#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the simulator panel and the station window stand on one screen, side by side.
struct PanelPlacement {
    int layout = 0;         // index into the panel sizes given
    QPoint panel;           // top-left of the panel's frame
    QPoint station;         // top-left of the station's frame (moved only when allowed)
    bool overlaps = false;  // no arrangement kept them apart: the screen is too small
};

// `room`: the screen's available area; `station`: the station's frame where it stands (centred);
// `panelSizes`: the panel's frame in each of its layouts, widest first. The panel takes the widest
// layout that stands beside the station (right before left) or, when the station may move, beside
// it with the pair centred together. It is raised rather than reach below the room.
PanelPlacement placePanel(const QRect& room, const QRect& station, const QList<QSize>& panelSizes,
                          bool stationMayMove);
