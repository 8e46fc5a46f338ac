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
    Long InputWord = 0;
    Long PrevInputWord = 0;
    PerChannel<Integer> BitState{};
    PerChannel<Integer> PrevBitState{};
    PerChannel<Long> BitMask{};
    Integer MaskIndex = 0;

    // Supervision of the bus, beyond the poll data above.
    bool InputWordRead = false;       // a good input word has come since start-up
    std::uint16_t WantedOutputs = 0;  // the sixteen outputs every Fire has asked for
    ModuleHealth InputModule;
    ModuleHealth OutputModule;
};

// Calls visit(name, pointer to member) for every member of StationState before the supervision of
// the bus, in their order: the one list of the members for whatever walks them all (the workbook
// check's JSON, the tests).
template <typename Visitor>
constexpr void forEachStationMember(Visitor&& visit) {
    visit("ComPortIn", &StationState::ComPortIn);
    visit("ComPortOut", &StationState::ComPortOut);
    visit("AddressIn", &StationState::AddressIn);
    visit("AddressOut", &StationState::AddressOut);
    visit("ChecksumIn", &StationState::ChecksumIn);
    visit("ChecksumOut", &StationState::ChecksumOut);
    visit("BaudrateIn", &StationState::BaudrateIn);
    visit("BaudrateOut", &StationState::BaudrateOut);
    visit("IconFrame", &StationState::IconFrame);
    visit("ReportPath", &StationState::ReportPath);
    visit("ManualState", &StationState::ManualState);
    visit("WinText", &StationState::WinText);
    visit("TextWin0", &StationState::TextWin0);
    visit("TextWin1", &StationState::TextWin1);
    visit("WinPic", &StationState::WinPic);
    visit("PicWin0", &StationState::PicWin0);
    visit("PicWin1", &StationState::PicWin1);
    visit("Sound0", &StationState::Sound0);
    visit("Sound1", &StationState::Sound1);
    visit("AutomaticControl", &StationState::AutomaticControl);
    visit("ChannelCaption", &StationState::ChannelCaption);
    visit("InputWord", &StationState::InputWord);
    visit("PrevInputWord", &StationState::PrevInputWord);
    visit("BitState", &StationState::BitState);
    visit("PrevBitState", &StationState::PrevBitState);
    visit("BitMask", &StationState::BitMask);
    visit("MaskIndex", &StationState::MaskIndex);
}
