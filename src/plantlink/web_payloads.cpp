#include "plantlink/web_payloads.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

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

std::optional<PngPicture> pngPicture(const QImage& image, qsizetype maxBytes) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QImage scaled = image;
    QByteArray png = encodePng(scaled);
    // PNG size grows about with the pixel count; a tenth off each time for what it does not.
    while (png.size() > maxBytes && scaled.width() > 1 && scaled.height() > 1) {
        const double factor = std::sqrt(double(maxBytes) / double(png.size())) * 0.9;
        scaled = image.scaled(std::max(1, int(scaled.width() * factor)),
                              std::max(1, int(scaled.height() * factor)), Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation);
        png = encodePng(scaled);
    }
    const QString id =
        QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    return PngPicture{png, id};
}

QByteArray recentPayload(const std::vector<QByteArray>& events) {
    QByteArray json = "[";
    for (const QByteArray& event : events) {
        if (json.size() > 1) {
            json += ',';
        }
        json += event;
    }
    return json + ']';
}

}  // namespace web_payloads
