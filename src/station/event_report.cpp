#include "report/event_report_file.h"
#include "ui/form1.h"

void Form1::StartEventReport(const QString& ProcessName) {
    event_report::start(state.ReportPath, ProcessName, SystemClock);
}

void Form1::AppendReportEntry(const QString& EntryText) {
    event_report::append(state.ReportPath, EntryText, SystemClock);
}
