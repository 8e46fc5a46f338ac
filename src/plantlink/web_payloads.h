#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// What the station publishes for the plant's web page, as pure functions: P/config (the channels
// as the workbook configures them), P/picture/<id> (each picture once, as PNG) and P/recent.
namespace web_payloads {

enum class Control { Automatic, Manual, None };

struct ChannelLook {
    bool text = false;
    std::array<QString, 2> texts;
    bool picture = false;
    // The P/picture ids of the state 0 and 1 pictures; empty for one that could not be read.
    std::array<QString, 2> pictures;
    Control control = Control::None;
    QString caption;
};

struct StationLook {
    QString process;
    std::array<ChannelLook, 16> channels;
    bool commands = false;
};

// {"process":"…","channels":[{"channel":0,"text":true,"texts":["…","…"],"picture":true,
//  "pictures":["<id0>","<id1>"],"control":"automatic","caption":"…"},…],"commands":true};
// a picture that could not be read is null.
QByteArray configPayload(const StationLook& look);

// The largest picture payload: the broker's and the page's defaults stay far away.
constexpr qsizetype kMaxPictureBytes = 256 * 1024;

struct PngPicture {
    QByteArray png;
    QString id;  // the hex SHA-256 of `png`
};

// `image` as PNG bytes of at most `maxBytes`, scaled down (keeping its shape) until it fits.
// nullopt for a null image.
std::optional<PngPicture> pngPicture(const QImage& image, qsizetype maxBytes = kMaxPictureBytes);

// A JSON array of the event payloads, oldest first, as P/events sent them.
QByteArray recentPayload(const std::vector<QByteArray>& events);

}  // namespace web_payloads
