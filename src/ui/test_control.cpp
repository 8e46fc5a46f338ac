/*
 * Serves a line-based command protocol on a local socket by driving the real window. The
 * constructor opens the server and ties each client's readyRead to serve(), which cuts the input
 * into lines and writes back what perform() returns. All of it runs in the event loop of the
 * object's thread, so a command that opens a modal box holds back its own answer while that box's
 * nested loop can still serve other clients.
 */
#include "ui/test_control.h"

#include "platform/station_error.h"
#include "ui/alarm_frame.h"
#include "ui/form1.h"

#include <QApplication>
#include <QMouseEvent>

#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

TestControl::TestControl(Form1& window, const CountingSoundPlayer& sound, const QString& name,
                         QObject* parent)
    : QObject(parent), window_(window), sound_(sound) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // The server is a child of this object, so the QObject base frees it as the exception
        // leaves the constructor.
        throw StationError(
            ErrorKind::DeviceError,
            QStringLiteral("test control socket %1: %2").arg(name, server_->errorString()));
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            // One byte more than the limit: with room for just 4096 bytes, bytesAvailable() could
            // not exceed kMaxLineBytes and an overlong line would stall unanswered.
            client->setReadBufferSize(kMaxLineBytes + 1);
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] { serve(client); });
        }
    });
}

void TestControl::serve(QLocalSocket* client) {
    for (;;) {
        // Peeking leaves an unfinished line in the buffer until a later readyRead brings its rest.
        // A newline at index 4096 is still found, so 4096 bytes of text pass.
        const qsizetype lineEnd = client->peek(kMaxLineBytes + 1).indexOf('\n');
        if (lineEnd < 0) {
            if (client->bytesAvailable() > kMaxLineBytes) {
                client->write(QByteArrayLiteral("error: line longer than ") +
                              QByteArray::number(kMaxLineBytes) + QByteArrayLiteral(" bytes\n"));
                // Nothing more is read from this client; the answer goes out before it closes.
                disconnect(client, &QLocalSocket::readyRead, this, nullptr);
                client->disconnectFromServer();
            }
            return;
        }
        // Takes the newline along, so the next round starts at the next command; trimming also
        // drops a carriage return.
        const QString command = QString::fromUtf8(client->read(lineEnd + 1)).trimmed();
        client->write(perform(command).toUtf8() + '\n');
        client->flush();
    }
}

QString TestControl::perform(const QString& command) {
    // Answered only when the window thread is free: a procedure that hangs shows here.
    if (command == QLatin1String("ping")) {
        return QStringLiteral("pong");
    }
    if (command == QLatin1String("status")) {
        return window_.Label3->text();
    }
    if (command == QLatin1String("dialog")) {
        // The message box that is up, closed as the operator closes it; asked on a connection of
        // its own while another waits for the click that opened the box.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no message box up, the client gets an empty line.
        if (box == nullptr) {
            return {};
        }
        // Closed once the answer is out: the program may end as the box goes.
        QTimer::singleShot(0, box, &QMessageBox::accept);
        return box->text();
    }
    if (command == QLatin1String("start")) {
        window_.Command2->click();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("sounds")) {
        return QString::number(sound_.plays());
    }
    if (command.startsWith(QLatin1String("tile ")) || command.startsWith(QLatin1String("alarm "))) {
        // Everything after the first space: "tile 3" gives "3", while "tile 3 4" gives "3 4",
        // which is no number and is refused.
        const QString number = command.section(QLatin1Char(' '), 1);
        bool isNumber = false;
        const int channel = number.toInt(&isNumber);
        if (!isNumber || channel < 0 || channel >= kChannelCount ||
            window_.AlarmFrames[channel]->isHidden()) {
            return QStringLiteral("error: no alarm tile \"%1\"").arg(number);
        }
        AlarmFrame* frame = window_.AlarmFrames[channel];
        if (command.startsWith(QLatin1String("alarm "))) {
            // Indexed by the value of the frame's look, so the order here must follow that enum.
            static const char* const kLooks[] = {"none", "flashing", "steady", "shelved"};
            return QStringLiteral("%1 %2 | %3")
                .arg(QLatin1String(kLooks[int(frame->look())]), frame->colour().name(),
                     frame->toolTip());
        }
        // A real press and release in the middle of the tile, as the mouse gives them.
        const QPointF middle = QRectF(frame->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons argument is the state after the event: the left button is held after the
            // press and no longer after the release.
            QMouseEvent event(type, middle, frame->mapToGlobal(middle), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(frame, &event);
        }
        return QStringLiteral("ok");
    }
    if (command.startsWith(QLatin1String("click "))) {
        bool isNumber = false;
        const int channel = command.mid(6).toInt(&isNumber);
        if (!isNumber || channel < 0 || channel >= kChannelCount) {
            return QStringLiteral("error: no manual button \"%1\"").arg(command.mid(6));
        }
        // click() does nothing on a disabled button and would still press a hidden one, so both
        // are refused here instead of being answered "ok".
        if (!window_.Command4[channel]->isEnabled() || window_.Command4[channel]->isHidden()) {
            return QStringLiteral("error: manual button %1 is not in use").arg(channel);
        }
        window_.Command4[channel]->click();
        return QStringLiteral("ok");
    }
    return QStringLiteral("error: unknown command \"%1\"").arg(command);
}
