#include "platform/qt_message_filter.h"

#include <QMessageLogContext>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

// Messages Qt writes under the default category, known by their beginning.
const QStringList kQtOwnPrefixes{QStringLiteral("No audio device detected"),
                                 QStringLiteral("QStandardPaths: "),
                                 QStringLiteral("PulseAudioService: ")};

// Qt's own notices that tell the operator nothing to act on: without XDG_RUNTIME_DIR (a login
// without a session, a service) Qt makes a private folder in /tmp and works on.
const QStringList kQtNoticesNeverSaid{QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")};

RepeatedQtWarnings filter;
QtMessageHandler qtHandler = nullptr;

void filteredHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!filter.shouldWrite(context.category, message)) {
        return;
    }
    if (qtHandler) {
        qtHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

}  // namespace

bool RepeatedQtWarnings::isQtOwn(const char* category, const QString& message) {
    if (category && std::strncmp(category, "qt.", 3) == 0) {
        return true;
    }
    for (const QString& prefix : kQtOwnPrefixes) {
        if (message.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

bool RepeatedQtWarnings::shouldWrite(const char* category, const QString& message) {
    if (!isQtOwn(category, message)) {
        return true;
    }
    for (const QString& prefix : kQtNoticesNeverSaid) {
        if (message.startsWith(prefix)) {
            return false;
        }
    }
    const std::lock_guard lock(mutex_);
    if (said_.contains(message)) {
        return false;
    }
    said_.insert(message);
    return true;
}

void installQtMessageFilter() {
    qtHandler = qInstallMessageHandler(filteredHandler);
}
