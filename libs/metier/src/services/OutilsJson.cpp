/*
 * Extracts scalar values as text from a JSON document by following a path of keys, fanning out
 * over every array met on the way. A key path such as a_b_c is split on underscores into the path
 * a, b and the final key c. An object descends into the named member, an array applies the
 * remaining path to each element, and at the end the key's scalar, or each element of an array
 * under it, becomes text. The single-value forms return the first match, or an empty string when
 * there is none.
 */
#include "services/OutilsJson.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <optional>

namespace
{
// The text of a scalar; none for an array, an object or an absent value.
std::optional<QString> texteScalaire(const QJsonValue& valeur)
{
    switch (valeur.type()) {
    case QJsonValue::String:
        return valeur.toString();
    case QJsonValue::Bool:
        return valeur.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double nombre = valeur.toDouble();
        double entiere = 0;
        // Integers within the exact range of a double print without exponent.
        if (std::modf(nombre, &entiere) == 0.0 && std::fabs(nombre) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(nombre));
        return QString::number(nombre, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Null:
        // The service writes null for a field it has no value for.
        return QString();
    default:
        return std::nullopt;
    }
}

QStringList decouperCheminCle(const QString& cheminCle, QString& cle)
{
    QStringList parties = cheminCle.split(QLatin1Char('_'));
    // The last part is the key, so a path with no underscore is just the key and the path is
    // empty; an empty input gives an empty key.
    cle = parties.takeLast();
    return parties;
}
} // namespace

QStringList valeursJsonObjet(const QJsonObject& objet, const QStringList& chemin, const QString& cle)
{
    if (!chemin.isEmpty()) {
        const QJsonValue valeur = objet.value(chemin.first());
        const QStringList reste = chemin.mid(1);
        if (valeur.isObject())
            return valeursJsonObjet(valeur.toObject(), reste, cle);
        if (valeur.isArray())
            return valeursJsonListe(valeur.toArray(), reste, cle);
        // A missing or scalar member on the path yields no values.
        return {};
    }
    const QJsonValue valeur = objet.value(cle);
    if (const std::optional<QString> texte = texteScalaire(valeur))
        return {*texte};
    QStringList textes;
    if (valeur.isArray()) {
        const QJsonArray liste = valeur.toArray();
        // Nested arrays or objects inside an array under the key become empty strings, so each
        // element still yields one entry.
        for (const QJsonValue& element : liste)
            textes << texteScalaire(element).value_or(QString());
    }
    return textes;
}

QStringList valeursJsonListe(const QJsonArray& liste, const QStringList& chemin, const QString& cle)
{
    QStringList textes;
    // Scalar elements are skipped, while nested arrays receive the same path.
    for (const QJsonValue& element : liste) {
        if (element.isObject())
            textes << valeursJsonObjet(element.toObject(), chemin, cle);
        else if (element.isArray())
            textes << valeursJsonListe(element.toArray(), chemin, cle);
    }
    return textes;
}

QStringList valeursJsonChemin(const QString& json, const QStringList& chemin, const QString& cle)
{
    // Text that is not valid JSON gives a null document, and so an empty list.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (document.isArray())
        return valeursJsonListe(document.array(), chemin, cle);
    if (document.isObject())
        return valeursJsonObjet(document.object(), chemin, cle);
    return {};
}

QString valeurJsonChemin(const QString& json, const QStringList& chemin, const QString& cle)
{
    const QStringList valeurs = valeursJsonChemin(json, chemin, cle);
    return valeurs.isEmpty() ? QString() : valeurs.first();
}

QStringList valeursJson(const QString& json, const QString& cheminCle)
{
    QString cle;
    const QStringList chemin = decouperCheminCle(cheminCle, cle);
    return valeursJsonChemin(json, chemin, cle);
}

QString valeurJson(const QString& json, const QString& cheminCle)
{
    QString cle;
    const QStringList chemin = decouperCheminCle(cheminCle, cle);
    return valeurJsonChemin(json, chemin, cle);
}
