#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <optional>

// Reads one XML part of a workbook with bounds: nesting is capped, and a document type
// declaration is refused, so no entity, internal or external, is ever expanded or fetched.
// Every failure is a WorkbookFormatError naming the part and the line.
class XmlPartReader {
  public:
    XmlPartReader(const QByteArray& xml, QString partName);

    // The next start or end element, or false at the end of the document. Text is gathered by
    // readText.
    bool next();
    // As next, appending the text met on the way to `text`.
    bool nextWithText(QString& text);
    bool atStart() const { return reader_.isStartElement(); }
    bool atEnd() const { return reader_.isEndElement(); }
    QStringView name() const { return reader_.name(); }
    QStringView namespaceUri() const { return reader_.namespaceUri(); }
    bool isStart(QStringView namespaceUri, QStringView name) const;
    QXmlStreamAttributes attributes() const { return reader_.attributes(); }
    // The value of the attribute `name` in the namespace `namespaceUri`, if present.
    std::optional<QString> attribute(QStringView namespaceUri, QStringView name) const;

    // The depth of the element the reader stands on (1 for the root).
    int depth() const { return depth_; }
    // Within the element at `depth` (standing on its start or inside it): moves to the next start
    // element inside it, or returns false on its end element.
    bool nextInside(int depth);
    // On a start element: moves to its end element, passing everything inside.
    void skipElement();
    // On a start element: the text inside it (of nested elements too), ending on its end.
    QString readText();

    // An error at the reader's place: "<part>: line L: <what>".
    [[noreturn]] void fail(const QString& what) const;

  private:
    QXmlStreamReader::TokenType advance();
    bool nextElement(QString* text);

    QXmlStreamReader reader_;
    QString partName_;
    int depth_ = 0;
};
