#pragma once

#include <QString>

#include <optional>

// `quorvanta --cells PATH [--sheet NAME] [--json]`: every sheet of the workbook in workbook order
// (or the one named), every cell that gives a text in row-major order, with its A1 address, its
// kind and the text the workbook cursor gives the conversions for it. Returns the exit code: 0, or
// 1 when the workbook cannot be read (with the message Start gives).
int runCellListing(const QString& path, const std::optional<QString>& sheet, bool json);
