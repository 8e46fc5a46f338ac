/*
 * Decodes the Workbook stream of a BIFF8 file into cells that are handed to a sink one at a time.
 * The globals substream is read first, since it gives the sheet offsets and the shared strings
 * that the cells refer to; then each chosen worksheet is walked from its BOF to its EOF.
 * RecordStream cuts the bytes into records, RecordData reads the fields of one record, and
 * SheetBuilder holds each cell back until its text is complete. One ReadBudget is charged along
 * the whole path, and malformed input ends the decoding with a BiffDecodeError that carries a
 * stream offset.
 */
#include "config/biff_decoder.h"

#include "config/read_budget.h"
#include "config/workbook_bounds.h"

#include <array>
#include <bit>
#include <charconv>
#include <optional>

#include <QSet>
#include <QVarLengthArray>

namespace biff {
namespace {

namespace record {
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kMulBlank = 0x00BE;
// Record types of the BOF of BIFF2, BIFF3 and BIFF4 files.
constexpr std::array<std::uint16_t, 3> kOlderBofs{0x0009, 0x0209, 0x0409};
}  // namespace record

constexpr std::uint16_t kBiff8Version = 0x0600;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;
constexpr std::uint16_t kWorksheetSubstream = 0x0010;
// Entries of another sheet type still claim their name and count against the budget, but they are
// neither listed nor read.
constexpr std::uint8_t kWorksheetSheetType = 0;

// A BIFF8 row number is 16 bits wide, so no sheet can pass Excel 97's row limit.
static_assert(workbook_bounds::kMaxRows == 1 << 16);

// Pads to four digits, so 0x809 is shown as 0x0809, the way record types are written above.
QString hex(unsigned value) {
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

// The data of one record and of the CONTINUE records that follow it, read as one sequence of
// bytes. A string whose characters cross into a CONTINUE record starts there with a new flags
// byte; readCharacters() handles that, every other read just carries on in the next part.
class RecordData {
  public:
    struct Part {
        QByteArrayView bytes;
        qsizetype streamOffset;
    };

    // The parts are views into the stream, not copies, so the stream's bytes must outlive every
    // RecordData.
    QVarLengthArray<Part, 2> parts;

    qsizetype size() const {
        qsizetype total = 0;
        for (const Part& part : parts) {
            total += part.bytes.size();
        }
        return total;
    }
    // Moves past finished and empty parts first, so a record whose last CONTINUE is empty still
    // counts as ended.
    bool atEnd() {
        skipFinishedParts();
        return partIndex_ >= static_cast<std::size_t>(parts.size());
    }

    // The move to the next part happens before a read, not after it. When the byte returned is the
    // last of its part, the position stays at that part's end, and readCharacters() relies on this
    // to notice that a new flags byte comes next.
    std::uint8_t u8() {
        skipFinishedParts();
        if (partIndex_ >= static_cast<std::size_t>(parts.size())) {
            throw BiffDecodeError(QStringLiteral("record is shorter than its contents"), offset());
        }
        return static_cast<std::uint8_t>(parts[partIndex_].bytes[position_++]);
    }
    // Low byte first. The low half is read in a statement of its own because C++ does not fix the
    // order in which the operands of | are evaluated; u32() and u64() are split for the same
    // reason. The bytes may lie in different parts.
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | (static_cast<std::uint64_t>(u32()) << 32);
    }
    double f64() { return std::bit_cast<double>(u64()); }
    // Takes what each part has left until `count` is used up. Unlike readCharacters(), it expects
    // no flags byte at the start of a part.
    void skip(std::uint64_t count) {
        while (count > 0) {
            skipFinishedParts();
            if (partIndex_ >= static_cast<std::size_t>(parts.size())) {
                throw BiffDecodeError(QStringLiteral("record is shorter than its contents"),
                                      offset());
            }
            const auto available =
                static_cast<std::uint64_t>(parts[partIndex_].bytes.size() - position_);
            const std::uint64_t taken = std::min(available, count);
            position_ += static_cast<qsizetype>(taken);
            count -= taken;
        }
    }

    // `count` characters, one or two bytes each as `highByte` says; a continuation part starts
    // with its own flags byte.
    QString readCharacters(std::uint32_t count, bool highByte) {
        QString text;
        text.reserve(count);
        while (count > 0) {
            if (position_ == parts.at(partIndex_).bytes.size()) {
                if (partIndex_ + 1 >= static_cast<std::size_t>(parts.size())) {
                    throw BiffDecodeError(QStringLiteral("string is longer than its record"),
                                          offset());
                }
                ++partIndex_;
                position_ = 0;
                // The width may change at every boundary, so the new flags byte replaces the
                // caller's `highByte`. The part is looked up again below because u8() may have
                // stepped over an empty one.
                highByte = (u8() & 0x01) != 0;
            }
            const QByteArrayView bytes = parts[partIndex_].bytes;
            const qsizetype width = highByte ? 2 : 1;
            // Rounds down to whole characters: 5 bytes left in a wide run give 2 characters and
            // leave one byte over, which the check after the copy finds.
            const auto available = static_cast<std::uint32_t>((bytes.size() - position_) / width);
            const std::uint32_t taken = std::min(available, count);
            const QByteArrayView run = bytes.sliced(position_, taken * width);
            if (highByte) {
                for (qsizetype i = 0; i < run.size(); i += 2) {
                    text +=
                        QChar(static_cast<char16_t>(static_cast<std::uint8_t>(run[i]) |
                                                    static_cast<std::uint8_t>(run[i + 1]) << 8));
                }
            } else {
                text += QLatin1StringView(run.data(), run.size());
            }
            position_ += run.size();
            count -= taken;
            // Characters are still due but the part has bytes left, which happens only when a wide
            // character is cut in half. Without this check the loop would take 0 characters for
            // ever.
            if (count > 0 && position_ != bytes.size()) {
                throw BiffDecodeError(QStringLiteral("string breaks inside a character"), offset());
            }
        }
        return text;
    }

    // The place in the whole stream, for error messages. Once every part is used up it is the end
    // of the last one.
    qsizetype offset() const {
        if (partIndex_ < static_cast<std::size_t>(parts.size())) {
            return parts[partIndex_].streamOffset + position_;
        }
        return parts.empty() ? 0 : parts.back().streamOffset + parts.back().bytes.size();
    }

  private:
    // Loops because several parts in a row may be empty. It stops at the first part with unread
    // bytes, or past the last part.
    void skipFinishedParts() {
        while (partIndex_ < static_cast<std::size_t>(parts.size()) &&
               position_ == parts[partIndex_].bytes.size()) {
            ++partIndex_;
            position_ = 0;
        }
    }

    std::size_t partIndex_ = 0;
    qsizetype position_ = 0;
};

// The width of the character count in front of a string: one byte for sheet names, two for cell
// texts and shared strings.
enum class LengthField { Byte, Word };

// A string with its character count, flags byte and, where `richExtended`, the rich-text runs
// and phonetic block that are skipped.
// The caller counts the text against the budget, as a sheet name, a shared string or a cell's.
QString readString(RecordData& data, LengthField length, bool richExtended) {
    const std::uint32_t count = length == LengthField::Byte ? data.u8() : data.u16();
    const std::uint8_t flags = data.u8();
    std::uint32_t runCount = 0;
    std::uint32_t extensionSize = 0;
    if (richExtended && (flags & 0x08) != 0) {
        runCount = data.u16();
    }
    if (richExtended && (flags & 0x04) != 0) {
        extensionSize = data.u32();
    }
    QString text = data.readCharacters(count, (flags & 0x01) != 0);
    data.skip(std::uint64_t{4} * runCount + extensionSize);
    return text;
}

struct Record {
    std::uint16_t type = 0;
    qsizetype offset = 0;
    RecordData data;
};

class RecordStream {
  public:
    // Every record walked is counted against `budget`, as one part of its bytes.
    RecordStream(QByteArrayView stream, qsizetype offset, ReadBudget& budget)
        : stream_(stream), position_(offset), budget_(budget) {
        budget_.takePart();
    }

    // The next record with its CONTINUE records; nullopt at the end of the stream.
    std::optional<Record> next() {
        if (position_ >= stream_.size()) {
            return std::nullopt;
        }
        Record result;
        result.offset = position_;
        result.type = header(position_).type;
        result.data.parts.push_back(take());
        while (position_ < stream_.size() && header(position_).type == record::kContinue) {
            result.data.parts.push_back(take());
        }
        return result;
    }

  private:
    struct Header {
        std::uint16_t type;
        std::uint16_t length;
    };

    // Reads the type and the length, low byte first: the bytes 09 08 10 00 give type 0x0809 and
    // length 16. It also checks that the contents fit in the stream, which is what lets take()
    // slice without a check of its own.
    Header header(qsizetype at) const {
        if (stream_.size() - at < 4) {
            throw BiffDecodeError(QStringLiteral("stream ends inside a record header"), at);
        }
        const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(stream_[at + i]); };
        const Header result{static_cast<std::uint16_t>(byte(0) | (byte(1) << 8)),
                            static_cast<std::uint16_t>(byte(2) | (byte(3) << 8))};
        if (stream_.size() - at - 4 < result.length) {
            throw BiffDecodeError(
                QStringLiteral("record %1 is longer than the stream").arg(hex(result.type)), at);
        }
        return result;
    }

    RecordData::Part take() {
        const Header current = header(position_);
        // Charged before the part is handed out, header included: a record of 16 bytes costs 20,
        // the same amount the position moves by.
        budget_.takeBytes(4 + current.length);
        const RecordData::Part part{stream_.sliced(position_ + 4, current.length), position_ + 4};
        position_ += 4 + current.length;
        return part;
    }

    QByteArrayView stream_;
    qsizetype position_;
    ReadBudget& budget_;
};

// The BOF record at `offset`; checks that it opens a BIFF8 substream of `substream` type.
void expectBof(RecordStream& records, qsizetype offset, std::uint16_t substream,
               const QString& what) {
    std::optional<Record> bof = records.next();
    if (!bof) {
        throw BiffDecodeError(QStringLiteral("%1 is missing").arg(what), offset);
    }
    // These are tested before the general BOF check, so that an old file is reported as a foreign
    // format rather than as one without a BOF record.
    for (const std::uint16_t older : record::kOlderBofs) {
        if (bof->type == older) {
            throw BiffDecodeError(QStringLiteral("an older workbook format (BIFF2 to BIFF4)"),
                                  offset, DecodeProblem::Foreign);
        }
    }
    if (bof->type != record::kBof) {
        throw BiffDecodeError(QStringLiteral("%1 does not start with a BOF record").arg(what),
                              offset);
    }
    const std::uint16_t version = bof->data.u16();
    const std::uint16_t type = bof->data.u16();
    // Comes before the substream check, since an older version that shares this record type should
    // be named as such, whatever its substream.
    if (version != kBiff8Version) {
        throw BiffDecodeError(
            QStringLiteral("an older workbook format (BIFF version %1)").arg(hex(version)), offset,
            DecodeProblem::Foreign);
    }
    if (type != substream) {
        throw BiffDecodeError(QStringLiteral("%1 is of substream type %2, not %3")
                                  .arg(what, hex(type), hex(substream)),
                              offset);
    }
}

struct SheetEntry {
    QString name;
    std::uint32_t offset;
};

struct Globals {
    std::uint16_t codePage = 0;
    std::vector<SheetEntry> worksheets;
    std::vector<QString> sharedStrings;
};

std::vector<QString> readSharedStrings(Record& sst, ReadBudget& budget) {
    sst.data.u32();  // total number of references, not needed
    const std::uint32_t uniqueCount = sst.data.u32();
    std::vector<QString> strings;
    // The stated count is only an upper limit and nothing is reserved from it, so a huge count
    // costs no memory by itself. A table that ends early gives fewer strings, and a cell that
    // refers past them fails in readCellRecord().
    while (strings.size() < uniqueCount && !sst.data.atEnd()) {
        strings.push_back(readString(sst.data, LengthField::Word, true));
        budget.takeText(strings.back().size());
    }
    return strings;
}

// The worksheets named `onlySheet`, or all of them, each name once from its first BOUNDSHEET.
Globals readGlobals(QByteArrayView stream, const std::optional<QString>& onlySheet,
                    ReadBudget& budget, CellSink& sink) {
    RecordStream records(stream, 0, budget);
    expectBof(records, 0, kGlobalsSubstream, QStringLiteral("the workbook globals"));
    Globals globals;
    QString previousName;
    QSet<QString> names;
    QSet<QString> foldedNames;
    while (std::optional<Record> current = records.next()) {
        switch (current->type) {
            case record::kEof:
                return globals;
            case record::kFilePass:
                // The contents of the records after this one are encrypted, so reading stops here
                // instead of decoding them as plain data.
                throw BiffDecodeError(QStringLiteral("the workbook is password-protected"),
                                      current->offset, DecodeProblem::Foreign);
            case record::kCodePage:
                // Only passed on to the caller; the strings here are stored as Latin-1 or UTF-16
                // and need no code page.
                globals.codePage = current->data.u16();
                break;
            case record::kBoundSheet: {
                const std::uint32_t offset = current->data.u32();
                current->data.u8();  // visibility: hidden sheets are read all the same
                const std::uint8_t sheetType = current->data.u8();
                QString name = readString(current->data, LengthField::Byte, false);
                budget.takeText(name.size());
                // A name repeated as it is written is met without folding it again.
                if (name == previousName || names.contains(name)) {
                    break;
                }
                names.insert(name);
                previousName = name;
                // Names are compared without regard to case: after "Data", a later "DATA" is
                // dropped and its offset is not used. The exact spellings are kept in a set of
                // their own so that this folding is done once for each spelling.
                const QString folded = name.toCaseFolded();
                if (foldedNames.contains(folded)) {
                    break;
                }
                foldedNames.insert(folded);
                budget.takeSheet();
                if (sheetType != kWorksheetSheetType) {
                    break;
                }
                // Called for every distinct worksheet, also for those that `onlySheet` leaves out,
                // so the sink learns which sheets exist. It must stay ahead of the line that moves
                // `name` away.
                sink.listSheet(name);
                if (!onlySheet || folded == onlySheet->toCaseFolded()) {
                    globals.worksheets.push_back({std::move(name), offset});
                }
                break;
            }
            case record::kSst:
                globals.sharedStrings = readSharedStrings(*current, budget);
                break;
            default:
                break;
        }
    }
    throw BiffDecodeError(QStringLiteral("the workbook globals end without an EOF record"),
                          stream.size());
}

// Unpacks a number squeezed into 32 bits. Bit 1 chooses between a signed 30-bit integer and the
// top 30 bits of a double; bit 0 asks for a division by 100. So 4939 has both bits set, gives 4939
// >> 2 = 1234 and then 12.34, while 0x3FF00000 has neither and gives 1.0.
double rkValue(std::uint32_t rk) {
    double value;
    if ((rk & 0x02) != 0) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    }
    return (rk & 0x01) != 0 ? value / 100 : value;
}

// Hands the cells of one sheet to the sink. A cell is held back until the next one comes or the
// sheet ends, since a formula's cached string comes in the STRING record after it.
class SheetBuilder {
  public:
    SheetBuilder(CellSink& sink, ReadBudget& budget) : sink_(sink), budget_(budget) {}

    // `offset` is where the cell's record starts.
    void startRecord(qsizetype offset) { recordOffset_ = offset; }

    // Hands over the previous cell and holds the new one. The reference returned is to the single
    // held cell, so it is good only until the next call of add(). The column is checked first; the
    // message counts from 1, so index 300 is reported as column 301.
    Cell& add(std::uint16_t row, std::uint16_t column, CellKind kind, QString text) {
        if (column >= workbook_bounds::kMaxColumns) {
            throw BiffDecodeError(QStringLiteral("a cell in column %1, past the last column %2")
                                      .arg(column + 1)
                                      .arg(workbook_bounds::kMaxColumns),
                                  recordOffset_, DecodeProblem::TooLarge);
        }
        flush();
        budget_.takeCell();
        held_ = Cell{row, column, kind, std::move(text), false};
        holding_ = true;
        return held_;
    }
    Cell& addNumber(std::uint16_t row, std::uint16_t column, double value) {
        return add(row, column, CellKind::Number, numberText(value));
    }
    // A formula whose cached string is in the STRING record that follows it.
    void awaitString() { awaitingString_ = true; }
    // Fills the held cell only if a formula asked for it; any other STRING record is ignored. The
    // flag is cleared afterwards, so a second STRING record cannot replace the text.
    void takeString(QString text) {
        if (awaitingString_ && holding_) {
            held_.text = std::move(text);
        }
        awaitingString_ = false;
    }
    // The text is charged here and not in add(), because a formula's string may arrive in between.
    // Calling it with nothing held does no harm, as at the end of an empty sheet.
    void flush() {
        if (holding_) {
            budget_.takeText(held_.text.size());
            sink_.addCell(std::move(held_));
            holding_ = false;
        }
        awaitingString_ = false;
    }

  private:
    CellSink& sink_;
    ReadBudget& budget_;
    qsizetype recordOffset_ = 0;
    Cell held_;
    bool holding_ = false;
    bool awaitingString_ = false;
};

void readFormula(Record& formula, std::uint16_t row, std::uint16_t column, SheetBuilder& sheet) {
    std::array<std::uint8_t, 8> result{};
    for (std::uint8_t& byte : result) {
        byte = formula.data.u8();
    }
    Cell* cell = nullptr;
    // Two 0xFF bytes at the top mark a result that is not a number; as a double they would be a
    // NaN, so no ordinary number is mistaken for one. Byte 0 then tells the kind and byte 2 holds
    // the value: kind 2 with value 0x07 becomes "#DIV/0!".
    if (result[6] == 0xFF && result[7] == 0xFF) {
        switch (result[0]) {
            case 0:
                cell = &sheet.add(row, column, CellKind::Text, {});
                // Must follow add(), whose flush clears the waiting flag.
                sheet.awaitString();
                break;
            case 1:
                cell = &sheet.add(row, column, CellKind::Boolean,
                                  result[2] != 0 ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            case 2:
                cell = &sheet.add(row, column, CellKind::Error, errorText(result[2]));
                break;
            case 3:
                cell = &sheet.add(row, column, CellKind::Empty, {});
                break;
            default:
                throw BiffDecodeError(
                    QStringLiteral("formula result of unknown type %1").arg(result[0]),
                    formula.offset);
        }
    } else {
        std::uint64_t bits = 0;
        // Byte 7 is the most significant, so the loop runs downwards: six zero bytes followed by
        // F0 3F give 0x3FF0000000000000, which is 1.0.
        for (int i = 7; i >= 0; --i) {
            bits = (bits << 8) | result[static_cast<std::size_t>(i)];
        }
        cell = &sheet.addNumber(row, column, std::bit_cast<double>(bits));
    }
    // Still reaches the cell before the sink does, because add() only holds it.
    cell->formula = true;
}

// The number of repeated fields of a MULRK or MULBLANK record, checked against its column range.
std::uint16_t repeatCount(Record& multiple, std::uint16_t firstColumn, qsizetype fieldSize) {
    const qsizetype size = multiple.data.size();
    const qsizetype count = (size - 6) / fieldSize;
    if (size < 6 + fieldSize || (size - 6) % fieldSize != 0) {
        throw BiffDecodeError(QStringLiteral("record %1 has a bad length").arg(hex(multiple.type)),
                              multiple.offset);
    }
    if (firstColumn + count > workbook_bounds::kMaxColumns) {
        throw BiffDecodeError(QStringLiteral("record %1 runs past the last column %2")
                                  .arg(hex(multiple.type))
                                  .arg(workbook_bounds::kMaxColumns),
                              multiple.offset, DecodeProblem::TooLarge);
    }
    return static_cast<std::uint16_t>(count);
}

// The last column is stored after the repeated fields, so this may be called only once they have
// all been read. With first column 2 and 3 fields it must be 4.
void checkLastColumn(Record& multiple, std::uint16_t firstColumn, std::uint16_t count) {
    if (multiple.data.u16() != firstColumn + count - 1) {
        throw BiffDecodeError(
            QStringLiteral("record %1 names a last column that does not match its length")
                .arg(hex(multiple.type)),
            multiple.offset);
    }
}

// Every type handled here starts with row and column, which are read once for all. Call it only
// for types that isCellRecord() accepts: another record could be too short for these two fields
// and would fail as damaged.
void readCellRecord(Record& current, const Globals& globals, SheetBuilder& sheet) {
    RecordData& data = current.data;
    sheet.startRecord(current.offset);
    const std::uint16_t row = data.u16();
    const std::uint16_t column = data.u16();
    switch (current.type) {
        case record::kLabelSst: {
            data.u16();  // format index
            const std::uint32_t index = data.u32();
            if (index >= globals.sharedStrings.size()) {
                throw BiffDecodeError(QStringLiteral("shared string %1 does not exist").arg(index),
                                      current.offset);
            }
            sheet.add(row, column, CellKind::Text, globals.sharedStrings[index]);
            break;
        }
        case record::kLabel:
            data.u16();
            sheet.add(row, column, CellKind::Text, readString(data, LengthField::Word, false));
            break;
        case record::kRk:
            data.u16();
            sheet.addNumber(row, column, rkValue(data.u32()));
            break;
        case record::kNumber:
            data.u16();
            sheet.addNumber(row, column, data.f64());
            break;
        case record::kMulRk: {
            const std::uint16_t count = repeatCount(current, column, 6);
            for (std::uint16_t i = 0; i < count; ++i) {
                data.u16();
                sheet.addNumber(row, static_cast<std::uint16_t>(column + i), rkValue(data.u32()));
            }
            checkLastColumn(current, column, count);
            break;
        }
        case record::kBlank:
            sheet.add(row, column, CellKind::Empty, {});
            break;
        case record::kMulBlank: {
            const std::uint16_t count = repeatCount(current, column, 2);
            for (std::uint16_t i = 0; i < count; ++i) {
                data.u16();
                sheet.add(row, static_cast<std::uint16_t>(column + i), CellKind::Empty, {});
            }
            checkLastColumn(current, column, count);
            break;
        }
        case record::kBoolErr: {
            data.u16();
            const std::uint8_t value = data.u8();
            // The value comes first and the flag that says how to read it second: 7 with flag 1 is
            // the error "#DIV/0!", 7 with flag 0 is a true Boolean.
            if (data.u8() != 0) {
                sheet.add(row, column, CellKind::Error, errorText(value));
            } else {
                sheet.add(row, column, CellKind::Boolean,
                          value != 0 ? QStringLiteral("1") : QStringLiteral("0"));
            }
            break;
        }
        case record::kFormula:
            data.u16();
            readFormula(current, row, column, sheet);
            break;
        default:
            break;
    }
}

// Keep this list in step with the switch in readCellRecord(). A type missing here never gets
// there, and one added only here is dropped without a message.
bool isCellRecord(std::uint16_t type) {
    switch (type) {
        case record::kLabelSst:
        case record::kLabel:
        case record::kRk:
        case record::kNumber:
        case record::kMulRk:
        case record::kBlank:
        case record::kMulBlank:
        case record::kBoolErr:
        case record::kFormula:
            return true;
        default:
            return false;
    }
}

void readWorksheet(QByteArrayView stream, const SheetEntry& entry, const Globals& globals,
                   ReadBudget& budget, CellSink& sink) {
    const QString what = QStringLiteral("sheet \"%1\"").arg(entry.name);
    if (entry.offset >= static_cast<std::uint64_t>(stream.size())) {
        throw BiffDecodeError(QStringLiteral("%1 starts beyond the end of the stream").arg(what),
                              entry.offset);
    }
    RecordStream records(stream, entry.offset, budget);
    expectBof(records, entry.offset, kWorksheetSubstream, what);
    // The sink hears of the sheet only after its BOF has been accepted, and before its first cell.
    sink.startSheet(entry.name);
    SheetBuilder builder(sink, budget);
    // Embedded charts bring substreams of their own, each from BOF to EOF.
    int nestedSubstreams = 0;
    while (std::optional<Record> current = records.next()) {
        if (current->type == record::kBof) {
            ++nestedSubstreams;
        } else if (current->type == record::kEof) {
            if (nestedSubstreams == 0) {
                // The last cell is still held at this point and would be lost without the flush.
                builder.flush();
                return;
            }
            // While a nested substream is open its cells and strings are passed over, so a chart's
            // cached data does not end up among the sheet's cells.
            --nestedSubstreams;
        } else if (nestedSubstreams == 0) {
            if (isCellRecord(current->type)) {
                readCellRecord(*current, globals, builder);
            } else if (current->type == record::kString) {
                builder.takeString(readString(current->data, LengthField::Word, false));
            }
        }
    }
    throw BiffDecodeError(QStringLiteral("%1 ends without an EOF record").arg(what), stream.size());
}

}  // namespace

namespace {

QString problemPrefix(DecodeProblem problem) {
    switch (problem) {
        case DecodeProblem::Damaged:
            return QStringLiteral("damaged: ");
        case DecodeProblem::TooLarge:
            return QStringLiteral("too large: ");
        case DecodeProblem::Foreign:
            break;
    }
    return {};
}

}  // namespace

// The base class is built before the members, so the text is made from the parameters and not from
// offset_ or problem_. A damaged file reads like "damaged: record is shorter than its contents (at
// byte 512 of the Workbook stream)"; a foreign one has no prefix.
BiffDecodeError::BiffDecodeError(const QString& what, qsizetype offset, DecodeProblem problem)
    : std::runtime_error(QStringLiteral("%1%2 (at byte %3 of the Workbook stream)")
                             .arg(problemPrefix(problem), what)
                             .arg(offset)
                             .toStdString()),
      offset_(offset),
      problem_(problem) {}

// Sheets reach the sink in the order of their entries in the globals. An error can come after
// earlier sheets have been delivered, so a sink may be left with part of the workbook.
std::uint16_t decodeWorkbook(QByteArrayView stream, const std::optional<QString>& onlySheet,
                             ReadBudget& budget, CellSink& sink) {
    const Globals globals = readGlobals(stream, onlySheet, budget, sink);
    for (const SheetEntry& entry : globals.worksheets) {
        readWorksheet(stream, entry, globals, budget, sink);
    }
    return globals.codePage;
}

Workbook decodeWorkbook(QByteArrayView stream, const std::optional<QString>& onlySheet) {
    ReadBudget budget;
    WorkbookCollector collector;
    collector.workbook.codePage = decodeWorkbook(stream, onlySheet, budget, collector);
    // The explicit move is needed: a member of a local object is not moved by a plain return.
    return std::move(collector.workbook);
}

// Gives the shortest digits that read back as the same double, never with an exponent: 0.1 becomes
// "0.1" and 1e-7 becomes "0.0000001".
QString numberText(double value) {
    if (value == 0) {
        return QStringLiteral("0");  // also for -0
    }
    // The longest fixed form of a double is the smallest subnormal, 5e-324: 327 characters.
    std::array<char, 400> buffer{};
    const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                       value, std::chars_format::fixed);
    return QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
}

// An unknown code gets a general text instead of an exception, so one odd cell does not stop the
// read.
QString errorText(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        case 0x2A:
            return QStringLiteral("#N/A");
        default:
            return QStringLiteral("#ERROR!");
    }
}

}  // namespace biff
