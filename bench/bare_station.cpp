// The least a Qt Widgets program must do to idle as the running station does, the yardstick of
// idle_cpu: a window; every 50 ms the next of the eleven icon frames read from its file, decoded
// and set as the window icon; every 250 ms one request for the input word on the serial line and
// its reply. Usage: bare_station ICON_FOLDER LINE
#include "fieldio/dcon_codec.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSerialPort>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kInputModuleAddress = 1;  // with checksum, as in the demo workbook
constexpr int kBaud = 9600;

QString framePath(const QString& folder, int frame) {
    return folder +
           (frame == 0 ? QStringLiteral("/QV.ico") : QStringLiteral("/QV%1.ico").arg(frame));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bare_station ICON_FOLDER LINE\n");
        return 2;
    }
    const QString iconFolder = arguments[1];

    QSerialPort line(arguments[2]);
    if (!line.open(QIODevice::ReadWrite) || !line.setBaudRate(kBaud)) {
        std::fprintf(stderr, "bare_station: %s\n", qPrintable(line.errorString()));
        return 1;
    }
    const QByteArray request = dcon::readInputsCommand(kInputModuleAddress, true);

    QWidget window;
    window.resize(913, 677);
    window.show();

    int frame = 0;
    QTimer iconTimer;
    iconTimer.setInterval(50);
    QObject::connect(&iconTimer, &QTimer::timeout, [&] {
        iconTimer.stop();
        frame = (frame + 1) % 11;
        QFile file(framePath(iconFolder, frame));
        if (!file.open(QIODevice::ReadOnly)) {
            QCoreApplication::exit(1);
            return;
        }
        window.setWindowIcon(QIcon(QPixmap::fromImage(QImage::fromData(file.readAll(), "ICO"))));
        iconTimer.start();
    });

    QTimer pollTimer;
    pollTimer.setInterval(250);
    QObject::connect(&pollTimer, &QTimer::timeout, [&] {
        pollTimer.stop();
        line.write(request);
        line.waitForBytesWritten(200);
        QByteArray reply;
        while (!reply.contains(dcon::kTerminator) && line.waitForReadyRead(200)) {
            reply += line.readAll();
        }
        pollTimer.start();
    });

    iconTimer.start();
    pollTimer.start();
    return application.exec();
}
