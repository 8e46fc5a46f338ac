#pragma once

#include "config/workbook_file.h"
#include "zip_writer.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// A sheet as rows of cell texts; a text that is a plain number is written as a number cell.
using SheetRows = std::vector<QStringList>;
using NamedSheet = std::pair<QString, SheetRows>;

// Writes an OpenDocument spreadsheet holding `sheets`, for tests whose workbook must carry
// values only known when the test runs (a free port).
inline bool writeOdsWorkbook(const QString& path, const std::vector<NamedSheet>& sheets) {
    QByteArray tables;
    for (const auto& [name, rows] : sheets) {
        tables += "<table:table table:name=\"" + name.toHtmlEscaped().toUtf8() + "\">";
        for (const QStringList& row : rows) {
            tables += "<table:table-row>";
            for (const QString& text : row) {
                bool number = false;
                text.toDouble(&number);
                const QByteArray escaped = text.toHtmlEscaped().toUtf8();
                if (text.isEmpty()) {
                    tables += "<table:table-cell/>";
                } else if (number) {
                    tables += "<table:table-cell office:value-type=\"float\" office:value=\"" +
                              escaped + "\"><text:p>" + escaped + "</text:p></table:table-cell>";
                } else {
                    tables += "<table:table-cell office:value-type=\"string\"><text:p>" + escaped +
                              "</text:p></table:table-cell>";
                }
            }
            tables += "</table:table-row>";
        }
        tables += "</table:table>";
    }
    return writeStoredZip(
        path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml",
                "<office:document-content "
                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                "<office:body><office:spreadsheet>" +
                    tables + "</office:spreadsheet></office:body></office:document-content>"}});
}

// The sheets of the workbook at `path` as rows of cell texts.
inline std::vector<NamedSheet> workbookSheets(const QString& path) {
    std::vector<NamedSheet> sheets;
    for (const biff::Worksheet& sheet : readWorkbookFile(path).worksheets) {
        SheetRows rows;
        for (const biff::Cell& cell : sheetCells(sheet)) {
            if (rows.size() <= cell.row) {
                rows.resize(cell.row + 1);
            }
            QStringList& row = rows[cell.row];
            while (row.size() <= cell.column) {
                row << QString();
            }
            row[cell.column] = cell.text;
        }
        sheets.emplace_back(sheet.name, rows);
    }
    return sheets;
}
