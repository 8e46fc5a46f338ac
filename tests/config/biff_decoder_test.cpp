/*
 * Builds small BIFF workbook streams in memory and checks what biff::decodeWorkbook makes of them.
 * Number helpers feed record(), records make up sheets, and workbookStream() joins the sheets
 * behind a globals part that holds their offsets. Tests of good streams compare the decoded cells
 * by position, while tests of bad or oversized streams compare the start or the whole of the error
 * text. Since the bytes are laid out by hand, lengths and offsets must agree with the data unless
 * a case breaks them deliberately.
 */
#include "config/biff_decoder.h"
#include "config/read_budget.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <bit>
#include <functional>
#include <map>
#include <utility>

namespace {

QByteArray u8(unsigned value) {
    return QByteArray(1, static_cast<char>(value));
}
// Low byte first, so 0x0809 becomes 09 08. Bits above the sixteenth are dropped without notice.
QByteArray u16(unsigned value) {
    return u8(value & 0xFF) + u8((value >> 8) & 0xFF);
}
QByteArray u32(std::uint32_t value) {
    return u16(value & 0xFFFF) + u16(value >> 16);
}
// Works on the bit pattern rather than on memory, so the low half comes first whatever the host's
// byte order is. 0.5 gives six zero bytes, then E0 3F.
QByteArray f64(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32));
}
// The length counts the data without the four header bytes. It has 16 bits, so data over 65535
// bytes would get a length that does not match.
QByteArray record(unsigned type, const QByteArray& data) {
    return u16(type) + u16(static_cast<unsigned>(data.size())) + data;
}
// Comes to 20 bytes: 4 of header and 16 of data. The damage cases depend on this, as cutting to 3
// bytes splits the header and cutting to 10 splits the data.
QByteArray bof(unsigned substream, unsigned version = 0x0600) {
    return record(0x0809, u16(version) + u16(substream) + QByteArray(12, '\0'));
}
// Has no data and so takes exactly 4 bytes, which is what the case of a sheet without EOF chops
// off.
QByteArray eof() {
    return record(0x000A, {});
}
// Row and column count from 0, and the row comes first.
QByteArray cellHeader(unsigned row, unsigned column) {
    return u16(row) + u16(column) + u16(15);
}
// Characters stored one byte each (all below 256) or two.
QByteArray characters(const QString& text, bool highByte) {
    // With one byte a character, anything above the low byte is lost, so Cyrillic text needs
    // `highByte`.
    QByteArray bytes;
    for (const QChar c : text) {
        bytes += highByte ? u16(c.unicode()) : u8(c.unicode());
    }
    return bytes;
}
// The length is in characters, not bytes: "Ёлка" is written as length 4, flags 1 and then 8 bytes.
QByteArray unicodeString(const QString& text, bool highByte) {
    return u16(static_cast<unsigned>(text.size())) + u8(highByte ? 1 : 0) +
           characters(text, highByte);
}

// The name is written with a one-byte length and one byte a character, so it must stay within 255
// characters that are all below 256. A `sheetType` of 2 makes a chart sheet.
struct Sheet {
    QString name;
    QByteArray records;  // between the sheet's BOF and EOF
    unsigned sheetType = 0;
};

// A Workbook stream: globals with CODEPAGE, one BOUNDSHEET per sheet and `sharedStrings` (SST and
// CONTINUE records, ready made), then the sheets.
QByteArray workbookStream(const std::vector<Sheet>& sheets, const QByteArray& sharedStrings = {},
                          const QByteArray& globalsExtra = {}) {
    // Called twice, first with zero offsets to learn the size and then with the real ones. This
    // works because each offset takes four bytes whatever its value, so the size cannot change
    // between the calls.
    const auto globals = [&](const std::vector<std::uint32_t>& offsets) {
        QByteArray bytes = bof(0x0005) + record(0x0042, u16(1200)) + globalsExtra;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            bytes += record(0x0085, u32(offsets[i]) + u8(0) + u8(sheets[i].sheetType) +
                                        u8(static_cast<unsigned>(sheets[i].name.size())) + u8(0) +
                                        characters(sheets[i].name, false));
        }
        return bytes + sharedStrings + eof();
    };
    std::vector<std::uint32_t> offsets(sheets.size(), 0);
    auto position = static_cast<std::uint32_t>(globals(offsets).size());
    QByteArray body;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Offsets count from the start of the whole stream. With one sheet "I-O" and nothing
        // extra, the globals take 20 + 6 + 15 + 4 = 45 bytes, so the sheet starts at 45.
        offsets[i] = position + static_cast<std::uint32_t>(body.size());
        body += bof(sheets[i].sheetType == 2 ? 0x0020 : 0x0010) + sheets[i].records + eof();
    }
    return globals(offsets) + body;
}

// (row, column) -> (kind, text, formula) of every cell of a sheet.
using CellMap = std::map<std::pair<int, int>, std::tuple<biff::CellKind, QString, bool>>;
// Keyed by position, so the order of the decoded cells is not compared. Should two cells share a
// position, the later one replaces the earlier.
CellMap cellsOf(const biff::Worksheet& sheet) {
    CellMap cells;
    for (const biff::Cell& cell : sheet.cells) {
        cells[{cell.row, cell.column}] = {cell.kind, cell.text, cell.formula};
    }
    return cells;
}

using biff::CellKind;

TEST(BiffDecoderTest, EveryCellRecord) {
    // The eight bytes of `result` are the stored value, either a double or the form made by
    // `special`. The length 3 covers the expression bytes that follow it.
    const auto formula = [](unsigned row, unsigned column, const QByteArray& result) {
        return record(0x0006, cellHeader(row, column) + result + u16(0) + u32(0) + u16(3) +
                                  u8(0x1E) + u16(1));
    };
    // Eight bytes in place of a double, marked by the closing 0xFFFF. Type 0 says the text follows
    // in a STRING record, 1 is a boolean, 2 an error and 3 an empty text; `value` carries the
    // boolean or the error code.
    const auto special = [](unsigned type, unsigned value) {
        return u8(type) + u8(0) + u8(value) + u8(0) + u8(0) + u8(0) + u16(0xFFFF);
    };
    // In the packed numbers bit 0x02 marks an integer and 0x01 a division by 100, so (1234 << 2) |
    // 3 reads as 12.34. With neither bit set, the value is the upper half of a double, as for 0.5.
    // The 0x00BD and 0x00BE records hold a run: row, first column, the entries, last column, so
    // two entries from column 3 must end with 4. In 0x0205 the second byte tells an error from a
    // boolean.
    const QByteArray cells =
        record(0x0204, cellHeader(0, 0) + unicodeString(QStringLiteral("Ёлка"), true)) +
        record(0x00FD, cellHeader(0, 1) + u32(1)) +
        record(0x027E, cellHeader(1, 0) + u32((static_cast<std::uint32_t>(-3) << 2) | 0x02)) +
        record(0x027E, cellHeader(1, 1) + u32((1234u << 2) | 0x03)) +
        record(0x027E, cellHeader(1, 2) + u32(static_cast<std::uint32_t>(
                                              std::bit_cast<std::uint64_t>(0.5) >> 32))) +
        record(0x00BD, u16(2) + u16(3) + u16(15) + u32((7u << 2) | 0x02) + u16(15) +
                           u32((9600u << 2) | 0x02) + u16(4)) +
        record(0x0203, cellHeader(3, 0) + f64(0.1)) +
        record(0x0205, cellHeader(3, 1) + u8(1) + u8(0)) +
        record(0x0205, cellHeader(3, 2) + u8(0x07) + u8(1)) + record(0x0201, cellHeader(4, 0)) +
        record(0x00BE, u16(4) + u16(1) + u16(15) + u16(15) + u16(2)) + formula(5, 0, f64(9600)) +
        formula(5, 1, special(0, 0)) +
        record(0x04BC, QByteArray(10, '\0')) +  // a shared formula between FORMULA and STRING
        record(0x0207, unicodeString(QStringLiteral("Pump 1"), false)) +
        formula(5, 2, special(1, 1)) + formula(5, 3, special(2, 0x2A)) +
        formula(5, 4, special(3, 0)) +
        // An embedded chart: its own substream, whose records are not cells of the sheet.
        bof(0x0020) + record(0x0203, cellHeader(9, 9) + f64(1)) + eof() +
        record(0x0203, cellHeader(6, 0) + f64(-1e-7));
    // The cell at (0, 1) asks for index 1, so it must get the two-byte string that lies behind the
    // one-byte one.
    const QByteArray sst = record(0x00FC, u32(2) + u32(2) + unicodeString("Win text", false) +
                                              unicodeString(QStringLiteral("Насос"), true));
    // The chart sheet comes first and has a number of its own at (0, 0), so taking it for the
    // worksheet would show up in the cells.
    const biff::Workbook workbook = biff::decodeWorkbook(workbookStream(
        {{"Chart1", record(0x0203, cellHeader(0, 0) + f64(5)), 2}, {"I-O", cells}}, sst));

    EXPECT_EQ(workbook.codePage, 1200);
    ASSERT_EQ(workbook.worksheets.size(), 1u);  // the chart sheet is left out
    EXPECT_EQ(workbook.worksheets[0].name, QStringLiteral("I-O"));
    // Numbers are expected as plain decimal text without an exponent, hence "-0.0000001" for
    // -1e-7. The map is compared whole, so a stray cell such as the chart's (9, 9) fails the test
    // as well.
    const CellMap expected{
        {{0, 0}, {CellKind::Text, QStringLiteral("Ёлка"), false}},
        {{0, 1}, {CellKind::Text, QStringLiteral("Насос"), false}},
        {{1, 0}, {CellKind::Number, "-3", false}},
        {{1, 1}, {CellKind::Number, "12.34", false}},
        {{1, 2}, {CellKind::Number, "0.5", false}},
        {{2, 3}, {CellKind::Number, "7", false}},
        {{2, 4}, {CellKind::Number, "9600", false}},
        {{3, 0}, {CellKind::Number, "0.1", false}},
        {{3, 1}, {CellKind::Boolean, "1", false}},
        {{3, 2}, {CellKind::Error, "#DIV/0!", false}},
        {{4, 0}, {CellKind::Empty, "", false}},
        {{4, 1}, {CellKind::Empty, "", false}},
        {{4, 2}, {CellKind::Empty, "", false}},
        {{5, 0}, {CellKind::Number, "9600", true}},
        {{5, 1}, {CellKind::Text, "Pump 1", true}},
        {{5, 2}, {CellKind::Boolean, "1", true}},
        {{5, 3}, {CellKind::Error, "#N/A", true}},
        {{5, 4}, {CellKind::Empty, "", true}},
        {{6, 0}, {CellKind::Number, "-0.0000001", false}},
    };
    EXPECT_EQ(cellsOf(workbook.worksheets[0]), expected);
}

// Shared strings run on in CONTINUE records; a string whose characters cross into one starts
// there with a new flags byte, which may switch between one and two bytes a character. Rich-text
// runs and phonetic data may cross too, and a string may start right at a record's start.
TEST(BiffDecoderTest, SharedStringsAcrossContinueRecords) {
    const QString first = QStringLiteral("Pump station");
    const QString second = QStringLiteral("Задвижка valve");
    // The first string has 12 characters: 5 at one byte, then 7 at two. The second has 14: 8
    // Cyrillic ones at two bytes, then 6 at one. Its flags 0x0D are 1 for two-byte characters, 4
    // for phonetic data and 8 for rich-text runs. The single run takes four bytes and is split two
    // and two; unlike characters, it goes on in the next record without a new flags byte.
    const QByteArray sst =
        record(0x00FC, u32(4) + u32(4) + u16(12) + u8(0) + characters(first.left(5), false)) +
        record(0x003C, u8(1) + characters(first.mid(5), true) +
                           // two bytes a character, with one rich-text run and 3 phonetic bytes
                           u16(14) + u8(0x0D) + u16(1) + u32(3) +
                           characters(second.left(8), true)) +
        record(0x003C, u8(0) + characters(second.mid(8), false) + QByteArray(2, 'r')) +
        record(0x003C, QByteArray(2, 'r') + QByteArray(3, 'p') + unicodeString("Fan", false)) +
        record(0x003C, unicodeString(QString(), false));
    QByteArray cells;
    // One cell for each string, with the string's index as its row. Misjudging the length of one
    // string would shift those after it, so the later rows check the earlier skips too.
    for (unsigned i = 0; i < 4; ++i) {
        cells += record(0x00FD, cellHeader(i, 0) + u32(i));
    }
    const biff::Workbook workbook = biff::decodeWorkbook(workbookStream({{"I-O", cells}}, sst));
    ASSERT_EQ(workbook.worksheets.size(), 1u);
    const CellMap expected{
        {{0, 0}, {CellKind::Text, first, false}},
        {{1, 0}, {CellKind::Text, second, false}},
        {{2, 0}, {CellKind::Text, "Fan", false}},
        {{3, 0}, {CellKind::Text, "", false}},
    };
    EXPECT_EQ(cellsOf(workbook.worksheets[0]), expected);
}

TEST(BiffDecoderTest, DamagedOrForeignStreamsAreRejected) {
    // A valid cell, so that the substream type is the one thing wrong in the case that uses it.
    const QByteArray goodCell = record(0x0203, cellHeader(0, 0) + f64(1));
    // Each stream breaks one rule, and `message` is the start of the expected text. For example,
    // one MULRK entry at column 0 must name 0 as its last column, but the case says 5. In the
    // broken character case, two characters need 4 bytes and the record ends after 3. Swapping the
    // BOF for another of equal length keeps the sheet offset right.
    const struct {
        const char* what;
        QByteArray stream;
        const char* message;
    } cases[] = {
        {"empty", {}, "damaged: the workbook globals is missing"},
        {"header cut", bof(0x0005).left(3), "damaged: stream ends inside a record header"},
        {"record cut", bof(0x0005).left(10), "damaged: record 0x0809 is longer than the stream"},
        {"older BIFF", bof(0x0005, 0x0500) + eof(),
         "an older workbook format (BIFF version 0x0500)"},
        {"BIFF4", record(0x0409, u16(0) + u16(0x10)), "an older workbook format (BIFF2 to BIFF4)"},
        {"no BOF", eof(), "damaged: the workbook globals does not start with a BOF record"},
        {"password", workbookStream({}, {}, record(0x002F, QByteArray(6, '\0'))),
         "the workbook is password-protected"},
        {"globals without EOF", bof(0x0005),
         "damaged: the workbook globals end without an EOF record"},
        {"sheet without EOF", workbookStream({{"I-O", {}}}).chopped(4),
         R"(damaged: sheet "I-O" ends without an EOF record)"},
        {"sheet beyond the stream",
         bof(0x0005) + record(0x0085, u32(5000) + u16(0) + u8(1) + u8(0) + "A") + eof(),
         R"(damaged: sheet "A" starts beyond the end of the stream)"},
        {"unknown shared string",
         workbookStream({{"I-O", record(0x00FD, cellHeader(0, 0) + u32(0))}}),
         "damaged: shared string 0 does not exist"},
        {"short cell", workbookStream({{"I-O", record(0x0203, cellHeader(0, 0) + u32(0))}}),
         "damaged: record is shorter than its contents"},
        {"MULRK length",
         workbookStream({{"I-O", record(0x00BD, u16(0) + u16(0) + u16(15) + u32(2) + u8(0))}}),
         "damaged: record 0x00bd has a bad length"},
        {"MULRK last column",
         workbookStream({{"I-O", record(0x00BD, u16(0) + u16(0) + u16(15) + u32(2) + u16(5))}}),
         "damaged: record 0x00bd names a last column that does not match its length"},
        {"MULBLANK past the last column",
         workbookStream(
             {{"I-O", record(0x00BE, u16(0) + u16(0xFFFF) + u16(15) + u16(15) + u16(0))}}),
         "too large: record 0x00be runs past the last column 256"},
        {"string longer than its record",
         workbookStream({{"I-O", record(0x0204, cellHeader(0, 0) + u16(5) + u8(0) + "abc")}}),
         "damaged: string is longer than its record"},
        {"string breaks inside a character",
         workbookStream({{"I-O", record(0x0204, cellHeader(0, 0) + u16(2) + u8(1) + "abc") +
                                     record(0x003C, u8(1) + "d")}}),
         "damaged: string breaks inside a character"},
        {"sheet substream of the wrong type",
         workbookStream({{"I-O", goodCell, 0}}).replace(bof(0x0010), bof(0x0040)),
         R"(damaged: sheet "I-O" is of substream type 0x0040, not 0x0010)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            biff::decodeWorkbook(c.stream);
            ADD_FAILURE() << "decoded";
        } catch (const biff::BiffDecodeError& error) {
            // Compares the beginning alone, so any detail that follows it may change freely.
            EXPECT_TRUE(
                QString::fromStdString(error.what()).startsWith(QString::fromUtf8(c.message)))
                << error.what();
        }
    }
}

// Every prefix of a good stream decodes or is rejected; none reads outside the bytes.
TEST(BiffDecoderTest, EveryTruncationIsHandled) {
    // One shared string, one plain number and a run of two packed numbers make four cells, so the
    // cuts fall inside several kinds of record.
    const QByteArray sst = record(0x00FC, u32(1) + u32(1) + unicodeString("Caption", false));
    const QByteArray stream = workbookStream(
        {{"I-O",
          record(0x00FD, cellHeader(0, 0) + u32(0)) + record(0x0203, cellHeader(1, 0) + f64(2)) +
              record(0x00BD, u16(2) + u16(0) + u16(15) + u32(6) + u16(15) + u32(10) + u16(1))}},
        sst);
    // Shows first that the full stream is good; otherwise the rejections below would prove
    // nothing.
    EXPECT_EQ(biff::decodeWorkbook(stream).worksheets.at(0).cells.size(), 4u);
    // The loop stops short of the full length. Each shorter prefix must throw, because the last
    // four bytes are the EOF of the only sheet.
    for (qsizetype length = 0; length < stream.size(); ++length) {
        EXPECT_THROW(biff::decodeWorkbook(stream.left(length)), biff::BiffDecodeError) << length;
    }
}

// A sheet named by several BOUNDSHEET records, in any case, is decoded once, from the first.
TEST(BiffDecoderTest, RepeatedSheetRecordsDecodeTheFirstSheetOnce) {
    // The values 1 and 2 tell the first sheet from the repeats, which have the same cell position.
    const QByteArray first = record(0x0203, cellHeader(0, 0) + f64(1));
    const QByteArray later = record(0x0203, cellHeader(0, 0) + f64(2));
    const QByteArray stream =
        workbookStream({{"I-O", first}, {"i-o", later}, {"Notes", later}, {"I-O", later}});
    const biff::Workbook all = biff::decodeWorkbook(stream);
    ASSERT_EQ(all.worksheets.size(), 2u);
    EXPECT_EQ(all.worksheets[0].name, QStringLiteral("I-O"));
    EXPECT_EQ(cellsOf(all.worksheets[0]), (CellMap{{{0, 0}, {CellKind::Number, "1", false}}}));
    EXPECT_EQ(all.worksheets[1].name, QStringLiteral("Notes"));
    // The name asked for matches in any case too: "I-o" finds the first "I-O" and leaves out
    // "Notes".
    const biff::Workbook one = biff::decodeWorkbook(stream, QStringLiteral("I-o"));
    ASSERT_EQ(one.worksheets.size(), 1u);
    EXPECT_EQ(cellsOf(one.worksheets[0]), cellsOf(all.worksheets[0]));
}

TEST(BiffDecoderTest, CellsPastTheSheetAreTooLarge) {
    const struct {
        const char* what;
        // A function rather than ready bytes, so each stream is built when its case runs.
        std::function<QByteArray()> stream;
        const char* message;
    } cases[] = {
        {"a cell past the last column",
         [] {
             // Columns count from 0 in the record and from 1 in the message, so index 256 is
             // reported as column 257.
             return workbookStream({{"I-O", record(0x0203, cellHeader(0, 256) + f64(1))}});
         },
         "too large: a cell in column 257, past the last column 256"},
        {"a run past the last column",
         [] {
             // Fourteen zero bytes are seven blanks, for columns 250 to 256. The last column
             // agrees with the length, which leaves the column limit as the sole reason to refuse
             // it.
             return workbookStream(
                 {{"I-O", record(0x00BE, u16(0) + u16(250) + QByteArray(14, '\0') + u16(256))}});
         },
         "too large: record 0x00be runs past the last column 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            biff::decodeWorkbook(c.stream());
            ADD_FAILURE() << "decoded";
        } catch (const biff::BiffDecodeError& error) {
            EXPECT_EQ(error.problem(), biff::DecodeProblem::TooLarge);
            EXPECT_TRUE(
                QString::fromStdString(error.what()).startsWith(QString::fromUtf8(c.message)))
                << error.what();
        }
    }
}

// The read's budget holds for every sheet together and for every use of a shared string.
TEST(BiffDecoderTest, ReadsPastTheBudgetAreTooLarge) {
    // Each row is a single record with 256 blanks of two bytes, columns 0 to 255. That gives 25600
    // cells for 100 rows: one sheet fits the budget of 50000, but two make 51200.
    const auto blankRows = [](unsigned rows) {
        QByteArray records;
        for (unsigned row = 0; row < rows; ++row) {
            records += record(0x00BE, u16(row) + u16(0) + QByteArray(2 * 256, '\0') + u16(255));
        }
        return records;
    };
    // 70 texts of 8000 characters make 560000. The budget of 524288 is passed at the 66th, while
    // no single text comes near it.
    const auto labels = [](unsigned count, unsigned length) {
        QByteArray records;
        for (unsigned i = 0; i < count; ++i) {
            records +=
                record(0x0204, cellHeader(i, 0) + unicodeString(QString(length, 'x'), false));
        }
        return records;
    };
    // Every cell refers to shared string 0. Its 2000 characters are stored once but count at each
    // use: 300 uses make 600000.
    const auto sharedUses = [](unsigned count) {
        QByteArray records;
        for (unsigned i = 0; i < count; ++i) {
            records += record(0x00FD, cellHeader(i, 0) + u32(0));
        }
        return records;
    };
    const struct {
        const char* what;
        std::function<QByteArray()> stream;
        const char* message;
    } cases[] = {
        {"too many cells over two sheets",
         [&] {
             return workbookStream({{"I-O", blankRows(100)}, {"Notes", blankRows(100)}});
         },
         "cells (more than 50000)"},
        {"too much text",
         [&] {
             return workbookStream({{"I-O", labels(70, 8000)}});
         },
         "characters of text (more than 524288)"},
        {"one long shared string in many cells",
         [&] {
             return workbookStream(
                 {{"I-O", sharedUses(300)}},
                 record(0x00FC, u32(300) + u32(1) + unicodeString(QString(2000, 'x'), false)));
         },
         "characters of text (more than 524288)"},
        {"too many sheets",
         [] {
             // The loop includes 1024 and so makes 1025 sheets, one over the limit. The numbers
             // keep the names distinct, so none is a repeat of another.
             std::vector<Sheet> sheets;
             for (int i = 0; i <= 1024; ++i) {
                 sheets.push_back({QString::number(i), {}});
             }
             return workbookStream(sheets);
         },
         "sheets listed (more than 1024)"},
        {"one sheet of 1 MB walked for every name of it",
         [] {
             QByteArray globals = bof(0x0005);
             constexpr int kNames = 20;
             // The sheet begins behind a globals part of 20 + 20 * 14 + 4 = 304 bytes. Names 10 to
             // 29 all have two digits, which keeps each record at 14 bytes; a change to the names
             // must keep this sum right.
             const qsizetype sheetAt = globals.size() + kNames * 14 + eof().size();
             for (int i = 0; i < kNames; ++i) {
                 globals += record(0x0085, u32(static_cast<std::uint32_t>(sheetAt)) + u8(0) +
                                               u8(0) + u8(2) + u8(0) + QByteArray::number(i + 10));
             }
             // All twenty names point at this one sheet of 1024536 bytes. Eight walks come to
             // 8196288 bytes, still within 8388608, and a ninth goes past it, although the stream
             // itself is small.
             return globals + eof() + bof(0x0010) +
                    record(0x0000, QByteArray(8000, '\0')).repeated(128) + eof();
         },
         "bytes decoded (more than 8388608)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            biff::decodeWorkbook(c.stream());
            ADD_FAILURE() << "decoded";
        } catch (const WorkbookTooLarge& error) {
            // Going over the budget is a WorkbookTooLarge, and its text is compared in full. A
            // BiffDecodeError that is not one would escape this handler and fail the test.
            EXPECT_EQ(error.text(), QString::fromUtf8(c.message));
        }
    }
}

}  // namespace
