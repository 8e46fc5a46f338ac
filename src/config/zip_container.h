#pragma once

#include "config/gsf_support.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A zip archive read through libgsf, with bounds: the number of entries is checked before the
// archive is opened, and an entry's declared size before it is inflated. Inflating never
// produces more than the declared size, so a size that lies cannot cost memory. Every failure is
// a WorkbookFormatError.
class ZipContainer {
  public:
    // `bytes` must outlive the container.
    explicit ZipContainer(QByteArrayView bytes);

    // Whether the entry at `path` ("xl/workbook.xml") exists; names match ignoring ASCII case.
    bool contains(const QString& path) const;
    // The entry's contents; at most `maxBytes` are accepted.
    QByteArray read(const QString& path, qint64 maxBytes) const;

  private:
    gsf::GObjectPtr<GsfInput> entry(const QString& path) const;

    gsf::GObjectPtr<GsfInput> source_;
    gsf::GObjectPtr<GsfInfile> zip_;
};
