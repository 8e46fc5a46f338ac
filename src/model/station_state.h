#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Integer, Long, Boolean and String are the station's type words.
using Integer = std::int16_t;
using Long = std::int32_t;

inline constexpr int kChannelCount = 16;

template <typename T>
using PerChannel = std::array<T, kChannelCount>;

// What the station last found of one module on the bus.
struct ModuleHealth {
    bool Failing = false;
    QString Failure;  // the text of the failure that began the outage, while Failing
};

// The whole run-time state of the station, in the order the window object holds it. Made all
// zeros and empty texts; start-up fills it once, the poll cycle, manual control and the icon
// animation update their own members.
struct StationState {
    Integer ComPortIn = 0;
    Integer ComPortOut = 0;
    Integer AddressIn = 0;
    Integer AddressOut = 0;
    bool ChecksumIn = false;
    bool ChecksumOut = false;
    Integer BaudrateIn = 0;
    Integer BaudrateOut = 0;
    Integer IconFrame = 0;
    QString ReportPath;
    PerChannel<Integer> ManualState{};
    PerChannel<Integer> WinText{};
    PerChannel<QString> TextWin0{};
    PerChannel<QString> TextWin1{};
    PerChannel<Integer> WinPic{};
    PerChannel<QString> PicWin0{};
    PerChannel<QString> PicWin1{};
    PerChannel<QString> Sound0{};
    PerChannel<QString> Sound1{};
    PerChannel<Integer> AutomaticControl{};
    PerChannel<QString> ChannelCaption{};
    Integer LastManualChannel = 0;
    Long InputWord = 0;
    Long PrevInputWord = 0;
    PerChannel<Integer> BitState{};
    PerChannel<Integer> PrevBitState{};
    Integer ScanIndex = 0;
    PerChannel<Long> BitMask{};
    Integer MaskIndex = 0;

    // Supervision of the bus, beyond the poll data above.
    bool InputWordRead = false;       // a good input word has come since start-up
    std::uint16_t WantedOutputs = 0;  // the sixteen outputs every Fire has asked for
    ModuleHealth InputModule;
    ModuleHealth OutputModule;
};
