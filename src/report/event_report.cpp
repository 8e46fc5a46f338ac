/*
 * Gives two report methods of the form empty bodies, ignoring their text.
 */
#include "ui/form1.h"

void Form1::StartEventReport(const QString&) {}

void Form1::AppendReportEntry(const QString&) {}
