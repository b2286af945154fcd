#pragma once

// Zomek's mail-merge window in this process, offscreen, over a logged-in
// subscriber without any operator: texts queued and treated by kind, the
// list actions, automation files turned into shared preparations, the
// claims-batch import, the service-level dialog and the summaries.
// The cases live by concern: tst_FenetreZomek.cpp (the fixture, the list
// actions, automation files, claims batches, summaries and questions),
// tst_FenetreZomekTextes.cpp (the arguments and the queue of texts) and
// tst_FenetreZomekDossierTravail.cpp (the working folder).
#include "ArretEchange.h"
#include "DisqueAmovible.h"
#include "DossierLectureSeule.h"
#include "FichierImmuable.h"
#include "FichiersAutomatisation.h"
#include "MotDePasseTest.h"
#include "PreparationTest.h"
#include "SupportEcrans.h"
#include "SupportZomek.h"
#include "VerrouRegistre.h"

#include "ArgumentsZomek.h"
#include "DelegateProgression.h"
#include "DialogCarnetAdresses.h"
#include "DialogFichiersContacts.h"
#include "DialogOptionsNiveauDeService.h"
#include "EntreesDossierXml.h"
#include "Fenetre.h"
#include "IdentitesPartagees.h"
#include "Images.h"
#include "ResumePreparations.h"
#include "TextesRecus.h"
#include "TabEnvoi.h"
#include "TabReception.h"
#include "Trel.h"
#include "panelEnveloppe.h"
#include "WizardGenerer.h"
#include "WizardGenererPageGeneration.h"

#include "ClesAutomatisation.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "publipostage/DossierTravail.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace F = FichiersAutomatisation;
using namespace ClesAutomatisation;

namespace EssaiFenetreZomek
{
inline const QString ABONNE = QStringLiteral("abonne@exemple.fr");

// The folder's rights, or -1 when it is no folder of this user (a link included).
inline int droitsDossier(const QString& chemin)
{
    struct stat etat {};
    if (::lstat(QFile::encodeName(chemin).constData(), &etat) != 0 || !S_ISDIR(etat.st_mode)
        || etat.st_uid != ::geteuid())
        return -1;
    return int(etat.st_mode & 07777);
}

// The trace lines written since the last call.
inline QString nouvellesTraces(const DossierEcrans& dossier)
{
    static qsizetype lues = 0;
    const QByteArray tout = dossier.lireTraces();
    if (lues > tout.size())
        lues = 0;
    const QString nouvelles = QString::fromUtf8(tout.mid(lues));
    lues = tout.size();
    return nouvelles;
}

// The questions that delete or empty, by the route that asks them.
enum class Suppression { ToutSupprimer, ToutSupprimerAvantGeneration, Vider, Preparation, Contact, TousContacts,
                         AjoutFichiersContacts, CourrierRecu };

struct Preparation
{
    int etat;
    int niveau;
    int nature;
    int retour;
    int options;
    int delai;
    int duplex;
    int couleur;
    int enveloppe;
    // Of unknown outcome: its whole frame may be with the operator.
    bool inconnue = false;
    // Deleted or replaced by the user (the record says so), still listed.
    bool ecartee = false;
    // The words of its doubt, as the gate that held it gave them; none: a
    // sending cut before its reply.
    QString avis = QString();
};
} // namespace EssaiFenetreZomek

Q_DECLARE_METATYPE(EssaiFenetreZomek::Preparation)

using namespace EssaiFenetreZomek;

class TestFenetreZomek : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    std::unique_ptr<Fenetre> m_fenetre;
    QString m_temporaire;
    QString m_xml;

    Session* session() { return Trel::getSession(); }
    ModelListeOperation* preparations() { return session()->getPreparations(); }

    void viderPreparations()
    {
        for (int i = preparations()->rowCount() - 1; i >= 0; --i)
            session()->supprimerPreparation(preparations()->getOperation(i));
    }

    Operation* ajouter(const QString& nom, int etat)
    {
        Operation* operation = session()->ajouterPreparation(
            PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0, PreparationTest::destinataire(nom)), true);
        operation->setEtat(etat);
        return operation;
    }

    QString dossierTest(const QString& nom) { return dossierVide(*m_dossier, nom); }

private Q_SLOTS:
    void initTestCase();
    void textesRecusSurLeDisque();
    void texteNonGardeDitALEcran();
    // The queue's folder (the settings folder) on a disk that goes: nothing
    // beneath the mount point, the texts kept in memory and written whole
    // once it is back; a text treated meanwhile never comes back.
    void fileDisqueDebranche_data();
    void fileDisqueDebranche();
    // Two lines of the queue with one mark: each a text of its own, under a
    // mark derived the same at every reading, written back when it can be.
    void textesRecusMarqueRepetee();
    // An earlier build's lines without a mark: marks derived from their
    // texts, the same at every reading.
    void textesRecusSansMarque();
    // The marks of the XML folder's inputs: kept for the same input, new
    // for other bytes or once removed, refused where they cannot be kept.
    void entreesDossierXml();
    // A shared folder's identities, read without touching the list.
    void identitesDuPartage();

    void cleanupTestCase();

    // --- Set-up -------------------------------------------------------------------

    // The client window's menu bar, "Quitter" in place of log-out; the
    // sending tab's table with its recipient and progress columns only.
    void menuEtColonnes();

    // The total progress is drawn as a bar (mended: it showed the bare
    // number), without its selection rectangle.
    void barreDeProgression();

    // The envelope panel without its date, in a column it fits without a
    // sideways scroll bar (mended: the tab's envelope group kept its 350 px).
    void panneauEnveloppe();

    // "N contacts chargés" follows the address book through the session
    // (mended: it kept the count of the set-up): an addition, a deletion, an
    // import (rows added unannounced, then one reset), deleting them all.
    void nombreContacts();

    // --- Arguments handed over ------------------------------------------------------

    void argumentAbsolu_data();

    // A path handed to the first Zomek names the file in the folder the user
    // started from (mended: the first Zomek read it in its own folder).
    void argumentAbsolu();

    // The program's name and the proxifier's final marker are no paths.
    void argumentsDuProgramme();

    // --- List actions ---------------------------------------------------------------

    // "Tout supprimer" on an empty list: no box, the letters folder emptied
    // ("courriers" and "images" stay). Mended: only what the program made is
    // deleted; the folder that the setting names may be the user's, and its
    // own files and folders stayed only when the clean-up left them alone.
    void toutSupprimerListeVide();

    // A declined "Tout supprimer" keeps everything; a confirmed one with
    // Cancel offered keeps the temporary files.
    void toutSupprimerConfirme();
    // Every letter deleted while the disk keeps their store (its folder
    // immutable): the box names it
    // (mended: nothing said, the letters back at the next start).
    void toutSupprimerRefuse();

    void toutSupprimerRegistreRefuse_data();

    // "Tout supprimer" and "Vider" while the record of the letters' fate
    // cannot take the deletion (the settings folder read-only; another
    // program holding the record, "Arrêter" pressed meanwhile): refused and
    // told in one box naming the folder, the letters listed as they were
    // (mended: they left the list and the act waited in memory).
    void toutSupprimerRegistreRefuse();

    // "Tout supprimer" over many letter files: the click returns before
    // they are gone, the letters folder clean; a thread removes them all.
    void toutSupprimerSansAttendreLesFichiers();

    // While "Tout supprimer" asks, an automation file handed over would
    // synchronise the shared preparations, which frees the sent ones: the
    // text waits for the answer, and the deletion takes the preparations the
    // question counted, held so that a freed one is seen (mended: a bare copy
    // taken before the question was deleted, a use after
    // free that the sanitizers report).
    void toutSupprimerPendantQuestion();

    // "Vider" takes out the preparations sent successfully only.
    void vider();

    void suppressionEnUnePasse_data();

    // Deleting many letters ("Tout supprimer", "Vider", select all then
    // "Supprimer") takes exactly those out, in one pass: the views told once,
    // the list refreshed a bounded number of times and never re-sorted
    // (mended: each letter was taken out alone and the whole list re-sorted
    // after it, quadratic in the letters).
    void suppressionEnUnePasse();

    // A recipient made incomplete puts its letter first: the list re-sorted
    // as one move of its rows, told once, and not again when nothing moves
    // (mended: every row was taken out and put back one at a time).
    void classementEnUnDeplacement();

    // --- Closing --------------------------------------------------------------------

    void fermeture_data();

    // Closing hands over to the client window, which asks; "Non" keeps both
    // open. An empty list empties the temporary folder first, a list that
    // still holds letters keeps their files.
    void fermeture();

    // The temporary folder's clean-up never empties the root, home or an
    // ancestor of home, whatever the setting names.
    void dossierNettoyable_data();

    void dossierNettoyable();

    // --- The working folder -------------------------------------------------------

    // Without a setting, the user's own folder, private with its sub-folders,
    // which are marked as the program's; one found open to others is closed.
    void dossierTravailParDefaut_data();

    void dossierTravailParDefaut();

    // A link in the user's own folder's place is never followed: a private
    // folder of a random name stands in, and the link's target stays empty.
    void dossierTravailParDefautLien();

    // The folder a setting names: the sub-folders the program makes are its
    // own and emptied of their files, and taken again by the next session.
    void dossierTravailRegle();

    // A "courriers" or "images" of the user's (a folder, a link, a file) in
    // the folder the setting names: the program works in a numbered folder
    // of its own beside it, and the user's place stays as it was.
    void dossierTravailRegleDejaLa_data();

    void dossierTravailRegleDejaLa();

    // The stand-in for a default folder that is a link, in a temporary
    // location of the test's own: marked as the program's, taken again by
    // the same session, and gone with every letter and image once the
    // session ends (mended: each session left one behind, letters and all).
    void dossierTravailRemplacantSupprime();

    // What earlier sessions left in the temporary location: their stand-ins
    // (marked or of an earlier version) are cleaned by the next session;
    // one of a session that still runs, of another account, a link, or
    // holding something the program did not make, is left as it is.
    void dossierTravailRemplacantsPrecedents_data();

    void dossierTravailRemplacantsPrecedents();

    // A marked "courriers" or "images" of another account in the folder the
    // setting names is not the program's: a folder of its own beside it
    // takes its part, and the other stays as it was (mended: it was trusted
    // and emptied whoever owned it).
    void dossierTravailAutreProprietaire_data();

    void dossierTravailAutreProprietaire();

    // A folder the program cannot make or mark: none is given, with the
    // reason (mended: the path of a folder just removed was given, and the
    // writes made it again, unmarked).
    void dossierTravailImpossible_data();

    void dossierTravailImpossible();

    // Neither the user's own folder nor a stand-in can be had: no folder,
    // with the reason, and nothing written through the user's link.
    void dossierTravailSansDossierPrive();

    // --- Automation files ---------------------------------------------------------

    // Two files and a sub-folder holding one: three shared preparations, the
    // progress a third at a time, the files deleted, the emptied sub-folder
    // removed, the XML folder kept. A file naming "../x.pdf" deletes nothing
    // outside its folder.
    void creerPreparationsXML();
    // The shared folder's disk gone: "Créer préparations" is told, writes
    // nothing beneath the mount point, removes no input file, takes no
    // shared letter for a colleague's; once back, every letter is made.
    void creerPreparationsPartageDebranche_data();
    void creerPreparationsPartageDebranche();
    // An input whose removal the disk refuses: made once however often the
    // button is pressed, the refusal told each time.
    void creerPreparationsRetraitRefuse_data();
    void creerPreparationsRetraitRefuse();

    // --- Claims batch -------------------------------------------------------------

    void lotVandril_data();

    // Rows of a batch: letters and attachments found beside the batch from
    // another current folder; CODE_AR "lre" any case gives 0x20, another or
    // empty value 0x10, plus 0x2 above level 20; a "../" cell is that row's
    // error only.
    void lotVandril();

    // A batch the import dialog cannot open: its message, then nothing more
    // (no service-level question, no walk over a missing file).
    void lotIllisible();

    // The service-level dialog: Ok and Escape both give the checked level
    // (40 preset), "Aucun" gives -1.
    void niveauDeService_data();

    void niveauDeService();

    // --- Summaries ------------------------------------------------------------------

    void resume_data();

    void resume();

    // The address book's first opening in a session, from the window's
    // button: at its layout's size, frame and all on the screen.
    void carnetPremiereOuverture();

    // Return or Escape pressed on a question that deletes or empties deletes
    // nothing: No is the default of every such question (a mended fault:
    // with no default button, Return answered Yes).
    void retourNeSupprimeRien_data();

    void retourNeSupprimeRien();

    // --- The queue of texts -----------------------------------------------------

    // A text left by an earlier run whose letters lie in the shared folder
    // only: none made again.
    void texteReprisDansLePartage();

    // An automation file handed over while the shared folder cannot take its
    // preparation (gone, read-only): told, kept in the queue on the disk, and
    // made once at the next pass; the texts behind it are not held back.
    void texteXmlPartageInaccessible_data();
    void texteXmlPartageInaccessible();

    void file_data();

    // Last: a second window takes the process-wide XML folder with it.
    // Texts received while the window is busy wait, then go in arrival order,
    // each by its kind; a failing one is shown once and the others go on.
    void file();

    // The very last case: "Oui" ends the run with 0, the window closed.
    void fermetureConfirmee();
};
