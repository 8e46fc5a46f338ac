/*
 * Works out how one station appears on the plant's web page and squeezes it into the size the page
 * takes. webPageLook gathers the channels' texts and pictures, then spends one byte budget in a
 * fixed order: fitTexts cuts texts if P/config would be too large, and fitPictures shares what is
 * then left among the pictures. Both add a WebPageShortfall for what they cut, scale down or leave
 * out, and missingFromPageText joins the ones marked missing. Channels refer to pictures by index
 * into one vector, because a picture's id changes when it is scaled.
 */
#include "plantlink/web_page_look.h"

#include "config/configuration_reader.h"
#include "plantlink/web_payloads.h"
#include "platform/paths.h"

#include <QImageReader>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

namespace {

using web_payloads::kPagePacketBytes;
using web_payloads::publishPacketBytes;

web_payloads::Control controlOf(Integer automatic) {
    switch (automatic) {
        case 1:
            return web_payloads::Control::Automatic;
        case 0:
            return web_payloads::Control::Manual;
        default:
            return web_payloads::Control::None;
    }
}

// One picture as the channels name it, however many name it.
struct Picture {
    QString where;
    QString path;
    // Kept at full size, so that fitPictures scales from the original.
    QImage image;
    std::optional<web_payloads::PngPicture> png;  // as published; none when left out
};

// `text` cut to `characters` and an ellipsis; a surrogate pair stays whole.
QString cut(const QString& text, qsizetype characters) {
    if (text.size() <= characters) {
        return text;
    }
    // A cut at 3 that would fall between the two halves of a surrogate pair keeps 2 characters
    // instead. The ellipsis comes on top, so the result can be one longer than `characters`.
    const qsizetype keep =
        characters > 0 && text[characters - 1].isHighSurrogate() ? characters - 1 : characters;
    return text.left(keep) + QChar(0x2026);
}

// Works on its own copy: fitTexts tries several cuts, and each has to start from the uncut texts.
web_payloads::StationLook withTextsCut(web_payloads::StationLook look, qsizetype characters) {
    for (web_payloads::ChannelLook& channel : look.channels) {
        for (QString& text : channel.texts) {
            text = cut(text, characters);
        }
        channel.caption = cut(channel.caption, characters);
    }
    return look;
}

qsizetype longestText(const web_payloads::StationLook& look) {
    qsizetype longest = 0;
    for (const web_payloads::ChannelLook& channel : look.channels) {
        longest = std::max(
            {longest, channel.texts[0].size(), channel.texts[1].size(), channel.caption.size()});
    }
    return longest;
}

// Texts so long that P/config would pass `packetBytes` are cut, as little as will do.
void fitTexts(web_payloads::StationLook& station, qsizetype configTopicBytes, qsizetype packetBytes,
              std::vector<WebPageShortfall>& shortfalls) {
    const qsizetype limit = web_payloads::payloadBytesWithin(packetBytes, configTopicBytes);
    const qsizetype full = web_payloads::configPayload(station).size();
    if (full <= limit) {
        return;
    }
    // A binary search between two cuts: `fits` moves to lengths measured within the limit,
    // `passes` to lengths measured past it. `passes` starts at the longest text, where nothing is
    // cut and the size is the `full` already found too large. With a longest text of 100, 50 is
    // tried first, then 75 if that fits or 25 if not.
    qsizetype fits = 0;
    qsizetype passes = longestText(station);
    while (passes - fits > 1) {
        const qsizetype middle = fits + (passes - fits) / 2;
        if (web_payloads::configPayload(withTextsCut(station, middle)).size() <= limit) {
            fits = middle;
        } else {
            passes = middle;
        }
    }
    station = withTextsCut(station, fits);
    shortfalls.push_back(
        {QStringLiteral("texts and captions"),
         {},
         QStringLiteral("The web page shows the channels' texts cut to %1 characters: in full, "
                        "P/config would be a message of %2 bytes, where the page takes %3 bytes "
                        "for P/config and the pictures together")
             .arg(fits)
             .arg(publishPacketBytes(configTopicBytes, full))
             .arg(kPagePacketBytes)});
}

// The pictures share what P/config leaves of one page packet: the smaller ones go as they are,
// and what they leave is shared among the larger ones, each scaled down to its share.
void fitPictures(std::vector<Picture>& pictures, qsizetype left, qsizetype pictureTopicBytes,
                 std::vector<WebPageShortfall>& shortfalls) {
    // Indexes are sorted, not the pictures: the channels hold positions in `pictures`, which must
    // not move. Each picture must still have its `png` here; of two equal in size, the one named
    // first comes first.
    std::vector<std::size_t> order(pictures.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return pictures[a].png->png.size() < pictures[b].png->png.size();
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        Picture& picture = pictures[order[k]];
        // With 900 bytes left and packets of 100, 500 and 600, the first share is 300 and the 100
        // goes as it is. The next share is 800 / 2 = 400, so the 500 is scaled down; if it ends at
        // 380, the last one may take 420.
        const qsizetype share = left / qsizetype(order.size() - k);
        const qsizetype fullBytes = picture.png->png.size();
        if (publishPacketBytes(pictureTopicBytes, fullBytes) > share) {
            const qsizetype payload = web_payloads::payloadBytesWithin(share, pictureTopicBytes);
            picture.png = web_payloads::pngPicture(picture.image, payload);
            // The size is checked again because pngPicture gives up at a width or height of one
            // pixel and returns the picture even if it is still too large. A share too small for
            // the packet's own overhead gives a payload of 0.
            if (payload == 0 || !picture.png ||
                publishPacketBytes(pictureTopicBytes, picture.png->png.size()) > share) {
                // The entry stays in the vector without a `png`, which pictureIds reads as no
                // picture. Nothing is taken from `left`, so its share goes to the pictures after
                // it.
                picture.png.reset();
                shortfalls.push_back(
                    {picture.where, picture.path,
                     QStringLiteral("%1 is left out of the web page: even scaled down as far as "
                                    "it goes, it passes what P/config and the other pictures "
                                    "leave of the %2 bytes the page takes")
                         .arg(paths::withLocalPath(picture.path))
                         .arg(kPagePacketBytes)});
                continue;
            }
            // The closing false sets `missing`: a picture scaled down is still on the page, so
            // missingFromPageText passes over it.
            shortfalls.push_back(
                {picture.where, picture.path,
                 QStringLiteral("%1 is shown on the web page scaled down to %2 x %3 pixels (%4 "
                                "bytes as PNG, %5 in full), so that P/config and the pictures "
                                "together stay within the %6 bytes the page takes")
                     .arg(paths::withLocalPath(picture.path))
                     .arg(picture.png->size.width())
                     .arg(picture.png->size.height())
                     .arg(picture.png->png.size())
                     .arg(fullBytes)
                     .arg(kPagePacketBytes),
                 false});
        }
        left -= publishPacketBytes(pictureTopicBytes, picture.png->png.size());
    }
}

}  // namespace

WebPageLook webPageLook(const StationState& state, const QString& process, bool commands,
                        const QString& prefix) {
    WebPageLook look;
    web_payloads::StationLook station;
    station.process = process;
    station.commands = commands;
    // Each picture is read once, however many channels or files name it; -1 for none.
    std::vector<Picture> pictures;
    std::map<QString, int> pictureOfPath;
    // Gives the position in `pictures` for a station path. Failures are remembered as -1 too, so a
    // file that can't be found or read is tried once, not for each channel naming it.
    const auto pictureIndex = [&](const QString& where, const QString& stationPath) {
        const auto known = pictureOfPath.find(stationPath);
        if (known != pictureOfPath.end()) {
            return known->second;
        }
        int index = -1;
        if (const std::optional<paths::FoundFile> file = paths::findFile(stationPath)) {
            QImageReader reader(file->localPath);
            // The format is taken from the file's content, so a picture with the wrong extension
            // can still be read.
            reader.setDecideFormatFromContent(true);
            const QImage image = reader.read();
            // With the largest possible limit nothing is scaled here; a file that can't be read
            // gives a null image and so no picture.
            if (auto png = web_payloads::pngPicture(image, std::numeric_limits<qsizetype>::max())) {
                // Two paths whose images encode to the same PNG have the same id and share one
                // entry, so its bytes are counted once in the budget.
                const auto same =
                    std::find_if(pictures.begin(), pictures.end(),
                                 [&](const Picture& p) { return p.png->id == png->id; });
                // Taken before push_back, which may invalidate `same`. For a new picture it is the
                // old size of the vector, the position the entry is about to get.
                index = int(same - pictures.begin());
                if (same == pictures.end()) {
                    pictures.push_back({where, stationPath, image, std::move(png)});
                }
            }
        }
        pictureOfPath.emplace(stationPath, index);
        return index;
    };
    std::array<std::array<int, 2>, kChannelCount> channelPictures{};
    const auto pictureIds = [&](int channel) {
        std::array<QString, 2> ids;
        for (int state = 0; state < 2; ++state) {
            const int index = channelPictures[channel][state];
            if (index >= 0 && pictures[index].png) {
                ids[state] = pictures[index].png->id;
            }
        }
        return ids;
    };
    for (int i = 0; i < kChannelCount; ++i) {
        web_payloads::ChannelLook& channel = station.channels[i];
        channel.text = state.WinText[i] == 1;
        channel.texts = {state.TextWin0[i], state.TextWin1[i]};
        channel.picture = state.WinPic[i] == 1;
        // The array starts out as zeros, and 0 is a real position: without this a channel showing
        // no pictures would point at the first one.
        channelPictures[i] = {-1, -1};
        if (channel.picture) {
            const QString where = QStringLiteral("channel %1, ").arg(i);
            channelPictures[i] = {
                pictureIndex(where + configColumnHeader(ConfigColumn::PicWin0), state.PicWin0[i]),
                pictureIndex(where + configColumnHeader(ConfigColumn::PicWin1), state.PicWin1[i])};
            channel.pictures = pictureIds(i);
        }
        channel.control = controlOf(state.AutomaticControl[i]);
        channel.caption = state.ChannelCaption[i];
    }
    // Topics are counted in UTF-8 bytes, as they travel: a prefix with an é is one byte longer
    // than its characters.
    const qsizetype configTopicBytes = (prefix + QStringLiteral("/config")).toUtf8().size();
    const qsizetype pictureTopicBytes =
        (prefix + QStringLiteral("/picture/")).toUtf8().size() + web_payloads::kPictureIdLength;
    // Long texts leave the pictures what they take in full, up to half the packet.
    qsizetype picturesInFull = 0;
    for (const Picture& picture : pictures) {
        picturesInFull += publishPacketBytes(pictureTopicBytes, picture.png->png.size());
    }
    // If the page took 1000 bytes, pictures needing 300 would leave 700 for P/config, and pictures
    // needing 800 would still leave it 500.
    fitTexts(station, configTopicBytes,
             kPagePacketBytes - std::min(picturesInFull, kPagePacketBytes / 2), look.shortfalls);
    // Every id is as long as another, so P/config is at its largest with all of them.
    fitPictures(pictures,
                kPagePacketBytes - publishPacketBytes(configTopicBytes,
                                                      web_payloads::configPayload(station).size()),
                pictureTopicBytes, look.shortfalls);
    // Ids are filled in again: a picture scaled down has a new one, and one left out now has none.
    // P/config must be built after this, or it would name pictures that aren't in `look.pictures`.
    for (int i = 0; i < kChannelCount; ++i) {
        if (station.channels[i].picture) {
            station.channels[i].pictures = pictureIds(i);
        }
    }
    for (const Picture& picture : pictures) {
        if (picture.png) {
            look.pictures.emplace(picture.png->id, picture.png->png);
        }
    }
    look.config = web_payloads::configPayload(station);
    return look;
}

QString missingFromPageText(const std::vector<WebPageShortfall>& shortfalls) {
    QStringList missing;
    for (const WebPageShortfall& shortfall : shortfalls) {
        if (shortfall.missing) {
            missing << shortfall.message;
        }
    }
    return missing.join(QStringLiteral("; "));
}
