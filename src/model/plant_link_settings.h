#pragma once

#include <QString>

// The plant link as the workbook's MQTT sheet configures it. An empty broker means no plant link.
struct PlantLinkSettings {
    QString broker;  // as written: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    QString host;
    int port = 1883;
    bool tls = false;
    QString topicPrefix;
    QString clientId;
    // The client id is the default one, to which the plant link adds the random suffix kept with
    // the station folder.
    bool clientIdIsDefault = false;
    QString user;          // empty: no login
    QString passwordFile;  // station path of the file holding the password; empty: none
    QString caFile;        // station path of a PEM file; empty: the system's CA store
    bool commands = false;

    bool enabled() const { return !broker.isEmpty(); }
};
