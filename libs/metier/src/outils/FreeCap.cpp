#include "outils/FreeCap.h"

#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QUrl>

namespace
{
const QString REPERTOIRE_PROXIFIEUR = QStringLiteral(".");
const QString LANCEUR = QStringLiteral("freecapcon.dll");
const QStringList BIBLIOTHEQUES = QStringLiteral("disasm_engine.dll,inject.dll,proxy32.dll").split(QLatin1Char(','));

// The proxifier reads the values from attributes in apostrophes: escaping keeps a
// password holding "'", "<" or "&" from breaking the file's structure, while an
// XML reader still gives the value back unchanged.
QString echapper(const QString& valeur)
{
    QString resultat;
    resultat.reserve(valeur.size());
    for (const QChar c : valeur) {
        switch (c.unicode()) {
        case '&': resultat += QLatin1String("&amp;"); break;
        case '<': resultat += QLatin1String("&lt;"); break;
        case '>': resultat += QLatin1String("&gt;"); break;
        case '\'': resultat += QLatin1String("&apos;"); break;
        case '"': resultat += QLatin1String("&quot;"); break;
        default: resultat += c;
        }
    }
    return resultat;
}
} // namespace

const QString FreeCap::MARQUEUR = QStringLiteral("proxifie");

QString FreeCap::cheminFichier()
{
    QString base = QStringLiteral(".");
    // The programs' data folder: the user's own settings folder of the
    // organisation when there is no "config" here (never a system folder,
    // which the user could not write).
    if (!QDir(QStringLiteral("config")).exists()) {
        const QSettings utilisateur(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                                    QStringLiteral("peuimporte"));
        base = QFileInfo(utilisateur.fileName()).path() + QStringLiteral("/Trel");
    }
    return QDir(base).absolutePath() + QStringLiteral("/config/freecap.xml");
}

QString FreeCap::getCheminConfiguration()
{
    return cheminFichier().replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void FreeCap::configurer(const QString& serveur, const QString& port, const QString& versionSocks,
                         const QString& login, const QString& motDePasse)
{
    const QString chemin = cheminFichier();
    if (QFile::exists(chemin))
        QFile::remove(chemin);
    if (serveur.isEmpty() || port.isEmpty())
        return;

    QFile fichier(chemin);
    // The file holds the proxy password: only its owner may read it, from
    // the moment it is created.
    const QFileDevice::Permissions proprietaire = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!fichier.open(QIODevice::WriteOnly | QIODevice::Truncate, proprietaire)
        || !fichier.setPermissions(proprietaire)) {
        const QStringList parametres{chemin, QStringLiteral("FreeCap::configurer")};
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE, &parametres);
    }

    auto param = [](const char* nom, const QString& valeur) {
        return QStringLiteral("      <param name='%1' value='%2'/>").arg(QLatin1String(nom), echapper(valeur));
    };
    const QStringList lignes{
        QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?>"),
        QStringLiteral("<freecap>"),
        QStringLiteral("  <sockschain>"),
        QStringLiteral("    <server name='00000001'>"),
        param("Server", serveur),
        param("Port", port),
        param("Version", versionSocks),
        param("Login", login),
        param("Socks4Ident", login),
        param("Password", motDePasse),
        param("HttpUser", QString()),
        param("HttpPass", QString()),
        param("HttpAuth", QStringLiteral("0")),
        param("InUse", QStringLiteral("1")),
        param("Auth", login.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")),
        QStringLiteral("    </server>"),
        QStringLiteral("  </sockschain>"),
        QStringLiteral("</freecap>"),
    };
    QByteArray contenu;
    for (const QString& ligne : lignes)
        contenu += ligne.toUtf8() + "\r\n";
    const bool ecrit = fichier.write(contenu) == contenu.size();
    fichier.close();
    // Wipe the copy that held the password before it goes back to the allocator.
    contenu.fill('\0');
    if (!ecrit || fichier.error() != QFileDevice::NoError) {
        const QStringList parametres{chemin, QStringLiteral("FreeCap::configurer")};
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE, &parametres);
    }
}

bool FreeCap::estInstalle()
{
    if (!QFile::exists(REPERTOIRE_PROXIFIEUR + QLatin1Char('/') + LANCEUR))
        return false;
    for (const QString& bibliotheque : BIBLIOTHEQUES) {
        if (!QFile::exists(REPERTOIRE_PROXIFIEUR + QLatin1Char('/') + bibliotheque))
            return false;
    }
    return true;
}

bool FreeCap::estConfigure()
{
    return estInstalle() && QFile::exists(cheminFichier());
}

bool FreeCap::lancer(const QStringList& arguments)
{
    if (!arguments.isEmpty() && arguments.last() == MARQUEUR) {
        Trace::tracer(QStringLiteral("###### execution a travers un proxy #####"));
        // Makes the proxifier hook the program's network layer at once; the reply
        // is of no interest and goes with the manager.
        QNetworkAccessManager gestionnaire;
        gestionnaire.get(QNetworkRequest(QUrl(QStringLiteral("www.wikipedia.org"))));
        return false;
    }

    QStringList restants = arguments;
    const QString programme = restants.isEmpty() ? QString() : restants.takeFirst();
    QString reste = QStringLiteral("\"");
    for (QString argument : restants) {
        argument.replace(QLatin1Char('\''), QLatin1String("\\'"));
        reste += QLatin1Char('\'') + argument + QStringLiteral("' ");
    }
    reste += MARQUEUR + QLatin1Char('"');

    const QStringList argumentsLanceur{QStringLiteral("-f"), getCheminConfiguration(), programme, reste};
    QProcess lanceur;
    lanceur.start(REPERTOIRE_PROXIFIEUR + QLatin1Char('/') + LANCEUR, argumentsLanceur);
    if (!lanceur.waitForStarted(-1))
        return false;
    lanceur.waitForFinished(-1);
    return lanceur.exitStatus() == QProcess::NormalExit && lanceur.exitCode() == 0;
}
