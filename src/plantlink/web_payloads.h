#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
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

// The largest MQTT packet the page takes (its Maximum Packet Size): the broker drops a larger
// message to it, since it would hand it over WebSockets slowly, stalling everything behind it.
constexpr qsizetype kPagePacketBytes = 262'144;

// The PUBLISH packet in which a broker hands `payloadBytes` on a topic of `topicBytes` to an
// MQTT 5 subscriber, as the station publishes them: QoS 1, no properties.
qsizetype publishPacketBytes(qsizetype topicBytes, qsizetype payloadBytes);
// The largest payload on a topic of `topicBytes` whose packet is at most `packetBytes`; 0 when
// none fits.
qsizetype payloadBytesWithin(qsizetype packetBytes, qsizetype topicBytes);

struct PngPicture {
    QByteArray png;
    QString id;  // the hex SHA-256 of `png`
    QSize size;
};

// The length of a picture id.
constexpr qsizetype kPictureIdLength = 64;

// `image` as PNG bytes, scaled down (keeping its shape) until they are at most `maxBytes`; they
// may stay above it only for an image already 1 pixel wide or high. nullopt for a null image.
std::optional<PngPicture> pngPicture(const QImage& image, qsizetype maxBytes);

// A JSON array of the event payloads, oldest first, as P/events sent them: the newest of them
// that fit in `maxBytes`.
QByteArray recentPayload(const std::vector<QByteArray>& events, qsizetype maxBytes);

}  // namespace web_payloads
