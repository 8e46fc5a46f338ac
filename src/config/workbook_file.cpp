#include "config/workbook_file.h"

#include "config/workbook_bounds.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/station_error.h"

// glib's headers use "signals" as a name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gsf/gsf.h>
#pragma pop_macro("signals")

#include <memory>
#include <mutex>

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// The file named by the operator, with its local path when that differs.
QString describeFile(const QString& stationPath, const QString& local) {
    if (local == stationPath) {
        return stationPath;
    }
    return QStringLiteral("%1 (%2)").arg(stationPath, local);
}

QByteArray readWholeFile(const QString& local, const QString& file) {
    if (local.isEmpty()) {
        throw StationError(ErrorKind::FileNotFound, file);
    }
    RegularFile input(local, RegularFile::Access::Read, ErrorKind::FileNotFound, file);
    std::optional<QByteArray> bytes = input.readAll(workbook_bounds::kMaxFileBytes);
    if (!bytes) {
        throw StationError(ErrorKind::NotAWorkbook,
                           QStringLiteral("%1: too large: more than %2 bytes")
                               .arg(file)
                               .arg(workbook_bounds::kMaxFileBytes));
    }
    return *std::move(bytes);
}

QString notCompoundFileReason(const QByteArray& bytes) {
    if (bytes.startsWith("PK\x03\x04")) {
        return QStringLiteral("it is a zip archive (an .xlsx or .ods file?), not an Excel 97 file");
    }
    if (bytes.isEmpty()) {
        return QStringLiteral("the file is empty");
    }
    return QStringLiteral("it is not an OLE2 compound file");
}

// The child stream named `name` ignoring case, as writers differ in how they spell it.
GObjectPtr<GsfInput> childByName(GsfInfile* container, const char* name) {
    const int count = gsf_infile_num_children(container);
    for (int i = 0; i < count; ++i) {
        const char* childName = gsf_infile_name_by_index(container, i);
        if (childName != nullptr && g_ascii_strcasecmp(childName, name) == 0) {
            return GObjectPtr<GsfInput>(gsf_infile_child_by_index(container, i));
        }
    }
    return nullptr;
}

QByteArray workbookStreamOf(const QByteArray& fileBytes, const QString& file) {
    static std::once_flag gsfInitialised;
    std::call_once(gsfInitialised, [] { gsf_init(); });

    const auto notAWorkbook = [&](const QString& reason) {
        return StationError(ErrorKind::NotAWorkbook, file + QStringLiteral(": ") + reason);
    };
    GObjectPtr<GsfInput> memory(gsf_input_memory_new(
        reinterpret_cast<const guint8*>(fileBytes.constData()), fileBytes.size(), FALSE));
    GError* rawError = nullptr;
    GObjectPtr<GsfInfile> container(gsf_infile_msole_new(memory.get(), &rawError));
    std::unique_ptr<GError, GErrorFree> error(rawError);
    if (!container) {
        throw notAWorkbook(notCompoundFileReason(fileBytes));
    }
    GObjectPtr<GsfInput> stream = childByName(container.get(), "Workbook");
    if (!stream) {
        if (childByName(container.get(), "Book")) {
            throw notAWorkbook(
                QStringLiteral("it is an older workbook (BIFF5, a \"Book\" stream)"));
        }
        throw notAWorkbook(QStringLiteral("the compound file holds no Workbook stream"));
    }
    // The container may claim a stream larger than the file; the file's own bound holds.
    const gsf_off_t size = gsf_input_size(stream.get());
    if (size > workbook_bounds::kMaxFileBytes) {
        throw notAWorkbook(QStringLiteral("too large: a Workbook stream of more than %1 bytes")
                               .arg(workbook_bounds::kMaxFileBytes));
    }
    QByteArray contents(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (size > 0 && gsf_input_read(stream.get(), static_cast<size_t>(size),
                                   reinterpret_cast<guint8*>(contents.data())) == nullptr) {
        throw notAWorkbook(QStringLiteral("its Workbook stream cannot be read in full"));
    }
    return contents;
}

}  // namespace

biff::Workbook decodeWorkbookFile(const QByteArray& fileBytes, const QString& file,
                                  const std::optional<QString>& onlySheet) {
    const QByteArray stream = workbookStreamOf(fileBytes, file);
    try {
        return biff::decodeWorkbook(stream, onlySheet);
    } catch (const biff::BiffDecodeError& error) {
        throw StationError(ErrorKind::NotAWorkbook,
                           file + QStringLiteral(": ") + QString::fromStdString(error.what()));
    }
}

biff::Workbook readWorkbookFile(const QString& stationPath,
                                const std::optional<QString>& onlySheet) {
    const QString local = paths::localPath(stationPath);
    const QString file = describeFile(stationPath, local);
    return decodeWorkbookFile(readWholeFile(local, file), file, onlySheet);
}
