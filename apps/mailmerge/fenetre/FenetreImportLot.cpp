// The claims-batch import of the mail-merge window: one preparation per row
// of a Vandril batch, its recipient from the row, its letter and attachments
// from the "Document_" cells.
#include "DialogImport.h"
#include "DialogOptionsNiveauDeService.h"
#include "Fenetre.h"
#include "Trel.h"
#include "enregistrerApresAction.h"

#include "DossierEntree.h"

#include "contacts/FichierContact.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <memory>
#include <vector>

namespace
{
// Columns whose header starts with this mark the documents: the first such column in header order
// names the letter, any later one an attachment.
const QString PREFIXE_DOCUMENT = QStringLiteral("Document_");
// Matched without regard to case; a cell reading "LRE" in any case stops the paper copy, and any
// other value, empty included, forces one.
const QString CODE_AR = QStringLiteral("CODE_AR");
constexpr int NIVEAU_PRESELECTIONNE = Enveloppe::RECOMMANDE_AR;

// A "Document_" cell names a file beside the batch: one that leads out of
// the batch's folder ("..", an absolute path, a link outward) is refused.
QString cheminDocument(const DossierEntree& dossier, const QString& cellule)
{
    // An empty answer from resoudre means the cell leads out of the batch's folder. The exception
    // is caught by the row loop of Vandril_importerLot, which shows it and drops only that row.
    const QString chemin = dossier.resoudre(cellule);
    if (chemin.isEmpty())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT,
                                     QStringList{cellule, QStringLiteral("Fenetre::Vandril_importerLot(const QFileInfo& fichierCSV)"),
                                                 QStringLiteral("hors du répertoire du lot")});
    return chemin;
}
} // namespace

// The rows are read through the contact-import dialog with fixed column headers. A level is asked
// for once for the whole batch. Every row becomes an envelope held in memory, and only once all
// rows are read are they marked and handed to the session. Ranks count only rows that name a
// letter, so they are known only at the end.
void Fenetre::Vandril_importerLot(const QFileInfo& fichierCSV)
{
    // 1.
    if (refuserPendantTraitement())
        return;
    // 2.
    if (!fichierCSV.exists())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT,
                                     QStringList{fichierCSV.filePath(),
                                                 QStringLiteral("Fenetre::Vandril_importerLot(const QFileInfo& fichierCSV)")});
    // 3.
    const Traitement traitement(*this);
    Session* session = Trel::getSession();
    auto modele = std::make_unique<ModelListeContact>();
    auto dialogue = std::make_unique<DialogImport>(this, modele.get(), QString());
    dialogue->initialiser();
    dialogue->setFichier(fichierCSV.filePath());
    // Empty strings leave a field unmapped; ";" is the batch's separator.
    dialogue->chargerEntetes(QString(), QString(), QStringLiteral("Civilite"), QStringLiteral("Nom"),
                             QStringLiteral("Prenom"), QString(), QString(), QStringLiteral("Adresse_1"),
                             QStringLiteral("Adresse_2"), QStringLiteral("Adresse_3"), QStringLiteral("Adresse_4"),
                             QStringLiteral("CP"), QStringLiteral("Ville"), QStringLiteral("LRE_Email"),
                             QStringLiteral("LRE_Mobile"), QString(), QString(), QStringLiteral(";"));
    // A file the dialog could not open has been reported by it: there is no
    // row to read.
    FichierContact* fichier = dialogue->getFichierContact();
    if (!fichier)
        return;
    dialogue->on_MatchTransfertAllItems();

    // 4.
    Trace::tracer(QStringLiteral("***** GENERATION D'UN LOT VANDRIL *****"));
    ui.groupBoxToolbar->setEnabled(false);
    ui.groupBoxListe->setEnabled(false);
    ModelListeOperation* preparations = session->getPreparations();
    // The earlier state is kept and restored by terminer, so a caller that had already blocked the
    // list keeps it blocked.
    const bool bloques = preparations->blockSignals(true);

    // Runs on every exit past this point: the "Aucun" return, a thrown exception and the normal
    // end. Progress is left at 1 of 1, shown as finished.
    const auto terminer = [&] {
        // 8.
        preparations->blockSignals(bloques);
        preparations->rafraichir();
        ui.groupBoxToolbar->setEnabled(true);
        ui.groupBoxListe->setEnabled(true);
        setFocus();
        if (m_progressionTotale) {
            m_progressionTotale->setTotal(1);
            m_progressionTotale->setCourant(1);
        }
    };

    try {
        // 5.
        int niveau = NIVEAU_PRESELECTIONNE;
        {
            DialogOptionsNiveauDeService niveauService(nullptr);
            niveauService.setNiveauService(NIVEAU_PRESELECTIONNE);
            // The dialog's result is not checked; only the level it holds afterwards decides.
            niveauService.exec();
            niveau = niveauService.getNiveauService();
        }
        // "Aucun": no level to send at, nothing to import.
        if (niveau < 0) {
            Trace::tracer(QStringLiteral("aucun niveau de service choisi : lot non importe"));
            terminer();
            return;
        }
        // 6.
        const OptionsCommunes communes = optionsCommunes();
        // Used as it stands only by rows read before any CODE_AR cell. Once a CODE_AR column is
        // read, it replaces the wizard's options with the registered flag and one paper flag, and
        // later rows inherit that until their own CODE_AR cell is read.
        int options = communes.options | (niveau > Enveloppe::PRIORITAIRE ? OptionsEnveloppe::ACCEPTE_RECOMMANDE : 0);

        // 7.
        const DossierEntree dossier(fichierCSV.absoluteFilePath());
        const QStringList entete = fichier->getEntete();
        // The letters of a handed batch are known by its mark and their rank
        // among the rows that name one: a batch imported again (its import
        // cut by a stop) makes none of those it made.
        std::vector<std::unique_ptr<Enveloppe>> lettres;
        while (!fichier->estTermine()) {
            const QStringList ligne = fichier->lireLigne();
            // The last read can return cells and end the file at once; such a row is still
            // treated.
            if (fichier->estTermine() && ligne.isEmpty())
                break;
            try {
                QString courrier;
                QStringList piecesJointes;
                bool premierDocument = true;
                // A row shorter than the header leaves its missing columns unread, so no document
                // or CODE_AR is found there.
                for (int colonne = 0; colonne < entete.size() && colonne < ligne.size(); ++colonne) {
                    const QString& nom = entete.at(colonne);
                    const QString& cellule = ligne.at(colonne);
                    if (nom.startsWith(PREFIXE_DOCUMENT)) {
                        // The first "Document_" column stays the letter's even when empty.
                        // Example: Document_1 empty and Document_2 "a.pdf" makes a.pdf an
                        // attachment, so the row has no letter and is skipped.
                        if (premierDocument) {
                            premierDocument = false;
                            if (!cellule.isEmpty())
                                courrier = cheminDocument(dossier, cellule);
                        } else if (!cellule.isEmpty()) {
                            piecesJointes << cheminDocument(dossier, cellule);
                        }
                    } else if (nom.compare(CODE_AR, Qt::CaseInsensitive) == 0) {
                        options = (niveau > Enveloppe::PRIORITAIRE ? OptionsEnveloppe::ACCEPTE_RECOMMANDE : 0)
                                  | (cellule.compare(QStringLiteral("LRE"), Qt::CaseInsensitive) == 0
                                         ? OptionsEnveloppe::PAPIER_INHIBE
                                         : OptionsEnveloppe::PAPIER_FORCE);
                    }
                }
                // A row whose letter cell is empty names no letter.
                if (courrier.isEmpty())
                    continue;
                // Owned here for the row; Enveloppe receives it dereferenced.
                const std::unique_ptr<Destinataire> destinataire(dialogue->creerDestinataire(ligne));
                auto enveloppe = std::make_unique<Enveloppe>(
                    niveau, communes.typeLettreT, session->getProfil(), *destinataire, courrier, piecesJointes,
                    *communes.metaDonnees, options, *communes.infosCourrierHybride, communes.delaiPapier,
                    communes.dateValidite, communes.niveauServiceRetour);
                Trace::tracer(enveloppe->toString());
                // Not added yet: the identities below need the final count of letters.
                lettres.push_back(std::move(enveloppe));
            } catch (ExceptionsQuorvane* e) {
                Trel::afficherException(e);
                delete e;
            }
        }
        QList<IdentiteLettre> identites;
        // Only a handed batch carries a mark; a batch chosen by the user adds every letter
        // unmarked.
        if (m_marqueTexte)
            for (qint32 rang = 0; rang < qint32(lettres.size()); ++rang)
                identites << IdentiteLettre::deRang(*m_marqueTexte, rang);
        const QSet<IdentiteLettre> faites =
            identites.isEmpty() ? QSet<IdentiteLettre>() : lettresDejaFaites(identites, m_texteRepris);
        for (qsizetype rang = 0; rang < qsizetype(lettres.size()); ++rang) {
            if (!identites.isEmpty()) {
                // A letter made by an earlier import is left in the vector and freed with it; its
                // documents stay beside the batch.
                if (faites.contains(identites.at(rang))) {
                    Trace::tracer(QStringLiteral("courrier déjà fait par un traitement précédent du texte : ")
                                  + identites.at(rang).texte());
                    continue;
                }
                lettres.at(size_t(rang))->setIdentite(identites.at(rang));
            }
            // release gives the envelope to the session, so the vector no longer frees it.
            session->ajouterPreparation(lettres.at(size_t(rang)).release(), false);
        }
    } catch (...) {
        terminer();
        throw;
    }
    terminer();
    // Saved once the list follows the session again, so the imported letters are on disk before
    // the next action.
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
}
