/*
 * Turns the typed options of the two history commands into text and an exit status, without
 * printing anything itself. Options are checked before the store is opened, so a mistyped one is
 * reported even where no history exists. query() settles the time range, then either summarizes
 * the channels or appends the matching rows to the output one by one. verify() reads the rows
 * twice, first to collect their keys and then to feed them to the chain's Verifier. Both build the
 * whole answer in memory.
 */
#include "history/history_commands.h"

#include "history/history_chain.h"
#include "history/history_format.h"
#include "history/history_store.h"

#include <QFileInfo>

#include <limits>

namespace history_commands {

namespace {

constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
// Passed as the row limit, it is too large to cut a listing short.
constexpr std::int64_t kEveryRow = std::numeric_limits<std::int64_t>::max();

// Exit status 1 with the message in err: the command was well formed but could not be carried out.
Output failed(const QString& text) {
    return {1, {}, "quorvanta: " + text.toUtf8() + '\n'};
}

// Exit status 2 marks a mistake in the options themselves, which sets it apart from the 1 of
// failed().
Output usageError(const QString& text) {
    return {2, {}, "quorvanta: " + text.toUtf8() + "\nTry 'quorvanta --help'.\n"};
}

// The store at `localPath` for reading, or what keeps it from being read.
std::unique_ptr<HistoryStore> openForReading(const QString& localPath, Output* output) {
    // Checked before opening, so that a path with nothing at it gets a plain message instead of
    // the store's own error. On a null return *output is filled in and the caller returns it as it
    // stands; otherwise it is left untouched.
    if (!QFileInfo(localPath).isFile()) {
        *output = failed(QStringLiteral("History %1: %2")
                             .arg(localPath, QFileInfo::exists(localPath)
                                                 ? QStringLiteral("not a regular file")
                                                 : QStringLiteral("no history there yet")));
        return nullptr;
    }
    HistoryStore::Failure failure;
    std::unique_ptr<HistoryStore> store =
        HistoryStore::open(localPath, HistoryStore::Access::Read, false, &failure);
    if (!store) {
        *output =
            failed(QStringLiteral("History %1 cannot be read: %2").arg(localPath, failure.text));
    }
    return store;
}

// Pads the columns so that the text lines up: channel 7 becomes " 7", and a missing channel or
// state is replaced by two spaces. Padding does not cut, so a kind longer than 8 characters pushes
// the rest of its line to the right.
QByteArray listingLine(const HistoryEvent& event, const QTimeZone& zone) {
    QByteArray line = history_format::localTime(event.timeMs, zone).toUtf8() + "  " +
                      QByteArray::number(qlonglong(event.seq)).rightJustified(8) + "  " +
                      event.kind.toUtf8().leftJustified(8) + "  ";
    line += event.channel ? QByteArray::number(*event.channel).rightJustified(2) : "  ";
    line += event.state ? " " + QByteArray::number(*event.state) : QByteArray("  ");
    return line + "  " + event.text.toUtf8() + '\n';
}

}  // namespace

// The end of the range is settled first because the default start is counted back from it: with
// neither option given, the range is the 86,400,000 ms up to nowMs.
Output query(const QString& localPath, const Query& query, const Zone& zone, std::int64_t nowMs) {
    const std::optional<std::int64_t> to =
        query.to ? history_format::parseTime(*query.to, zone.zone) : nowMs;
    // Empty only when --to was typed and did not parse, since nowMs is a value; that is why
    // *query.to can be read here. The same holds for --from below.
    if (!to) {
        return usageError(QStringLiteral("--to \"%1\" is not an ISO 8601 time").arg(*query.to));
    }
    const std::optional<std::int64_t> from =
        query.from ? history_format::parseTime(*query.from, zone.zone) : *to - kDayMs;
    if (!from) {
        return usageError(QStringLiteral("--from \"%1\" is not an ISO 8601 time").arg(*query.from));
    }
    // Equal times pass, giving a range of a single instant.
    if (*from > *to) {
        return usageError(QStringLiteral("--from is after --to"));
    }
    std::vector<int> channels;
    for (const QString& text : query.channels) {
        bool ok = false;
        const int channel = text.toInt(&ok);
        // toInt() clears ok for text that is not a whole number, so "x" and "16" are both refused
        // with the text as typed.
        if (!ok || channel < 0 || channel > 15) {
            return usageError(QStringLiteral("--channel \"%1\" is not a channel 0..15").arg(text));
        }
        channels.push_back(channel);
    }
    if (query.csv && query.json) {
        return usageError(QStringLiteral("--csv cannot be combined with --json"));
    }
    if (query.csv && query.summary) {
        return usageError(QStringLiteral("--csv cannot be combined with --summary"));
    }
    Output output;
    const std::unique_ptr<HistoryStore> store = openForReading(localPath, &output);
    if (!store) {
        return output;
    }
    // Taken at the start of the range: the summary builds on these states, and the JSON listing
    // gives them as "initial" ahead of its rows.
    const history_format::ChannelStates initial = store->statesBefore(*from);
    if (query.summary) {
        std::vector<history_format::ChannelSummary> summary =
            history_format::summarize(initial, store->changes(*from, *to), *from, *to);
        // changes() takes no channels, so the summary is narrowed afterwards. With no --channel
        // the list is empty and the filter is skipped; running it then would erase every row.
        if (!channels.empty()) {
            std::erase_if(summary, [&](const history_format::ChannelSummary& row) {
                return std::find(channels.begin(), channels.end(), row.channel) == channels.end();
            });
        }
        output.out =
            query.json
                ? history_format::summaryJson(summary, zone.name, *from, *to, zone.zone) + '\n'
                : history_format::summaryText(summary, zone.name, *from, *to, zone.zone);
        return output;
    }
    HistoryStore::Range range;
    range.fromMs = *from;
    range.toMs = *to;
    range.channels = channels;
    if (query.csv) {
        output.out = history_format::csvHeader();
    } else if (query.json) {
        output.out = "{\"zone\":\"" + zone.name.toUtf8() + "\",\"from\":\"" +
                     history_format::localTime(*from, zone.zone).toUtf8() + "\",\"to\":\"" +
                     history_format::localTime(*to, zone.zone).toUtf8() +
                     "\",\"initial\":" + history_format::statesJson(initial) + ",\"rows\":[";
    } else {
        output.out = "Events from " + history_format::localTime(*from, zone.zone).toUtf8() +
                     " to " + history_format::localTime(*to, zone.zone).toUtf8() + " (" +
                     zone.name.toUtf8() + ")\n";
    }
    bool first = true;
    store->forEachRow(range, 0, kEveryRow, [&](const HistoryRow& row) {
        if (query.csv) {
            output.out += history_format::csvLine(row.event, zone.zone);
        } else if (query.json) {
            // The comma goes before each row but the first, so none trails at the end; a range
            // without rows still closes as "rows":[].
            output.out += (first ? "" : ",") + history_format::eventJson(row.event);
        } else {
            output.out += listingLine(row.event, zone.zone);
        }
        first = false;
        return true;
    });
    if (query.json) {
        output.out += "]}\n";
    }
    return output;
}

Output verify(const QString& localPath, const std::optional<QString>& headText) {
    std::optional<history_chain::Head> head;
    // An omitted --head leaves `head` empty, and the verifier then skips the head check.
    if (headText) {
        head = history_chain::parseHead(*headText);
        if (!head) {
            return usageError(
                QStringLiteral("--head \"%1\" is not SEQ:HASH (the hash in 64 hex digits)")
                    .arg(*headText));
        }
    }
    Output output;
    const std::unique_ptr<HistoryStore> store = openForReading(localPath, &output);
    if (!store) {
        return output;
    }
    // A full pass of its own, because the verifier must know which seqs come later before it meets
    // a gap: only then can it tell a moved row from a deleted one.
    QSet<history_chain::Verifier::Key> present;
    HistoryStore::Range everything;
    store->forEachRow(everything, 0, kEveryRow, [&](const HistoryRow& row) {
        present.insert({row.event.stream, row.event.seq});
        return true;
    });
    history_chain::Verifier verifier(std::move(present), store->anchor(), head);
    std::optional<HistoryRow> last;
    store->forEachRow(everything, 0, kEveryRow, [&](const HistoryRow& row) {
        last = row;
        // feed() also refuses the rows after a fault, and `last` is used only when the chain is
        // whole, where it is the final row.
        return verifier.feed(row);
    });
    // Also false when feed() already found a fault, so this one test covers both. The verdict goes
    // to out, while a file that cannot be read shares exit status 1 but writes to err.
    if (!verifier.finish()) {
        output.exitCode = 1;
        output.out = "History " + localPath.toUtf8() + ": " + verifier.fault().toUtf8() + '\n';
        return output;
    }
    output.out = "History " + localPath.toUtf8() + ": whole, " +
                 QByteArray::number(qlonglong(verifier.rowsChecked())) + " rows";
    if (last) {
        // Written as SEQ:HASH, the form parseHead() accepts, so it can be kept and given back
        // later as --head.
        output.out += "; head " + QByteArray::number(qlonglong(last->event.seq)) + ':' +
                      last->hash.toHex() + " (stream " + last->event.stream.toUtf8() + ')';
    }
    output.out += '\n';
    return output;
}

}  // namespace history_commands
