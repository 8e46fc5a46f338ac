/*
 * Works out where the panel can stand without covering the station, as pure geometry that moves no
 * window. Each layout is tried to the right, to the left and then as a centred pair, and the first
 * fit wins.
 */
#include "panel/panel_placement.h"

#include <algorithm>

namespace {

constexpr int kGap = 8;

// QRect's bottom() is the last row inside, hence the + 1. A panel taller than the room keeps its
// top edge in view.
int topWithin(const QRect& room, int preferred, int height) {
    return std::max(room.top(), std::min(preferred, room.bottom() + 1 - height));
}

}  // namespace

PanelPlacement placePanel(const QRect& room, const QRect& station, const QList<QSize>& panelSizes,
                          bool stationMayMove) {
    PanelPlacement placement;
    placement.station = station.topLeft();
    for (int layout = 0; layout < panelSizes.size(); ++layout) {
        const QSize size = panelSizes[layout];
        const int top = topWithin(room, station.top(), size.height());
        placement.layout = layout;
        if (const int right = station.right() + 1 + kGap;
            right + size.width() <= room.right() + 1) {
            placement.panel = {right, top};
            return placement;
        }
        if (const int left = station.left() - kGap - size.width(); left >= room.left()) {
            placement.panel = {left, top};
            return placement;
        }
        const int together = station.width() + kGap + size.width();
        if (stationMayMove && together <= room.width()) {
            placement.station.setX(room.left() + (room.width() - together) / 2);
            placement.panel = {placement.station.x() + station.width() + kGap, top};
            return placement;
        }
    }
    // The loop ends on the last layout, the narrowest; value() also copes with an empty list,
    // where indexing would not.
    const QSize narrowest = panelSizes.value(placement.layout);
    placement.panel = {room.right() + 1 - narrowest.width(),
                       topWithin(room, station.top(), narrowest.height())};
    placement.overlaps = true;
    return placement;
}
