// The letter generation of the mail-merge window: a batch PDF, or a folder of
// PDFs, cut into letters; one preparation per letter with the wizard's
// options, its claim number and its recipient found in the address book.
#include "Fenetre.h"
#include "PanelGenerationOptions.h"
#include "Trel.h"
#include "WizardGenerer.h"
#include "enregistrerApresAction.h"
#include "executerProtege.h"
#include "relireCarnet.h"

#include "publipostage/AssociationContacts.h"
#include "publipostage/NumeroSinistre.h"
#include "publipostage/PDFFichier.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "exchange/RetenueListes.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <memory>

void Fenetre::assistantGeneration()
{
    // Over a pass the generation would be refused only after the wizard.
    if (m_traitements > 0 && refuserPendantTraitement())
        return;
    // Texts received while the wizard runs wait for the end of the generation.
    m_occupe = true;
    executerProtege("Fenetre::assistantGeneration", [this] {
        m_wizardGenerer->preparer();
        m_wizardGenerer->restart();
        if (m_wizardGenerer->exec() != QDialog::Accepted)
            return;
        if (m_wizardGenerer->estViderPreparations() && toutSupprimer(true) == QMessageBox::Cancel)
            return;
        genererCourriers();
    });
    traiterMessages();
}

void Fenetre::generer()
{
    // Shown here, once, whoever called: a button, the queue of texts or the
    // wizard; nothing reaches the event loop.
    executerProtege("Fenetre::generer", [this] { genererCourriers(); });
    reprendreMessages();
}

void Fenetre::genererCourriers()
{
    // 1.
    if (refuserPendantTraitement())
        return;
    // 2.
    const QString entree = m_wizardGenerer->getCheminEntree();
    const QFileInfo info(entree);
    if (entree.isEmpty() || !info.exists()) {
        refuserEntree(tr("Fichier PDF ou répertoire non valide :\n") + entree);
        return;
    }
    // A FIFO, a device or a socket (or a link to one): nothing internal
    // failed, the user is told what the file is not.
    if (!info.isFile() && !info.isDir()) {
        refuserEntree(tr("Ce fichier n'est pas un fichier PDF ordinaire :\n") + entree);
        return;
    }
    Session* session = Trel::getSession();
    ModelListeOperation* modele = session->getPreparations();
    const Traitement traitement(*this);

    // 3.
    Trace::tracer(QStringLiteral("***** GENERATION *****"));
    ui.groupBoxToolbar->setEnabled(false);
    ui.groupBoxListe->setEnabled(false);
    bool signauxBloques = false;
    bool bloquesAvant = false;
    // The model's signals never stay blocked after a failure: the list would
    // stop following the session.
    const auto retablir = [&] {
        if (signauxBloques) {
            modele->blockSignals(bloquesAvant);
            signauxBloques = false;
        }
        ui.groupBoxToolbar->setEnabled(true);
        ui.groupBoxListe->setEnabled(true);
        setFocus();
    };
    // A generation that makes nothing leaves no part-way progress behind it:
    // nothing runs any more.
    const auto abandonner = [&] {
        if (m_progressionTotale)
            m_progressionTotale->setPourcentage(0);
        retablir();
    };

    try {
        // 5.
        const QStringList courriers = decouper(info, exigerRepertoireCourriers());
        // Nothing to make (the user declined a batch without marker).
        if (courriers.isEmpty()) {
            Trace::tracer(QStringLiteral("***** AUCUN COURRIER *****"));
            abandonner();
            return;
        }

        // 6. Levels above 20 are registered: the wizard has told the sender
        // that the recipient's consent is needed.
        const int niveau = m_wizardGenerer->getNiveauService();
        const int typeLettreT = m_wizardGenerer->getTypeLettreT();
        const QStringList piecesJointes = m_wizardGenerer->getPiecesJointes();
        const int options = m_wizardGenerer->getOptions()
                            | (niveau > Enveloppe::PRIORITAIRE ? int(OptionsEnveloppe::ACCEPTE_RECOMMANDE) : 0);
        const std::unique_ptr<InfosCourrierHybride> infos(m_wizardGenerer->getInfosCourrierHybride());
        const int delaiPapier = m_wizardGenerer->getDelaiPapier();
        const std::unique_ptr<MetaDonnees> meta(m_wizardGenerer->getMetaDonnees());
        const QDateTime dateValidite = m_wizardGenerer->getDateValiditeLettreT();
        const int niveauRetour = m_wizardGenerer->getNiveauServiceRetour();
        m_titreGeneration = meta->getTitre();

        // 7.
        bloquesAvant = modele->blockSignals(true);
        signauxBloques = true;
        // 8. The letters of a handed text are known by its mark and their
        // rank: a text treated again (its treatment cut by a stop, or left in
        // a queue that could not be rewritten) makes none of those it made.
        QList<IdentiteLettre> identites;
        if (m_marqueTexte)
            for (qint32 rang = 0; rang < qint32(courriers.size()); ++rang)
                identites << IdentiteLettre::deRang(*m_marqueTexte, rang);
        const QSet<IdentiteLettre> faites =
            identites.isEmpty() ? QSet<IdentiteLettre>() : lettresDejaFaites(identites, m_texteRepris);
        for (qsizetype rang = 0; rang < courriers.size(); ++rang) {
            const QString& courrier = courriers.at(rang);
            if (!identites.isEmpty() && faites.contains(identites.at(rang))) {
                Trace::tracer(QStringLiteral("courrier déjà fait par un traitement précédent du texte : ")
                              + identites.at(rang).texte());
                QFile::remove(courrier);
                continue;
            }
            try {
                extraireNumeroSinistre(courrier, meta.get());
                Operation* operation = session->ajouterPreparationFichiers(
                    niveau, typeLettreT, Destinataire(), courrier, piecesJointes, *meta, options, *infos, delaiPapier,
                    dateValidite, niveauRetour);
                if (operation && operation->getEnveloppe() && !identites.isEmpty())
                    operation->getEnveloppe()->setIdentite(identites.at(rang));
            } catch (ExceptionsQuorvane* e) {
                Trel::afficherException(e);
                delete e;
            }
        }
        // 10.
        associerTout();
        modele->blockSignals(bloquesAvant);
        signauxBloques = false;
        modele->rafraichir();
    } catch (ExceptionsQuorvane* e) {
        abandonner();
        // The working folder gone: nothing was made, told in its words.
        const QString perdu = dossierTravailPerdu();
        if (perdu.isEmpty())
            throw;
        delete e;
        direTravailPerdu(tr("Génération impossible"), tr("Les courriers n'ont pas été générés"), perdu, entree,
                         tr("relancez la génération"));
        return;
    } catch (...) {
        abandonner();
        throw;
    }
    // 11.
    retablir();
    // The letters are on the disk before the next action: a kill loses none.
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
}

QStringList Fenetre::decouper(const QFileInfo& entree, const QString& dossierCourriers)
{
    const QString nomImage = m_wizardGenerer->getImageDecoupe();
    const QString image = nomImage.isEmpty() ? QString() : exigerRepertoireImages() + QLatin1Char('/') + nomImage;
    const QString phrase = m_wizardGenerer->getPhraseDecoupe();
    const bool surPhrase = m_wizardGenerer->estDecoupeSurPhrase();
    const bool premierePage = m_wizardGenerer->estDecoupePremierePage();

    QStringList courriers;
    if (entree.isFile()) {
        {
            PDFFichier pdf(entree.filePath());
            courriers = surPhrase ? pdf.decouperSurPhrase(dossierCourriers, phrase, premierePage, m_progressionTotale)
                                  : pdf.decouperSurImage(dossierCourriers, image, premierePage, m_progressionTotale);
        }
        // No marker: the whole file is one letter, once the user agrees.
        if (courriers.isEmpty() && accepterSansMarqueur(surPhrase, surPhrase ? phrase : nomImage, false)) {
            const QString copie = nomFichierPdfLibre(dossierCourriers + QLatin1Char('/') + entree.fileName());
            copierFichierOrdinaire(entree.filePath(), copie);
            courriers << copie;
        }
        return courriers;
    }
    // A folder follows the split chosen for a file: a phrase split never
    // falls back on an image left in the options' list.
    courriers = PDFFichier::decouperRepertoire(entree.absoluteFilePath(), dossierCourriers, image, phrase, surPhrase,
                                               premierePage, m_progressionTotale);
    if (courriers.isEmpty()) {
        const QFileInfoList pdfs = PDFFichier::listerPdf(entree.absoluteFilePath());
        if (!pdfs.isEmpty() && !accepterSansMarqueur(surPhrase, surPhrase ? phrase : nomImage, true))
            return courriers;
        for (const QFileInfo& pdf : pdfs) {
            const QString copie = nomFichierPdfLibre(dossierCourriers + QLatin1Char('/') + pdf.fileName());
            copierFichierOrdinaire(pdf.absoluteFilePath(), copie);
            courriers << copie;
        }
    }
    return courriers;
}

void Fenetre::refuserEntree(const QString& texte)
{
    // The path is the user's: shown as it is, never read as markup.
    QMessageBox boite(QMessageBox::Critical, tr("erreur"), texte, QMessageBox::Ok, this);
    boite.setTextFormat(Qt::PlainText);
    boite.exec();
}

// A batch in which the marker never occurs would become one letter for the
// first addressee without a word: the user is asked first, and Cancel makes
// nothing. A marker never set (a new account's image split) is told as such,
// not as a marker missing from the batch.
bool Fenetre::accepterSansMarqueur(bool surPhrase, const QString& marqueurChoisi, bool repertoire)
{
    QString marqueur;
    if (surPhrase)
        marqueur = marqueurChoisi.isEmpty() ? tr("aucune phrase de découpage n'est définie : ")
                                            : tr("phrase de découpage introuvable : ");
    else
        marqueur = marqueurChoisi.isEmpty() ? tr("aucune image de découpage n'est définie : ")
                                            : tr("image de découpage introuvable : ");
    const QString suite = repertoire ? tr("chaque fichier du répertoire forme un seul courrier")
                                     : tr("le lot entier forme un seul courrier");
    QMessageBox question(QMessageBox::Warning, tr("Quorvane"), marqueur + suite, QMessageBox::NoButton, this);
    question.setTextFormat(Qt::PlainText);
    QPushButton* continuer = question.addButton(tr("Continuer"), QMessageBox::AcceptRole);
    QPushButton* annuler = question.addButton(tr("Annuler"), QMessageBox::RejectRole);
    question.setDefaultButton(annuler);
    question.setEscapeButton(annuler);
    question.exec();
    const bool accepte = question.clickedButton() == continuer;
    Trace::tracer(marqueur + suite + (accepte ? QStringLiteral(" : continuer") : QStringLiteral(" : annulé")));
    return accepte;
}

void Fenetre::extraireNumeroSinistre(const QString& cheminCourrier, MetaDonnees* meta)
{
    NumeroSinistre::extraire(cheminCourrier, meta, m_titreGeneration);
}

void Fenetre::associerTout()
{
    if (refuserPendantEnvoi())
        return;
    // The addresses the user last saved, in either program: read before the
    // pass holds the book.
    relireCarnet();
    // Events run between the letters over the contacts taken at the start.
    std::unique_ptr<ExceptionsQuorvane> refus;
    {
        const RetenueListes retenue(*Trel::getSession());
        refus = AssociationContacts::associerTout(Trel::getSession()->getPreparations(), contacts(),
                                                  m_progressionTotale, m_repertoireCourriers);
    }
    // The letters made keep the recipients given them; those whose
    // recipient would change stay as they were, and the user is told why.
    if (refus)
        Trel::afficherException(refus.release());
}

Fenetre::OptionsCommunes Fenetre::optionsCommunes() const
{
    OptionsCommunes communes;
    communes.typeLettreT = m_wizardGenerer->getTypeLettreT();
    communes.options = m_wizardGenerer->getOptions();
    communes.infosCourrierHybride.reset(m_wizardGenerer->getInfosCourrierHybride());
    communes.delaiPapier = m_wizardGenerer->getDelaiPapier();
    communes.metaDonnees.reset(m_wizardGenerer->getMetaDonnees());
    communes.niveauServiceRetour = m_wizardGenerer->getNiveauServiceRetour();
    communes.dateValidite = m_wizardGenerer->getDateValiditeLettreT();
    return communes;
}
