/*
 * Computes the hash that ties each row to the one before it, and replays stored rows to find the
 * first that does not fit. The Verifier recomputes rowHash() for the rows given to feed(),
 * carrying the previous hash and the last seq of each stream from call to call. The first fault
 * sticks and ends the checking. finish() has to come after the last row, because the removal event
 * behind an anchored first row and the witnessed head can be judged only then.
 */
#include "history/history_chain.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace history_chain {

namespace {

// Each field with its length before it, so that no two different rows give the same bytes.
void addField(QCryptographicHash& hash, const QByteArray& bytes) {
    // The length goes in big-endian, the same bytes on any machine: a size of 300 gives 0, 0, 1,
    // 44.
    const quint32 size = quint32(bytes.size());
    const char length[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    hash.addData(QByteArrayView(length, 4));
    hash.addData(bytes);
}

// An absent number becomes an empty field of length 0, while zero becomes the digit "0", so an
// event without a channel and one on channel 0 hash differently.
void addNumber(QCryptographicHash& hash, std::optional<std::int64_t> number) {
    addField(hash, number ? QByteArray::number(static_cast<qlonglong>(*number)) : QByteArray());
}

QString seqRange(std::int64_t from, std::int64_t to) {
    return from == to ? QStringLiteral("seq %1").arg(from)
                      : QStringLiteral("seqs %1..%2").arg(from).arg(to);
}

}  // namespace

QByteArray originHash() {
    return QByteArray(kHashBytes, '\0');
}

// The order and text form of the fields are part of the stored format: with either changed, rows
// already written would no longer verify. The row's id is not covered.
QByteArray rowHash(const QByteArray& previous, const HistoryEvent& event) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previous);
    addField(hash, event.stream.toUtf8());
    addNumber(hash, event.seq);
    addNumber(hash, event.timeMs);
    addField(hash, event.kind.toUtf8());
    addNumber(hash, event.channel);
    addNumber(hash, event.state);
    addField(hash, event.text.toUtf8());
    addField(hash, event.by.toUtf8());
    addNumber(hash, event.count);
    addNumber(hash, event.dropped);
    addNumber(hash, event.newStream ? 1 : 0);
    addNumber(hash, event.lost);
    addField(hash, event.keptHash);
    return hash.result();
}

std::optional<Head> parseHead(const QString& text) {
    // At most 18 digits keep the seq within 64 bits, so toLongLong() cannot overflow, and 64 hex
    // digits decode to kHashBytes bytes.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,18}):([0-9a-fA-F]{64})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return Head{match.captured(1).toLongLong(), QByteArray::fromHex(match.captured(2).toLatin1())};
}

Verifier::Verifier(QSet<Key> present, std::optional<QByteArray> anchor, std::optional<Head> head)
    : present_(std::move(present)), anchor_(std::move(anchor)), head_(std::move(head)) {}

bool Verifier::fail(std::int64_t seq, const QString& stream, const QString& what) {
    // A later call leaves the first fault as it is; the constant false lets a check return this
    // call directly.
    if (fault_.isEmpty()) {
        fault_ = QStringLiteral("seq %1 (stream %2): %3").arg(seq).arg(stream, what);
        firstBadSeq_ = seq;
    }
    return false;
}

bool Verifier::checkFirst(const HistoryRow& row) {
    first_ = row;
    if (rowHash(originHash(), row.event) == row.hash) {
        return true;
    }
    // The anchor is tried only when the row does not start from the origin. A match here is
    // provisional: finish() still wants a removal event that names this row.
    if (anchor_ && rowHash(*anchor_, row.event) == row.hash) {
        firstAnchored_ = true;
        return true;
    }
    return fail(row.event.seq, row.event.stream,
                QStringLiteral("the oldest row does not follow the chain: it was changed, or "
                               "rows before it were removed without a removal event"));
}

bool Verifier::checkContinuity(const HistoryEvent& event) {
    // Seqs are compared within one stream, so a stream's first row has nothing to follow.
    const auto last = lastSeq_.constFind(event.stream);
    if (last == lastSeq_.cend() || event.newStream) {
        return true;
    }
    if (event.seq <= *last) {
        return fail(event.seq, event.stream,
                    QStringLiteral("out of order: it comes after seq %1").arg(*last));
    }
    // After seq 5, seq 9 leaves a gap of 3 (6, 7 and 8). Dropped 2 and lost 1 account for it;
    // dropped 2 alone does not.
    const std::int64_t gap = event.seq - *last - 1;
    // A start after a kill skips what was left of the numbers the killed run had reserved.
    if (gap == 0 || event.dropped + event.lost >= gap || event.kind == QLatin1String("loss") ||
        event.kind == QLatin1String("start")) {
        return true;
    }
    for (std::int64_t seq = *last + 1; seq < event.seq; ++seq) {
        if (present_.contains({event.stream, seq})) {
            return fail(event.seq, event.stream,
                        QStringLiteral("out of order: it comes before seq %1").arg(seq));
        }
    }
    // The first missing seq is the row to name.
    fault_ = QStringLiteral("seq %1 (stream %2): missing: %3 deleted between seq %4 and seq %5")
                 .arg(*last + 1)
                 .arg(event.stream, seqRange(*last + 1, event.seq - 1))
                 .arg(*last)
                 .arg(event.seq);
    firstBadSeq_ = *last + 1;
    return false;
}

bool Verifier::feed(const HistoryRow& row) {
    if (!fault_.isEmpty()) {
        return false;
    }
    ++rowsChecked_;
    const HistoryEvent& event = row.event;
    if (!first_) {
        if (!checkFirst(row)) {
            return false;
        }
    } else {
        // Continuity is checked before the hash: a deleted row breaks both, and this order reports
        // it as missing instead of blaming the row after it.
        if (!checkContinuity(event)) {
            return false;
        }
        if (rowHash(previousHash_, event) != row.hash) {
            return fail(event.seq, event.stream,
                        QStringLiteral("does not follow the chain: changed or inserted"));
        }
    }
    previousHash_ = row.hash;
    lastSeq_.insert(event.stream, event.seq);
    highestSeq_ = std::max(highestSeq_, event.seq);
    // A later removal overrides an earlier one, since the latest names the row that is now the
    // oldest.
    if (!event.keptHash.isEmpty()) {
        lastKeptHash_ = event.keptHash;
    }
    // A head carries no stream, so it is matched by seq alone.
    if (head_ && event.seq == head_->seq) {
        headHashSeen_ = row.hash;
        headStream_ = event.stream;
    }
    return true;
}

bool Verifier::finish() {
    if (!fault_.isEmpty()) {
        return false;
    }
    if (firstAnchored_ && lastKeptHash_ != first_->hash) {
        return fail(first_->event.seq, first_->event.stream,
                    QStringLiteral("rows before the oldest row were removed without a removal "
                                   "event naming it"));
    }
    if (!head_) {
        return true;
    }
    if (headHashSeen_ && *headHashSeen_ != head_->hash) {
        return fail(head_->seq, headStream_,
                    QStringLiteral("its hash is %1, the head witnessed %2: the chain was rewritten")
                        .arg(QString::fromLatin1(headHashSeen_->toHex()),
                             QString::fromLatin1(head_->hash.toHex())));
    }
    // An unseen head is a fault only past the highest seq fed, because a lower one may have gone
    // with the rows retention removed. Head 120 with a history ending at 100 gives 101 as the
    // first bad seq.
    if (!headHashSeen_ && head_->seq > highestSeq_) {
        fault_ = QStringLiteral("seq %1: the head witnessed it, the history ends at seq %2")
                     .arg(head_->seq)
                     .arg(highestSeq_);
        firstBadSeq_ = highestSeq_ + 1;
        return false;
    }
    return true;
}

}  // namespace history_chain
