#pragma once

#include "platform/paths.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>

// Everything the station takes from outside its workbook. Read once at program start and handed
// to the parts that need it; nothing reads the environment later.
struct StationSettings {
    // A longer reply timeout would hold the window on every read of a failing module.
    static constexpr std::chrono::milliseconds kDefaultLinkTimeout{200};
    static constexpr std::chrono::milliseconds kShortestLinkTimeout{1};
    static constexpr std::chrono::milliseconds kLongestLinkTimeout{2000};

    // The folder of each drive letter (upper case).
    paths::DriveRoots driveRoots;
    // The line of each ComPort that has one set: a device path or tcp://HOST:PORT.
    std::map<int, QString> lines;
    std::chrono::milliseconds linkTimeout = kDefaultLinkTimeout;
    // A command line for the Report button; empty: the desktop's text editor.
    QString editor;
    // The iconv name of the report's encoding; empty: UTF-8.
    QString reportEncoding;
    // $VISUAL and $EDITOR, those set, for a desktop without a text editor.
    QStringList terminalEditors;
    // The local socket of the test hook; empty: none.
    QString testControlSocket;
    // The demo's own broker (mqtt://HOST:PORT); empty: the plant link as the MQTT sheet says.
    QString plantLinkBroker;
    // QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY is set: a window has somewhere to open.
    bool displayNamed = false;
    // A sound server may answer this user: PULSE_SERVER names one, or its socket is where the
    // client library looks. Without one the audio backend is never started.
    bool soundServer = false;
};

// The settings `environment` gives: QUORVANTA_DRIVE_X (drive C defaults to the home folder),
// QUORVANTA_COMn (empty counts as unset), QUORVANTA_DCON_TIMEOUT_MS (outside 1..2000 ms: a warning
// and 200 ms), QUORVANTA_EDITOR, VISUAL, EDITOR, QUORVANTA_REPORT_ENCODING and
// QUORVANTA_TEST_CONTROL; whether QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY is set (empty counts
// as unset); whether a sound server's socket is at PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR/pulse or
// the system-wide /run/pulse, or PULSE_SERVER names one.
StationSettings readStationSettings(const QProcessEnvironment& environment);
