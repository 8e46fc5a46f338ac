/*
 * Brings values found in XML workbooks into the common cell form: SheetBuilder checks a cell's
 * place, charges it to the budget and passes it on, while the free functions convert written
 * numbers and ISO dates and recognise error texts.
 */
#include "config/sheet_values.h"

#include "config/read_budget.h"
#include "config/workbook_bounds.h"
#include "config/xml_part_reader.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

void SheetBuilder::add(std::uint32_t row, std::uint32_t column, biff::CellKind kind, QString text,
                       bool formula) {
    if (row >= workbook_bounds::kMaxXmlRows || column >= workbook_bounds::kMaxXmlColumns) {
        reader_.fail(QStringLiteral("a cell lies outside the sheet's %1 rows and %2 columns")
                         .arg(workbook_bounds::kMaxXmlRows)
                         .arg(workbook_bounds::kMaxXmlColumns));
    }
    budget_.takeCell();
    // The size is read before the text is moved away, and a cell that passes a bound throws before
    // the sink sees it.
    budget_.takeText(text.size());
    // The check above keeps the column below 16,384, so it fits 16 bits.
    sink_.addCell({row, static_cast<std::uint16_t>(column), kind, std::move(text), formula});
}

std::optional<QString> numberCellText(QStringView written) {
    bool ok = false;
    const double value = QLocale::c().toDouble(written.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return biff::numberText(value);
}

std::optional<double> dayNumber(const QString& isoDateTime) {
    QDateTime moment = QDateTime::fromString(isoDateTime, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        const QDate date = QDate::fromString(isoDateTime, Qt::ISODate);
        if (!date.isValid()) {
            return std::nullopt;
        }
        moment = QDateTime(date, QTime(0, 0));
    }
    const QDate epoch(1899, 12, 30);
    const double days = static_cast<double>(epoch.daysTo(moment.date()));
    // The time becomes a fraction of a day: 1900-01-01T06:00:00 is 2 days after the epoch plus
    // 21,600,000 / 86,400,000, which gives 2.25.
    return days + moment.time().msecsSinceStartOfDay() / 86'400'000.0;
}

bool isErrorValue(const QString& text) {
    for (const std::uint8_t code : {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A}) {
        if (text == biff::errorText(code)) {
            return true;
        }
    }
    return false;
}
