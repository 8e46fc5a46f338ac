#pragma once

#include "child_process.h"
#include "wait_until.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <initializer_list>

// An X server of the test's own (Xvfb), on a display number it picks itself, and the X clients
// that look at it and click on it (xdotool, ImageMagick's import, xprop).
class VirtualDisplay {
  public:
    // Generous, for a loaded machine; waits end as soon as their condition holds.
    static constexpr int kPatienceMs = 60000;

    // The first of `tools` that is not installed, or empty when all are.
    static QString missingTool(std::initializer_list<const char*> tools) {
        for (const char* tool : tools) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                return QString::fromLatin1(tool);
            }
        }
        return {};
    }

    explicit VirtualDisplay(QSize screen = {1920, 1080}) {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        waitUntil([this] {
            server_.waitForReadyRead(50);
            number_ += QString::fromLatin1(server_.readAllStandardOutput());
            return number_.endsWith(QLatin1Char('\n')) || server_.state() == QProcess::NotRunning;
        });
        number_ = number_.trimmed();
    }
    ~VirtualDisplay() {
        server_.terminate();
        server_.waitForFinished();
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const { return !number_.isEmpty(); }
    QString name() const { return QLatin1Char(':') + number_; }

    // The environment of a Qt program that is to show its windows here.
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DISPLAY"), name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }

    // Runs an X client on this display and returns what it printed.
    QByteArray run(const QString& program, const QStringList& arguments) const {
        ChildProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name());
        client.setProcessEnvironment(environment);
        client.start(program, arguments);
        client.waitForFinished(kPatienceMs);
        return client.readAllStandardOutput();
    }

    // The id of the shown window whose title is exactly `title`, once there is one.
    QString waitForWindow(const QString& title) const {
        QString id;
        waitUntil([&] {
            id = QString::fromLatin1(
                     run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')}))
                     .trimmed();
            return !id.isEmpty();
        });
        return id;
    }

    // The id of the shown window of process `pid`, once there is one, whatever its title.
    QString waitForWindowOf(qint64 pid) const {
        QString id;
        waitUntil([&] {
            id = QString::fromLatin1(run(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(pid)}))
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
            return !id.isEmpty();
        });
        return id;
    }

    void click(const QString& window, QPoint at) const {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                        window, QString::number(at.x()), QString::number(at.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
    }

    // What `window` shows now ("root" for the whole screen).
    QImage grab(const QString& window) const {
        return QImage::fromData(run(QStringLiteral("import"),
                                    {QStringLiteral("-window"), window, QStringLiteral("png:-")}),
                                "PNG");
    }

    QRect geometry(const QString& window) const {
        QRect rect;
        for (const QByteArray& line :
             run(QStringLiteral("xdotool"),
                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                 .split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            const int value = pair.value(1).toInt();
            if (pair[0] == "X")
                rect.moveLeft(value);
            if (pair[0] == "Y")
                rect.moveTop(value);
            if (pair[0] == "WIDTH")
                rect.setWidth(value);
            if (pair[0] == "HEIGHT")
                rect.setHeight(value);
        }
        return rect;
    }

    // The text of `property` of `window` as xprop prints it ("WM_NAME(STRING) = \"\"").
    QString property(const QString& window, const QString& property) const {
        return QString::fromUtf8(
                   run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, property}))
            .trimmed();
    }

  private:
    ChildProcess server_;
    QString number_;
};
