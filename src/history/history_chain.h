#pragma once

#include "history/history_event.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// The history's chain: each row's SHA-256 covers the hash of the row before it and every field
// of its own, so a row changed, deleted, inserted or moved breaks the chain where it was.
namespace history_chain {

constexpr int kHashBytes = 32;

// The hash "before" the first row the history ever held.
QByteArray originHash();
QByteArray rowHash(const QByteArray& previous, const HistoryEvent& event);

// What --head names: the seq of a row and its hash as 64 hex digits, "SEQ:HASH".
struct Head {
    std::int64_t seq = 0;
    QByteArray hash;
};
std::optional<Head> parseHead(const QString& text);

// Checks rows fed in chain order. `present` holds every (stream, seq) of the file, so that a
// row missing here is told apart from one that comes later (reordered). `anchor` is the hash
// before the oldest row when retention removed the rows before it; `head` a (seq, hash) witnessed
// outside the file.
class Verifier {
  public:
    using Key = std::pair<QString, std::int64_t>;
    Verifier(QSet<Key> present, std::optional<QByteArray> anchor, std::optional<Head> head);

    // False once a fault is found; later rows are not looked at.
    bool feed(const HistoryRow& row);
    // After the last row: the oldest row's removal and the head.
    bool finish();

    bool whole() const { return fault_.isEmpty(); }
    // "seq 5 (stream …): …", empty while whole.
    const QString& fault() const { return fault_; }
    std::optional<std::int64_t> firstBadSeq() const { return firstBadSeq_; }
    std::int64_t rowsChecked() const { return rowsChecked_; }

  private:
    bool fail(std::int64_t seq, const QString& stream, const QString& what);
    bool checkFirst(const HistoryRow& row);
    bool checkContinuity(const HistoryEvent& event);

    QSet<Key> present_;
    std::optional<QByteArray> anchor_;
    std::optional<Head> head_;
    std::optional<HistoryRow> first_;
    bool firstAnchored_ = false;
    QByteArray previousHash_;
    QHash<QString, std::int64_t> lastSeq_;
    QByteArray lastKeptHash_;
    std::optional<QByteArray> headHashSeen_;
    QString headStream_;
    std::int64_t highestSeq_ = 0;
    QString fault_;
    std::optional<std::int64_t> firstBadSeq_;
    std::int64_t rowsChecked_ = 0;
};

}  // namespace history_chain
