/*
 * Walks one XML part element by element and turns damage into a WorkbookFormatError with part name
 * and line. Every movement goes through advance, which tracks the nesting depth; nextInside,
 * skipElement and readText compare that depth to find the end of the element they began in.
 */
#include "config/xml_part_reader.h"

#include "config/format_error.h"
#include "config/workbook_bounds.h"

XmlPartReader::XmlPartReader(const QByteArray& xml, QString partName)
    : reader_(xml), partName_(std::move(partName)) {
    reader_.setNamespaceProcessing(true);
}

// Throws on every call, so the cases in advance that call it do not run on into the next one.
void XmlPartReader::fail(const QString& what) const {
    throw WorkbookFormatError(
        QStringLiteral("%1: line %2: %3").arg(partName_).arg(reader_.lineNumber()).arg(what));
}

QXmlStreamReader::TokenType XmlPartReader::advance() {
    // The depth drops only when the reader leaves an end tag, so an element has the same depth at
    // its start and end tags. In <c><v/></c> with c at 4, both v tags are at 5 and </c> is at 4
    // again.
    if (reader_.isEndElement()) {
        --depth_;
    }
    const QXmlStreamReader::TokenType token = reader_.readNext();
    switch (token) {
        case QXmlStreamReader::Invalid:
            fail(reader_.errorString());
        case QXmlStreamReader::DTD:
            fail(QStringLiteral("a document type declaration (DTD), which no workbook part holds"));
        case QXmlStreamReader::EntityReference:
            fail(QStringLiteral("the undeclared entity &%1;").arg(reader_.name()));
        case QXmlStreamReader::StartElement:
            if (++depth_ > workbook_bounds::kMaxXmlDepth) {
                fail(QStringLiteral("too large: elements nest deeper than %1 levels")
                         .arg(workbook_bounds::kMaxXmlDepth));
            }
            break;
        default:
            break;
    }
    return token;
}

bool XmlPartReader::next() {
    return nextElement(nullptr);
}

bool XmlPartReader::nextWithText(QString& text) {
    return nextElement(&text);
}

bool XmlPartReader::nextElement(QString* text) {
    for (;;) {
        const QXmlStreamReader::TokenType token = advance();
        if (token == QXmlStreamReader::Characters) {
            // Text can arrive in several pieces, for instance around a comment, so it is appended;
            // without a target it is dropped.
            if (text != nullptr) {
                *text += reader_.text();
            }
        } else if (token == QXmlStreamReader::StartElement ||
                   token == QXmlStreamReader::EndElement) {
            return true;
        } else if (token == QXmlStreamReader::EndDocument) {
            return false;
        }
    }
}

bool XmlPartReader::isStart(QStringView namespaceUri, QStringView name) const {
    return reader_.isStartElement() && reader_.name() == name &&
           reader_.namespaceUri() == namespaceUri;
}

std::optional<QString> XmlPartReader::attribute(QStringView namespaceUri, QStringView name) const {
    // An absent attribute gives nullopt, an empty one an empty string.
    const QXmlStreamAttributes attributes = reader_.attributes();
    if (!attributes.hasAttribute(namespaceUri.toString(), name.toString())) {
        return std::nullopt;
    }
    return attributes.value(namespaceUri.toString(), name.toString()).toString();
}

// Moves to the next start tag at any level below the element at this depth, and returns false on
// that element's own end tag. Callers pass the depth taken at its start tag.
bool XmlPartReader::nextInside(int depth) {
    while (next()) {
        if (reader_.isEndElement() && depth_ == depth) {
            return false;
        }
        if (reader_.isStartElement()) {
            return true;
        }
    }
    fail(QStringLiteral("the document ends inside an element"));
}

void XmlPartReader::skipElement() {
    const int depth = depth_;
    // Nested elements of the same name lie deeper, so they do not end the loop.
    while (!(reader_.isEndElement() && depth_ == depth)) {
        if (!next()) {
            fail(QStringLiteral("the document ends inside an element"));
        }
    }
}

// Includes the text of nested elements and leaves the reader on the element's end tag, from where
// nextInside can go on.
QString XmlPartReader::readText() {
    const int depth = depth_;
    QString text;
    while (nextWithText(text)) {
        if (reader_.isEndElement() && depth_ == depth) {
            return text;
        }
    }
    fail(QStringLiteral("the document ends inside an element"));
}
