/*
 * Builds the messages for the plant's web page and does the size arithmetic that keeps them within
 * a limit. configPayload turns a StationLook into JSON, and pngPicture encodes an image and
 * shrinks it until it fits. recentPayload joins finished event objects into an array.
 * publishPacketBytes and payloadBytesWithin convert between payload and packet size, the second by
 * trying the first.
 */
#include "plantlink/web_payloads.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

QString controlName(web_payloads::Control control) {
    switch (control) {
        case web_payloads::Control::Automatic:
            return QStringLiteral("automatic");
        case web_payloads::Control::Manual:
            return QStringLiteral("manual");
        case web_payloads::Control::None:
            return QStringLiteral("none");
    }
    return {};
}

QByteArray encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

namespace web_payloads {

QByteArray configPayload(const StationLook& look) {
    QJsonArray channels;
    for (int i = 0; i < int(look.channels.size()); ++i) {
        const ChannelLook& channel = look.channels[i];
        QJsonArray pictures;
        // A channel with pictures has one entry per state, null where there is none, so that the
        // position still tells the state; a channel without them has an empty array.
        if (channel.picture) {
            for (const QString& id : channel.pictures) {
                pictures.append(id.isEmpty() ? QJsonValue() : QJsonValue(id));
            }
        }
        channels.append(
            QJsonObject{{QStringLiteral("channel"), i},
                        {QStringLiteral("text"), channel.text},
                        {QStringLiteral("texts"), QJsonArray{channel.texts[0], channel.texts[1]}},
                        {QStringLiteral("picture"), channel.picture},
                        {QStringLiteral("pictures"), pictures},
                        {QStringLiteral("control"), controlName(channel.control)},
                        {QStringLiteral("caption"), channel.caption}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("process"), look.process},
                                     {QStringLiteral("channels"), channels},
                                     {QStringLiteral("commands"), look.commands}})
        .toJson(QJsonDocument::Compact);
}

qsizetype publishPacketBytes(qsizetype topicBytes, qsizetype payloadBytes) {
    // Topic length and topic, packet id, property length (no properties), payload.
    const qsizetype remaining = 2 + topicBytes + 2 + 1 + payloadBytes;
    // The length field carries seven bits per byte: 127 takes one byte, 128 two. A topic of 10
    // bytes and a payload of 200 leave 215 remaining, so the packet is 1 + 2 + 215 = 218 bytes.
    qsizetype lengthBytes = 1;
    for (qsizetype rest = remaining >> 7; rest > 0; rest >>= 7) {
        ++lengthBytes;
    }
    return 1 + lengthBytes + remaining;
}

qsizetype payloadBytesWithin(qsizetype packetBytes, qsizetype topicBytes) {
    // The first guess takes the length field of an empty payload and may be slightly high. For a
    // packet of 218 and a topic of 10 it is 218 - 17 = 201, which would make 219, so one step down
    // gives 200.
    qsizetype payload = packetBytes - publishPacketBytes(topicBytes, 0);
    // The remaining length's own field grows with the payload by a few bytes at most.
    while (payload > 0 && publishPacketBytes(topicBytes, payload) > packetBytes) {
        --payload;
    }
    return std::max<qsizetype>(payload, 0);
}

std::optional<PngPicture> pngPicture(const QImage& image, qsizetype maxBytes) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QImage scaled = image;
    QByteArray png = encodePng(scaled);
    // PNG size grows about with the pixel count; a tenth off each time for what it does not.
    while (png.size() > maxBytes && scaled.width() > 1 && scaled.height() > 1) {
        // The root turns a ratio of bytes into one of side lengths: 4000 bytes for a limit of 1000
        // gives 0.5 * 0.9 = 0.45, so 200 pixels become about 90. The factor stays below 0.9, so
        // the loop ends.
        const double factor = std::sqrt(double(maxBytes) / double(png.size())) * 0.9;
        // Scaled from `image`, not from the last attempt, so that blurring doesn't add up over the
        // rounds.
        scaled = image.scaled(std::max(1, int(scaled.width() * factor)),
                              std::max(1, int(scaled.height() * factor)), Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation);
        png = encodePng(scaled);
    }
    // Hashed after scaling, so the id belongs to the very bytes published.
    const QString id =
        QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    return PngPicture{png, id, scaled.size()};
}

QByteArray recentPayload(const std::vector<QByteArray>& events, qsizetype maxBytes) {
    // "[]" and a comma between two.
    qsizetype bytes = 2;
    auto first = events.end();
    // Goes back from the end and stops at the first event that doesn't fit, so the result is an
    // unbroken run of the last ones. Sizes 10, 20 and 30 with a limit of 53 give 2 + 30 = 32, then
    // 32 + 20 + 1 = 53; the 10 is left out.
    while (first != events.begin() &&
           bytes + std::prev(first)->size() + (first == events.end() ? 0 : 1) <= maxBytes) {
        bytes += std::prev(first)->size() + (first == events.end() ? 0 : 1);
        --first;
    }
    QByteArray json = "[";
    json.reserve(bytes);
    for (auto event = first; event != events.end(); ++event) {
        if (event != first) {
            json += ',';
        }
        json += *event;
    }
    return json + ']';
}

}  // namespace web_payloads
