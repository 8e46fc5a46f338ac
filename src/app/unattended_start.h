#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class Station;
class QTimer;

// `quorvanta --start` and `--headless`: Start at once with `workbookPath`, as an operator would
// press it. While the workbook is missing (a network share that comes up late) the face is told so
// as after a click, the status line tells what is awaited, and Start is given again every 10 s
// until the station runs.
class UnattendedStart : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds kRetryInterval{10};

    UnattendedStart(Station& station, const QString& workbookPath, QObject* parent = nullptr);

    // Presses Start now; schedules the next try when the station is still stopped.
    void pressStart();
    bool waiting() const;

  private:
    Station& station_;
    QString workbookPath_;
    QTimer* retry_ = nullptr;
};
