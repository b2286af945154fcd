#include "TypeApercu.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

TypeApercu getTypeApercu(const QString& typeMime)
{
    const QString type = typeMime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type.isEmpty() || type == QLatin1String("text/html"))
        return HTML;
    if (type == QLatin1String("application/pdf"))
        return PDF;
    if (type.startsWith(QLatin1String("image/")))
        return IMAGE;
    static const QStringList typesTexte{QStringLiteral("application/json"),     QStringLiteral("application/xml"),
                                        QStringLiteral("application/javascript"), QStringLiteral("application/js"),
                                        QStringLiteral("application/x-javascript"), QStringLiteral("application/x-csh"),
                                        QStringLiteral("application/x-sh")};
    if (type.startsWith(QLatin1String("text/")) || typesTexte.contains(type))
        return TEXTE;
    return NON_SUPPORTE;
}

QString decoderTexte(const QByteArray& donnees, bool html)
{
    const std::optional<QStringConverter::Encoding> trouve =
        html ? QStringConverter::encodingForHtml(donnees) : QStringConverter::encodingForData(donnees);
    // A leading byte-order mark is dropped (no ConvertInitialBom). Stateless:
    // a sequence cut short by the end of the bytes (a Windows-1252 text ending
    // in an accented letter) is an error, not a state kept for a next call.
    QStringDecoder decodeur(trouve.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    const QString texte = decodeur.decode(donnees);
    if (decodeur.hasError())
        return QString::fromLatin1(donnees);
    return texte;
}
