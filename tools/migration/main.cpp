// Migration.exe <per-subscriber settings folder>
//
// Brings the contacts store of an older release to the running release: the
// contact records have kept their layout, only the version header changes.
// Only an older store: one of a newer release holds records this release may
// not know, and is left as it is for the session to set aside.
// The store lies in the save folder named by "Preferences/Emplacement_Sauvegarde"
// in that folder's "ConfigurationAbonneQV.ini", else in the folder itself.
// The old file is kept beside the new one ("contacts.dat.avant-migration",
// then a number when that name is taken).
//
// Exit codes: 0 migrated or nothing to do, 1 bad arguments, 2 store unreadable,
// 3 store could not be written, 4 store of a newer release (left as it is).
#include "outils/ClesConfiguration.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <cstdio>

namespace
{
int echec(int code, const QString& message)
{
    std::fprintf(stderr, "Migration: %s\n", qPrintable(message));
    return code;
}

QString majeurMineur(const QString& version)
{
    return version.section(QLatin1Char('.'), 0, 1);
}

// Whether a version's major (and minor) are numbers: only then can it be
// told older or newer.
bool numerote(const QString& majeurMineur)
{
    const QStringList parties = majeurMineur.split(QLatin1Char('.'));
    for (const QString& partie : parties) {
        bool entier = false;
        partie.toUInt(&entier, 10);
        if (!entier)
            return false;
    }
    return true;
}

QString nomDeCote(const QString& chemin)
{
    QString cote = chemin + QStringLiteral(".avant-migration");
    for (int n = 0; QFileInfo::exists(cote); ++n)
        cote = chemin + QStringLiteral(".avant-migration") + QString::number(n);
    return cote;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2)
        return echec(1, QStringLiteral("un seul argument attendu : le dossier des parametres de l'abonne"));

    const QString dossier = arguments.at(1);
    QString sauvegarde = QSettings(dossier + QStringLiteral("/ConfigurationAbonneQV.ini"), QSettings::IniFormat)
                             .value(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE)
                             .toString();
    if (sauvegarde.isEmpty())
        sauvegarde = dossier;
    const QString chemin = sauvegarde + QStringLiteral("/contacts.dat");
    if (!QFileInfo::exists(chemin))
        return 0;

    QFile ancien(chemin);
    if (!ancien.open(QIODevice::ReadOnly))
        return echec(2, QStringLiteral("ouverture impossible de ") + chemin);
    QDataStream lecture(&ancien);
    QString entete;
    lecture >> entete;
    const QString prefixe = QStringLiteral("VERSION_");
    if (lecture.status() != QDataStream::Ok || !entete.startsWith(prefixe))
        return echec(2, QStringLiteral("en-tete illisible dans ") + chemin);
    const QString version = majeurMineur(entete.mid(prefixe.size()));
    if (version == majeurMineur(versionProgramme))
        return 0;
    if (!numerote(version))
        return echec(2, QStringLiteral("version illisible dans ") + chemin);
    if (comparerVersions(version, majeurMineur(versionProgramme)) > 0)
        return echec(4, QStringLiteral("magasin d'une version plus recente, laisse tel quel : ") + chemin);
    const QByteArray enregistrements = ancien.readAll();
    ancien.close();

    const QString migre = chemin + QStringLiteral(".migration");
    QSaveFile nouveau(migre);
    if (!nouveau.open(QIODevice::WriteOnly))
        return echec(3, QStringLiteral("creation impossible de ") + nouveau.fileName());
    QDataStream ecriture(&nouveau);
    ecriture << QString(prefixe + versionProgramme);
    ecriture.writeRawData(enregistrements.constData(), enregistrements.size());
    if (ecriture.status() != QDataStream::Ok || !nouveau.commit())
        return echec(3, QStringLiteral("ecriture impossible de ") + nouveau.fileName());

    // A store that cannot be swapped (immutable, a folder the user may not
    // write) stays as it was, and the new file does not stay beside it.
    const QString cote = nomDeCote(chemin);
    if (!renommerSansRemplacer(chemin, cote)) {
        QFile::remove(migre);
        return echec(3, QStringLiteral("remplacement impossible de ") + chemin);
    }
    if (!renommerSansRemplacer(migre, chemin)) {
        renommerSansRemplacer(cote, chemin);
        QFile::remove(migre);
        return echec(3, QStringLiteral("remplacement impossible de ") + chemin);
    }
    std::printf("Migration: %s passe de %s a %s\n", qPrintable(chemin), qPrintable(entete),
                qPrintable(prefixe + versionProgramme));
    return 0;
}
