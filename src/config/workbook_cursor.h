#pragma once

#include <QString>

// The row cursor over one worksheet of the configuration workbook. Start-up is its only user.
class WorkbookCursor {
  public:
    virtual ~WorkbookCursor() = default;

    // Names the workbook file for the next fresh read.
    virtual void setFile(const QString& path) = 0;
    // Names the sheet for the next fresh read, as the table "'I-O'$".
    virtual void setTable(const QString& table) = 0;
    // Later cell reads return this column's cells; headers match ignoring case and blanks.
    virtual void selectColumn(const QString& header) = 0;
    // Reads the sheet anew from the file and places the cursor on data row 0.
    virtual void freshRead() = 0;
    virtual void rewind() = 0;
    virtual void step() = 0;
    // The selected column's cell in the cursor's row, as cell text.
    virtual QString cellText() = 0;
};
