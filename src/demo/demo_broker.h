#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The demo's own mosquitto, when one is installed: MQTT for the station on a free port of
// 127.0.0.1, and the plant's web page with MQTT over WebSockets on another.
class DemoBroker {
  public:
    // Starts mosquitto serving the page in `webFolder` and waits until both ports answer.
    explicit DemoBroker(const QString& webFolder);
    ~DemoBroker();
    DemoBroker(const DemoBroker&) = delete;
    DemoBroker& operator=(const DemoBroker&) = delete;

    // Empty once running; otherwise why the demo goes on without it.
    const QString& error() const { return error_; }
    QString brokerUrl() const;  // mqtt://127.0.0.1:PORT
    QString pageUrl() const;    // http://127.0.0.1:PORT/

  private:
    // Empty once mosquitto answers on both ports; otherwise why not.
    QString startOn(const QString& program, const QString& webFolder);

    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
    int webPort_ = 0;
    QString error_;
};

// The built page beside the program (<build>/web) or the installed one
// (<prefix>/share/quorvanta/web); empty when neither holds index.html.
QString findWebPage(const QString& programFolder);
