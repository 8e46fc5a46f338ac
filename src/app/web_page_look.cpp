/*
 * Gathers a configured station's channels into the web page's config payload and the PNG pictures
 * it refers to. The channel loop fills a `StationLook`, turning picture paths into ids through
 * `pictureId`, which also stores the PNG bytes. The payload is made last, from the filled look.
 */
#include "app/web_page_look.h"

#include "plantlink/web_payloads.h"
#include "platform/paths.h"

#include <QImageReader>

namespace {

web_payloads::Control controlOf(Integer automatic) {
    // Cells other than 1 and 0 give no control at all, -1 for instance.
    switch (automatic) {
        case 1:
            return web_payloads::Control::Automatic;
        case 0:
            return web_payloads::Control::Manual;
        default:
            return web_payloads::Control::None;
    }
}

}  // namespace

WebPageLook webPageLook(const StationState& state, const QString& process, bool commands) {
    WebPageLook look;
    web_payloads::StationLook station;
    station.process = process;
    station.commands = commands;
    // A picture used by several channels is read and sent once.
    std::map<QString, QString> idOfPath;
    const auto pictureId = [&](const QString& stationPath) {
        const auto known = idOfPath.find(stationPath);
        if (known != idOfPath.end()) {
            return known->second;
        }
        // Stays null when the file is missing or holds no picture; that is remembered too, so a
        // bad path is not tried twice.
        QString id;
        if (const std::optional<paths::FoundFile> file = paths::findFile(stationPath)) {
            QImageReader reader(file->localPath);
            reader.setDecideFormatFromContent(true);
            if (const auto picture = web_payloads::pngPicture(reader.read())) {
                id = picture->id;
                // Keyed by id, so two paths that yield the same id share one entry.
                look.pictures.emplace(picture->id, picture->png);
            }
        }
        idOfPath.emplace(stationPath, id);
        return id;
    };
    for (int i = 0; i < kChannelCount; ++i) {
        web_payloads::ChannelLook& channel = station.channels[i];
        channel.text = state.WinText[i] == 1;
        channel.texts = {state.TextWin0[i], state.TextWin1[i]};
        channel.picture = state.WinPic[i] == 1;
        if (channel.picture) {
            channel.pictures = {pictureId(state.PicWin0[i]), pictureId(state.PicWin1[i])};
        }
        channel.control = controlOf(state.AutomaticControl[i]);
        channel.caption = state.ChannelCaption[i];
    }
    look.config = web_payloads::configPayload(station);
    return look;
}
