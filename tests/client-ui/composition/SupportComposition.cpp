#include "SupportComposition.h"

#include "DossierEcrans.h"
#include "MotDePasseTest.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
} // namespace

namespace SupportComposition
{
void connecterAbonne(bool lettreT)
{
    Session* session = Trel::getSession();
    session->reinitialiser();
    session->setAbonne(true);
    ConfigurationQuorvane::setAbonne(ABONNE);
    ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_LETTRE_T,
                                        lettreT ? QStringLiteral("true") : QStringLiteral("false"),
                                        CONFIGURATION_ABONNE);
    session->setUtilisateur(ABONNE, MotDePasseTest::SECRET.constData(), false);
}

QString ecrireFichier(const QString& chemin, const QByteArray& contenu)
{
    const QFileInfo info(chemin);
    QDir().mkpath(info.absolutePath());
    QFile fichier(info.absoluteFilePath());
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write(contenu) != contenu.size())
        qWarning("ecrireFichier: %s", qPrintable(chemin));
    return info.absoluteFilePath();
}

QString dossierDocuments()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    return QFileInfo(documents).absoluteFilePath();
}

void capturer(QWidget* widget, const QString& nom)
{
    const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
    if (dossier.isEmpty())
        return;
    QDir().mkpath(dossier);
    if (!widget->grab().save(dossier + QLatin1Char('/') + nom + QStringLiteral(".png")))
        qWarning("capturer: %s", qPrintable(nom));
}
} // namespace SupportComposition
