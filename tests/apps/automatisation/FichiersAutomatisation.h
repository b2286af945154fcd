#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>

// Files a test hands to the automation: input XML files, letters and
// attachments, written where the test says.
namespace FichiersAutomatisation
{
// Writes `contenu` to `chemin`, creating its folder; false on failure.
inline bool ecrire(const QString& chemin, const QByteArray& contenu)
{
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly | QIODevice::Truncate) && fichier.write(contenu) == contenu.size();
}

inline QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// An input file rooted at "quorvane" holding one parameter element per pair
// ("groupe_nom" -> <groupe><nom>value</nom></groupe>), in the order given,
// each in a group element of its own.
inline QByteArray xmlEntree(const QList<QPair<QString, QString>>& parametres)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane>\n");
    for (const auto& [cle, valeur] : parametres) {
        const qsizetype souligne = cle.indexOf(QLatin1Char('_'));
        const QByteArray groupe = cle.left(souligne).toUtf8();
        const QByteArray nom = cle.mid(souligne + 1).toUtf8();
        xml += "  <" + groupe + "><" + nom + ">" + valeur.toHtmlEscaped().toUtf8() + "</" + nom + "></" + groupe + ">\n";
    }
    xml += "</quorvane>\n";
    return xml;
}

// A small PDF-like letter: the automation reads any non-empty file.
inline QByteArray lettre(const QByteArray& texte)
{
    return "%PDF-1.4\n% " + texte + "\n%%EOF\n";
}
} // namespace FichiersAutomatisation
