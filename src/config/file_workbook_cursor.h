#pragma once

#include "config/workbook_cursor.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

// The workbook cursor over workbook files of every format the station reads. A fresh read opens
// the file and decodes the sheet; the first row of the sheet's used area holds the headers, every
// row below it is a data row. Start-up makes a fresh read for every column: a file whose bytes
// are those of the last decoded one is not decoded again, and a sheet it does not list is not
// looked for again.
struct WorkbookFileBytes;

class FileWorkbookCursor : public WorkbookCursor {
  public:
    void setFile(const QString& path) override;
    void setTable(const QString& table) override;
    void selectColumn(const QString& header) override;
    void freshRead() override;
    void rewind() override;
    void step() override;
    QString cellText() override;

  private:
    // The sheet name of a table "'I-O'$" or "I-O$".
    QString sheetName() const;
    void decodeSheet(const WorkbookFileBytes& file, const QString& name);
    void findSelectedColumn();
    QString describePlace() const;

    QString path_;
    QString table_;
    QString header_;

    bool loaded_ = false;
    // What the headers and cells were decoded from.
    QByteArray decodedBytes_;
    QString decodedSheet_;
    // The worksheet names those bytes list, case-folded.
    QSet<QString> listedSheets_;
    // Header texts, trimmed, by sheet column.
    QHash<int, QString> headers_;
    // Cell texts of the data rows: (data row, sheet column) -> text.
    QHash<qint64, QString> cells_;
    int dataRowCount_ = 0;
    int selectedColumn_ = -1;
    int row_ = 0;
};
