#pragma once

#include "model/station_state.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

// What the plant's web page shows of a station less than its workbook has it. The page takes no
// message larger than web_payloads::kPagePacketBytes, and a station's P/config and pictures
// together stay within that size too (the broker hands a large message to the page slowly).
struct WebPageShortfall {
    QString where;  // "channel 3, Pic win 1" (where a picture is first named), "texts and captions"
    QString path;   // the picture's station path; empty for the texts
    QString message;
    // Something is missing from the page: told on the status line, not only by --check.
    bool missing = true;
};

struct WebPageLook {
    QByteArray config;
    std::map<QString, QByteArray> pictures;  // P/picture id -> PNG bytes
    std::vector<WebPageShortfall> shortfalls;
};

// From the configuration as Start read it, for the topics under `prefix`. A picture file that
// cannot be found or read, or that does not fit, has a null id in P/config; the window tells the
// trouble of a file on its own when it shows the picture.
WebPageLook webPageLook(const StationState& state, const QString& process, bool commands,
                        const QString& prefix);

// The shortfalls that leave something out of the page, as one status line; empty for none.
QString missingFromPageText(const std::vector<WebPageShortfall>& shortfalls);
