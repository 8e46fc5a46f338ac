#pragma once

#include "model/station_state.h"

#include <QByteArray>
#include <QString>

#include <map>

// What the plant's web page needs of a configured station: P/config and the pictures it names.
struct WebPageLook {
    QByteArray config;
    std::map<QString, QByteArray> pictures;  // P/picture id -> PNG bytes
};

// From the configuration as Start read it. A picture file that cannot be found or read has a null
// id in P/config; the window tells that trouble on its own when it shows the picture.
WebPageLook webPageLook(const StationState& state, const QString& process, bool commands);
