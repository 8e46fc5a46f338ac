#include "config/configuration_reader.h"

QString configColumnHeader(ConfigColumn) {
    return {};
}

void selectProcessNameColumn(WorkbookCursor&) {}

void readConfigurationColumns(WorkbookCursor&, StationState&, const ChannelStored&) {}
