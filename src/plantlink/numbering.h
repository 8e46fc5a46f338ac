#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What a station folder keeps of its event numbering apart from the queue, so that a queue cut
// short or deleted never makes `seq` step back and its loss is counted: the stream the numbers
// belong to, the highest number handed out, the last event stored, how far the broker had
// acknowledged and how many events waited, and the random part of the default client id. A small
// text file ending in a checksum line, replaced whole (a new file renamed over it) at every sync of
// the queue.
struct Numbering {
    QString stream;        // 16 hex digits, made when the folder first got its numbering
    QString clientSuffix;  // 8 hex digits
    // No seq at or below this is handed out again.
    std::int64_t highestSeq = 0;
    // The last event stored: what the queue should hold at its end.
    std::int64_t storedSeq = 0;
    std::int64_t acknowledgedUpTo = 0;
    // Events stored and not acknowledged: what a queue deleted with them in it lost.
    std::int64_t pending = 0;

    bool operator==(const Numbering&) const = default;
};

// A numbering with a new random stream and client suffix, no seq used yet.
Numbering freshNumbering();

// The numbering file that goes with the queue at `queuePath`: "P.mqtt-queue" -> "P.mqtt-numbering".
QString numberingPathFor(const QString& queuePath);

struct NumberingRead {
    std::optional<Numbering> numbering;  // nullopt: none there, or damaged
    bool damaged = false;
};
NumberingRead readNumbering(const QString& localPath);

// False, with errno set, when it could not be written; the old file then stays as it was.
bool writeNumbering(const QString& localPath, const Numbering& numbering);
