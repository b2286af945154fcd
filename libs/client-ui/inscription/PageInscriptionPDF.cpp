/*
 * Builds the face-to-face form PDF each time the wizard's last page is entered, previews it, and
 * lets the agent open it or move it elsewhere. initializePage clears the stored path and then
 * calls creerPDF, which reads the recipient and the proofs from the wizard, falls back on a
 * default extraction folder, creates the forms folder and keeps the path the form was written to.
 * isComplete, ouvrir and enregistrer all work from that single path, so after a failed creation
 * they find it empty.
 */
#include "PageInscriptionPDF.h"

#include "Trel.h"
#include "WidgetApercuDocument.h"
#include "WizardInscription.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/FicheFaceAFace.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace
{
// The user's documents folder plus "Mes Courriers". It serves as the session's extraction folder
// when the session has none, and as the save dialog's starting point.
QString dossierParDefaut()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Mes Courriers");
}
} // namespace

PageInscriptionPDF::PageInscriptionPDF(WizardInscription* wizard, const QString& titre, const QString& sousTitre)
    : QWizardPage(wizard), m_wizard(wizard)
{
    ui.setupUi(this);
    setTitle(titre);
    setSubTitle(sousTitre);
    // Finish is shown on this page, and the wizard connects its accepted signal to the
    // registration request.
    setFinalPage(true);
    connect(ui.pushButtonOuvrir, &QPushButton::clicked, this, &PageInscriptionPDF::ouvrir);
    connect(ui.pushButtonEnregistrer, &QPushButton::clicked, this, &PageInscriptionPDF::enregistrer);
}

QString PageInscriptionPDF::dossierFiches(const QString& emplacementExtraction)
{
    // Example: "C:/x" gives "C:/x/fiches face a face". The listed characters are then removed from
    // the whole path, so a folder "a?b" becomes "ab"; ':' and '/' are not in the list, so drive
    // letters and separators remain.
    QString dossier = emplacementExtraction + QStringLiteral("/fiches face a face");
    for (const QChar interdit : {u'"', u'*', u'?', u'<', u'>', u'|'})
        dossier.remove(interdit);
    return dossier;
}

void PageInscriptionPDF::creerPDF()
{
    // 1.
    const std::unique_ptr<Destinataire> destinataire(m_wizard->getDestinataire());
    // The subscriber account's full name, written on the form as the verifier.
    const QString verificateur =
        ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_NOM_COMPLET, CONFIGURATION_ABONNE);

    // 2.
    Session* session = Trel::getSession();
    // Thrown as a pointer, like the other errors here, so initializePage's catch deletes it.
    if (!session)
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("PageInscriptionPDF::creerPDF")});
    // The default is stored in the session, so later forms and the save dialog start from the same
    // folder.
    if (session->getEmplacementExtraction().isEmpty())
        session->setEmplacementExtraction(dossierParDefaut());

    // 3.
    const QString dossier = dossierFiches(session->getEmplacementExtraction());
    // mkpath also succeeds when the folder already exists, so this only throws when creation
    // really fails.
    if (!QDir().mkpath(dossier))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{QStringLiteral("PageInscriptionPDF::creerPDF"),
                                                 QStringLiteral("Le repertoire d'extraction ") + dossier
                                                     + QStringLiteral(" n'a pas pu etre cree")});

    // 4.
    FicheFaceAFace fiche;
    // If creer throws, m_chemin keeps the empty value set by initializePage.
    m_chemin = fiche.creer(QDir(dossier), *destinataire, m_wizard->getJustificatifs(), verificateur, QString(),
                           QStringLiteral("Inscription d'un destinataire"), m_wizard->getAutreJustificatif(),
                           m_wizard->getNationalite(), m_wizard->getDateValidite(),
                           QStringLiteral("transmis par email\nau destinataire"), QString(), QDate::currentDate());
}

void PageInscriptionPDF::initializePage()
{
    // The form of earlier data must never be sent for these: a failed creation
    // leaves no form at all, and the request then stops at the missing file.
    m_chemin.clear();
    try {
        // Every failure is swallowed, typed or not, so the page still shows, just without a form.
        creerPDF();
    } catch (ExceptionsQuorvane* e) {
        // It has written its trace line; the page shows no form.
        delete e;
    } catch (...) {
    }
}

bool PageInscriptionPDF::isComplete() const
{
    // QWizard calls this each time it checks the page, so the preview follows m_chemin. The page
    // always reports complete; a missing form is caught later, when the request opens the file.
    ui.widgetApercuDocument->afficherFichier(m_chemin);
    return true;
}

void PageInscriptionPDF::ouvrir()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_chemin));
}

void PageInscriptionPDF::enregistrer()
{
    executerProtege("PageInscriptionPDF::enregistrer", [&] {
        // 1. The session keeps its extraction folder.
        Session* session = Trel::getSession();
        QString depart = session ? session->getEmplacementExtraction() : QString();
        if (depart.isEmpty())
            depart = dossierParDefaut();

        // 2.
        const QString choisi =
            QFileDialog::getSaveFileName(this, QStringLiteral("Sélection du répertoire de sauvegarde"),
                                         depart + QLatin1Char('/') + QFileInfo(m_chemin).completeBaseName(),
                                         QStringLiteral("*.pdf"));

        // 3.
        if (choisi.isEmpty() || m_chemin.isEmpty() || !QFile::copy(m_chemin, choisi))
            return;
        // Copying then removing moves the form. m_chemin follows it, so the registration thread
        // reads the form from its new place.
        QFile::remove(m_chemin);
        m_chemin = choisi;
    });
}
