/*
 * Runs the periodic poll: read the input word, react to channels, supervise the output module,
 * publish the state. ReadInputWordPassingStatusCheck gates both Opros, which normally handles
 * changes only, and NahOpros, which makes every channel react. ScanChannels passes the channel to
 * ChannelReaction through state.ScanIndex.
 */
#include "ui/form1.h"

#include "fieldio/module_link.h"
#include "plantlink/plant_payloads.h"
#include "platform/paths.h"
#include "station/sound_player.h"
#include "ui/picture_loader.h"

#include <QLabel>
#include <QTimer>

void Form1::Timer2_Timer() {
    Opros();
    SuperviseOutputModule();
    // Published last, so that it includes what the poll and the supervision have just changed.
    PublishPlantState();
}

void Form1::Opros() {
    if (!ReadInputWordPassingStatusCheck()) {
        return;
    }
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

void Form1::NahOpros() {
    if (!ReadInputWordPassingStatusCheck()) {
        return;
    }
    ScanChannels(ScanMode::Every);
}

bool Form1::ReadInputWordPassingStatusCheck() {
    // A false result means either that no attempt was due or that the module did not answer; in
    // both cases the callers skip the scan.
    if (!InputModuleTryDue()) {
        return false;
    }
    lastInputTry_ = MonotonicNow();
    state.InputWord = DCON_X1.ReadInputWord();
    return ModuleAnswered(state.InputModule, state.ComPortIn, state.AddressIn);
}

void Form1::ScanChannels(ScanMode mode) {
    // The counter is a member because ChannelReaction takes its channel from it, so nothing called
    // in the loop may change it.
    for (state.ScanIndex = 0; state.ScanIndex < kChannelCount; ++state.ScanIndex) {
        const Integer i = state.ScanIndex;
        state.BitState[i] = (state.InputWord & state.BitMask[i]) != 0 ? 1 : 0;
        // With a previous word of 5 and a new word of 4, only bit 0 differs, so in ChangedOnly
        // mode only channel 0 reacts.
        if (mode == ScanMode::Every || state.BitState[i] != state.PrevBitState[i]) {
            ChannelReaction(state.BitState[i]);
        }
        state.PrevBitState[i] = state.BitState[i];
    }
    // Set after the loop, so a scan that is left by an exception does not count as done.
    state.PrevInputWord = state.InputWord;
    state.InputWordRead = true;
}

void Form1::ChannelReaction(Integer value) {
    const Integer i = state.ScanIndex;
    const bool on = value == 1;
    if (state.WinText[i] == 1) {
        const QString& text = on ? state.TextWin1[i] : state.TextWin0[i];
        Label2[i]->setText(text);
        AppendReportEntry(text, EventKind::Change, i, value);
    }
    if (state.WinPic[i] == 1) {
        const QString& picture = on ? state.PicWin1[i] : state.PicWin0[i];
        if (const std::optional<paths::FoundFile> file = paths::findFile(picture)) {
            Image1[i]->setPixmap(Pictures.LoadFoundPicture(picture, *file));
        } else {
            ShowFileNotFound(picture);
        }
    }
    const QString& sound = on ? state.Sound1[i] : state.Sound0[i];
    if (paths::fileExists(sound)) {
        MMControl1.FileName(sound);
        MMControl1.Wait(false);
        MMControl1.Command(QStringLiteral("sound"));
    } else {
        MMControl1.Beep();
        ShowFileNotFound(sound);
    }
    // An automatic channel copies its input to the output of the same number.
    if (state.AutomaticControl[i] == 1) {
        Fire(state.ScanIndex, value);
    }
}

void Form1::ShowFileNotFound(const QString& path) {
    Label3->setText(path + QStringLiteral("  The file is not found!"));
}
