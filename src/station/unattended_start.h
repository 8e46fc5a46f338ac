#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class Form1;
class QTimer;

// `quorvanta --start`: presses Start at once with `workbookPath` in the path box, as an operator
// would. While the workbook is missing (a network share that comes up late) the path box says so
// as after a click, the status line tells what is awaited, and Start is pressed again every 10 s
// until the station runs.
class UnattendedStart : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds kRetryInterval{10};

    UnattendedStart(Form1& window, const QString& workbookPath, QObject* parent = nullptr);

    // Presses Start now; schedules the next try when the station is still stopped.
    void pressStart();
    bool waiting() const;

  private:
    Form1& window_;
    QString workbookPath_;
    QTimer* retry_ = nullptr;
};
