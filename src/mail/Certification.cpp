/*
 * Reads a PEC provider's certification XML into a Certification. A stack of open element names
 * tracks where the reader is. Attributes are taken from the root and from data. Non-blank text
 * goes to the field named by the innermost open element. Anything whose root is not postacert, or
 * XML the reader rejects, gives nullopt.
 */
#include "mail/Pec.h"

#include <QXmlStreamReader>

namespace quadrilo::mail {

std::optional<Certification> readCertification(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    Certification found;
    bool seen = false;
    QStringList path;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString();
            path << name;
            const auto attributes = reader.attributes();
            if (path.size() == 1) {
                // The root is checked as soon as it opens, so other XML is refused without being
                // read further.
                if (name != QLatin1String("postacert"))
                    return std::nullopt;
                seen = true;
                found.type = attributes.value(QLatin1String("tipo")).toString();
                found.error = attributes.value(QLatin1String("errore")).toString();
            } else if (name == QLatin1String("data")) {
                found.zone = attributes.value(QLatin1String("zona")).toString();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!path.isEmpty())
                path.removeLast();
            break;
        case QXmlStreamReader::Characters: {
            if (path.isEmpty())
                break;
            const QString text = reader.text().toString().trimmed();
            // Text is trimmed, so whitespace between elements is never stored in a field.
            if (text.isEmpty())
                break;
            const QString& element = path.last();
            if (element == QLatin1String("mittente"))
                found.sender = text;
            else if (element == QLatin1String("destinatari"))
                found.recipients << text;
            else if (element == QLatin1String("oggetto"))
                found.subject += text;
            else if (element == QLatin1String("gestore-emittente"))
                found.provider = text;
            else if (element == QLatin1String("giorno"))
                found.day = text;
            else if (element == QLatin1String("ora"))
                found.time = text;
            else if (element == QLatin1String("identificativo"))
                found.identifier = text;
            else if (element == QLatin1String("msgid")) {
                QString id = text;
                // The brackets are removed only when both are present: "<a@b>" becomes "a@b", but
                // "<a@b" stays as it is.
                if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
                    id = id.mid(1, id.size() - 2);
                found.messageId = id;
            }
            break;
        }
        default:
            break;
        }
    }
    // seen guards against input with no elements at all; hasError covers malformed or unfinished
    // XML found before the end.
    if (!seen || reader.hasError())
        return std::nullopt;
    return found;
}

} // namespace quadrilo::mail
