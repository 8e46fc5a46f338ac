/*
 * Chooses a decoder by the leading bytes of a workbook file and turns the decoders' failures into
 * StationErrors that name the file. readWorkbookBytes loads the file under the size bound;
 * decodeWorkbookFile then sends a compound file to the Excel 97 decoder and a zip archive to the
 * OpenDocument or the Office Open XML decoder. One ReadBudget covers a whole decode, and its
 * WorkbookTooLarge passes through the functions for each container to be translated in one place.
 * Cells go to a sink; the overload without one collects them into a Workbook.
 */
#include "config/workbook_file.h"

#include "config/format_error.h"
#include "config/gsf_support.h"
#include "config/ods_decoder.h"
#include "config/ooxml_decoder.h"
#include "config/read_budget.h"
#include "config/workbook_bounds.h"
#include "config/zip_container.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/station_error.h"

#include <algorithm>

namespace {

// Begins with a blank because unknownFormat appends it straight to the reason.
const QString kFormatsRead =
    QStringLiteral(" (the station reads Excel 97 .xls, .xlsx and .ods files)");
const QString kExcel97 = QStringLiteral("Excel 97 workbook");
const QString kOfficeOpenXml = QStringLiteral("Office Open XML workbook");
const QString kOpenDocument = QStringLiteral("OpenDocument spreadsheet");

// The file named by the operator, with its local path when that differs.
QString describeFile(const QString& stationPath, const QString& local) {
    if (local == stationPath) {
        return stationPath;
    }
    return QStringLiteral("%1 (%2)").arg(stationPath, local);
}

// The workbook opened for reading; trouble with the file names it as the operator wrote it.
RegularFile openWorkbook(const QString& stationPath, const QString& local) {
    // An empty local path is answered as File not found here, before any opening is tried.
    if (local.isEmpty()) {
        throw StationError(ErrorKind::FileNotFound, stationPath);
    }
    return RegularFile(local, RegularFile::Access::Read, ErrorKind::FileNotFound, stationPath);
}

// Shares the kind NotAWorkbook with the two format errors below, so only the text tells a file
// that is too large from a damaged or foreign one.
StationError tooLarge(const QString& file, const QString& what) {
    return StationError(ErrorKind::NotAWorkbook,
                        QStringLiteral("%1: too large: %2").arg(file, what));
}

// A file of none of the formats the station reads.
StationError unknownFormat(const QString& file, const QString& reason) {
    return StationError(ErrorKind::NotAWorkbook,
                        file + QStringLiteral(": ") + reason + kFormatsRead);
}

// A file of one of them in which something is wrong.
StationError formatProblem(const QString& file, const QString& format, const QString& what) {
    return StationError(ErrorKind::NotAWorkbook,
                        QStringLiteral("%1: %2: %3").arg(file, format, what));
}

void decodeCompoundFile(const QByteArray& fileBytes, const QString& file,
                        const std::optional<QString>& onlySheet, ReadBudget& budget,
                        biff::CellSink& sink) {
    gsf::initialise();
    // FALSE leaves the buffer with its owner: libgsf reads straight from `fileBytes`, which
    // therefore has to outlive the container and the stream opened from it.
    const gsf::GObjectPtr<GsfInput> memory(gsf_input_memory_new(
        reinterpret_cast<const guint8*>(fileBytes.constData()), fileBytes.size(), FALSE));
    GError* rawError = nullptr;
    const gsf::GObjectPtr<GsfInfile> container(gsf_infile_msole_new(memory.get(), &rawError));
    const gsf::GErrorPtr error(rawError);
    if (!container) {
        throw formatProblem(file, kExcel97, QStringLiteral("damaged: its OLE2 compound file"));
    }
    const gsf::GObjectPtr<GsfInput> stream = gsf::childByName(container.get(), "Workbook");
    // "Book" is looked for only when "Workbook" is absent, to give a more exact reason; a file
    // holding both streams is read by its Workbook stream.
    if (!stream) {
        if (gsf::childByName(container.get(), "Book")) {
            throw unknownFormat(
                file, QStringLiteral("it is an older workbook (BIFF5, a \"Book\" stream)"));
        }
        throw unknownFormat(file, QStringLiteral("the compound file holds no Workbook stream"));
    }
    // The container may claim a stream larger than the file; the file's own bound holds.
    const gsf_off_t size = gsf_input_size(stream.get());
    // Has to come before the buffer below is allocated, since `size` sets its length.
    if (size > workbook_bounds::kMaxFileBytes) {
        throw tooLarge(file, QStringLiteral("its Workbook stream (more than %1 bytes)")
                                 .arg(workbook_bounds::kMaxFileBytes));
    }
    // Zeroed, so that a container that reads short can never hand on bytes it did not write.
    QByteArray contents(static_cast<qsizetype>(size), '\0');
    // An empty stream skips the read and goes on as empty contents, for the decoder to judge.
    if (size > 0 && gsf_input_read(stream.get(), static_cast<size_t>(size),
                                   reinterpret_cast<guint8*>(contents.data())) == nullptr) {
        throw formatProblem(file, kExcel97,
                            QStringLiteral("damaged: its Workbook stream cannot be read in full"));
    }
    try {
        biff::decodeWorkbook(contents, onlySheet, budget, sink);
    } catch (const biff::BiffDecodeError& decodeError) {
        const QString what = QString::fromStdString(decodeError.what());
        // Foreign is reported as a format the station does not read, with the list of those it
        // does; any other problem counts as a fault inside an Excel 97 workbook.
        if (decodeError.problem() == biff::DecodeProblem::Foreign) {
            throw unknownFormat(file, what);
        }
        throw formatProblem(file, kExcel97, what);
    }
}

// Decides by the entries held: a mimetype entry settles the matter first, and xl/workbook.xml is
// looked for only without one. `format` follows what is known so far, so an error met while
// reading the directory or the mimetype speaks of a zip archive, and one from a decoder names the
// decoder's format.
void decodeZip(const QByteArray& fileBytes, const QString& file,
               const std::optional<QString>& onlySheet, ReadBudget& budget, biff::CellSink& sink) {
    QString format = QStringLiteral("zip archive");
    try {
        const ZipContainer zip(fileBytes, budget);
        const QString mimeTypeEntry = QStringLiteral("mimetype");
        if (zip.contains(mimeTypeEntry)) {
            // An entry that declares more than this is refused by ZipContainer::read as too large
            // before it is inflated.
            constexpr qint64 kLongestMimeType = 256;
            const QString mimeType =
                QString::fromUtf8(zip.read(mimeTypeEntry, kLongestMimeType)).trimmed();
            // The comparison is exact, so the type was trimmed first; a line end after it does no
            // harm.
            if (mimeType != QLatin1String(ods::kSpreadsheetMimeType)) {
                throw unknownFormat(
                    file, QStringLiteral("it is an OpenDocument file of type %1, not a spreadsheet")
                              .arg(mimeType));
            }
            format = kOpenDocument;
            ods::decodeWorkbook(zip, onlySheet, budget, sink);
            return;
        }
        if (zip.contains(QStringLiteral("xl/workbook.xml"))) {
            format = kOfficeOpenXml;
            ooxml::decodeWorkbook(zip, onlySheet, budget, sink);
            return;
        }
    } catch (const WorkbookFormatError& error) {
        throw formatProblem(file, format, error.text());
    }
    // Reached only by an archive with neither entry, as both branches above return after decoding.
    throw unknownFormat(file, QStringLiteral("it is a zip archive holding neither xl/workbook.xml "
                                             "nor an OpenDocument spreadsheet"));
}

}  // namespace

void decodeWorkbookFile(const QByteArray& fileBytes, const QString& file,
                        const std::optional<QString>& onlySheet, biff::CellSink& sink) {
    // Its clock starts here, so the time taken to load the file from disk is not counted.
    ReadBudget budget;
    try {
        if (fileBytes.startsWith(QByteArrayView("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
            decodeCompoundFile(fileBytes, file, onlySheet, budget, sink);
            return;
        }
        // The second signature is that of the zip's end record. An archive without entries begins
        // with it, and decodeZip then reports that it holds no workbook.
        if (fileBytes.startsWith("PK\x03\x04") || fileBytes.startsWith("PK\x05\x06")) {
            decodeZip(fileBytes, file, onlySheet, budget, sink);
            return;
        }
    } catch (const WorkbookTooLarge& error) {
        throw tooLarge(file, error.text());
    }
    // An empty file matches neither signature and gets a reason of its own.
    if (fileBytes.isEmpty()) {
        throw unknownFormat(file, QStringLiteral("the file is empty"));
    }
    throw unknownFormat(file,
                        QStringLiteral("it is neither an OLE2 compound file nor a zip archive"));
}

biff::Workbook decodeWorkbookFile(const QByteArray& fileBytes, const QString& file,
                                  const std::optional<QString>& onlySheet) {
    biff::WorkbookCollector collector;
    decodeWorkbookFile(fileBytes, file, onlySheet, collector);
    // The explicit move is needed because a member of a local object is copied when it is returned
    // plainly.
    return std::move(collector.workbook);
}

// Sorts a copy by row, then column, and folds neighbours with the same place into one. Records
// (2,1) "a", (1,3) "b", (2,1) "c" come out as (1,3) "b", (2,1) "c".
std::vector<biff::Cell> sheetCells(const biff::Worksheet& sheet) {
    std::vector<biff::Cell> cells = sheet.cells;
    const auto place = [](const biff::Cell& cell) { return std::pair(cell.row, cell.column); };
    // The sort has to be stable: records for one place keep their order in the file, which is what
    // makes the last of them the latest.
    std::stable_sort(cells.begin(), cells.end(),
                     [&](const biff::Cell& a, const biff::Cell& b) { return place(a) < place(b); });
    // Of the records for one place, the last is kept.
    std::vector<biff::Cell> unique;
    for (biff::Cell& cell : cells) {
        // Comparing with the last kept cell is enough, since sorting has put equal places side by
        // side.
        if (!unique.empty() && place(unique.back()) == place(cell)) {
            unique.back() = std::move(cell);
        } else {
            unique.push_back(std::move(cell));
        }
    }
    return unique;
}

// readOptionalSheet takes errors of this kind to mean that an optional sheet is absent, so the
// kind must not be used for other trouble.
StationError sheetNotFound(const QString& sheet, const QString& stationPath) {
    return StationError(ErrorKind::SheetNotFound,
                        QStringLiteral("sheet \"%1\" in %2").arg(sheet, stationPath));
}

WorkbookFileBytes readWorkbookBytes(const QString& stationPath) {
    const QString local = paths::localPath(stationPath);
    const QString file = describeFile(stationPath, local);
    // Errors from opening name the path as given, while `file`, used for trouble with the
    // contents, adds the local path where it differs.
    std::optional<QByteArray> bytes =
        openWorkbook(stationPath, local).readAll(workbook_bounds::kMaxFileBytes);
    if (!bytes) {
        throw tooLarge(
            file,
            QStringLiteral("the file (more than %1 bytes)").arg(workbook_bounds::kMaxFileBytes));
    }
    return {*std::move(bytes), file};
}

void checkWorkbookFile(const QString& stationPath) {
    // Opening is the whole test: the file object is a temporary, dropped at once with no bytes
    // read.
    openWorkbook(stationPath, paths::localPath(stationPath));
}

std::optional<QString> workbookFileTrouble(const QString& stationPath) {
    try {
        checkWorkbookFile(stationPath);
        return std::nullopt;
    } catch (const StationError& error) {
        // Only this kind gets the fixed wording; other trouble shows the error's own message.
        if (error.kind() == ErrorKind::FileNotFound) {
            return QStringLiteral("The file is not found!");
        }
        return error.message();
    }
}

biff::Workbook readWorkbookFile(const QString& stationPath,
                                const std::optional<QString>& onlySheet) {
    const WorkbookFileBytes file = readWorkbookBytes(stationPath);
    return decodeWorkbookFile(file.bytes, file.file, onlySheet);
}
