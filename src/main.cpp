#include "config/check_workbook.h"
#include "station/station_main.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--check-workbook")) {
        QCoreApplication application(argc, argv);
        return runCheckWorkbook(arguments.mid(1));
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvanta"));
    return runStation(application);
}
