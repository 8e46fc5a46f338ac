/*
 * Polls the input module and turns its word into reactions of the channels. A timer tick reads the
 * word, scans the channels for changes, then sees to the alarms and the output module and tells
 * the settled state last, so that it includes what the tick did. NahOpros is the full variant, in
 * which unchanged channels react too.
 */
#include "station/station.h"

#include "fieldio/module_link.h"
#include "platform/paths.h"
#include "station/sound_player.h"

void Station::Timer2_Timer() {
    Opros();
    TickAlarms();
    SuperviseOutputModule();
    TellStateSettled();
}

void Station::Opros() {
    if (!ReadInputWordPassingStatusCheck()) {
        return;
    }
    // InputWordRead is set at the end of the first scan. A plain comparison would not do here: a
    // channel whose first bit equals the initial PrevBitState would show nothing.
    if (!state.InputWordRead) {
        // The initial full poll got no word: this is the first one, and every channel shows it.
        ScanChannels(ScanMode::Every);
        return;
    }
    if (state.InputWord == state.PrevInputWord) {
        return;
    }
    ScanChannels(ScanMode::ChangedOnly);
}

void Station::NahOpros() {
    if (!ReadInputWordPassingStatusCheck()) {
        return;
    }
    ScanChannels(ScanMode::Every);
}

// False means either that a try is not yet due or that the module failed; the callers skip the
// scan in both cases. ModuleAnswered judges the last link operation, so no other may come between
// the read and that call.
bool Station::ReadInputWordPassingStatusCheck() {
    if (!InputModuleTryDue()) {
        return false;
    }
    lastInputTry_ = MonotonicNow();
    state.InputWord = DCON_X1.ReadInputWord();
    return ModuleAnswered(state.InputModule, state.ComPortIn, state.AddressIn);
}

void Station::ScanChannels(ScanMode mode) {
    for (Integer i = 0; i < kChannelCount; ++i) {
        state.BitState[i] = (state.InputWord & state.BitMask[i]) != 0 ? 1 : 0;
        // From word 5 (101) to 6 (110), channel 0 reacts with 0 and channel 1 with 1, while
        // channel 2 stays quiet.
        if (mode == ScanMode::Every || state.BitState[i] != state.PrevBitState[i]) {
            ChannelReaction(i, state.BitState[i]);
        }
        state.PrevBitState[i] = state.BitState[i];
    }
    state.PrevInputWord = state.InputWord;
    state.InputWordRead = true;
}

void Station::ChannelReaction(Integer channel, Integer value) {
    const bool on = value == 1;
    if (state.WinText[channel] == 1) {
        const QString& text = on ? state.TextWin1[channel] : state.TextWin0[channel];
        announce(station_event::ChannelText{channel, value, text});
        AppendReportEntry(text, EventKind::Change, channel, value);
    }
    if (state.WinPic[channel] == 1) {
        const QString& picture = on ? state.PicWin1[channel] : state.PicWin0[channel];
        if (const std::optional<paths::FoundFile> file = paths::findFile(picture)) {
            announce(station_event::ChannelPicture{channel, value, picture, *file});
        } else {
            ShowFileNotFound(picture);
        }
    }
    PlayChannelSound(on ? state.Sound1[channel] : state.Sound0[channel]);
    // Under automatic control the output follows the input of the same number.
    if (state.AutomaticControl[channel] == 1) {
        Fire(channel, value);
    }
    AlarmInput(channel, value);
}

void Station::PlayChannelSound(const QString& sound) {
    if (paths::fileExists(sound)) {
        // The name has to be set before the command, which plays the file named last.
        MMControl1.FileName(sound);
        MMControl1.Wait(false);
        MMControl1.Command(QStringLiteral("sound"));
    } else {
        MMControl1.Beep();
        ShowFileNotFound(sound);
    }
}

void Station::ShowFileNotFound(const QString& path) {
    SetStatusLine(paths::withLocalPath(path) + QStringLiteral("  The file is not found!"));
}
