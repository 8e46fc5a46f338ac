#pragma once

#include <QByteArray>

// What Qt's GStreamer media backend can do on this machine, asked before a file is handed to it:
// a player it cannot build crashes, and a file it cannot open blocks the player for a second.
namespace media_backend {

// How much of a file's beginning `takes` needs to recognise its kind.
constexpr qsizetype kHeadBytes = 64 * 1024;

// Whether every element a player is built from and plays through is installed.
bool canMakePlayer();

// Whether the backend recognises the kind of the file that begins with `head` and has an element
// that opens it. Call only after canMakePlayer() passed.
bool takes(const QByteArray& head);

}  // namespace media_backend
