/*
 * Writes the station's journalled notices to standard error, skipping repeats.
 */
#include "app/status_journal.h"

#include <cstdio>

void StatusJournal::take(const StationEvent& event) {
    on(event, [this](const station_event::StatusNotice& notice) {
        if (notice.journal && notice.text != standing_ && !notice.text.isEmpty()) {
            std::fprintf(stderr, "quorvanta: %s\n", qPrintable(notice.text));
            std::fflush(stderr);
        }
        // Set even for unjournalled or empty notices: A, empty, A prints A twice.
        standing_ = notice.text;
    });
}
