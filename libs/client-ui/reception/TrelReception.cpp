// The main window's operations on received mail: pickup start and end,
// acknowledgement signing and refusal, extraction with printing, deletion.
#include "Trel.h"
#include "executerProtege.h"

#include "AvisAccuseEnEchec.h"
#include "CibleOperations.h"
#include "DialogCertificat.h"
#include "DialogLogin.h"
#include "DialogReleveInvite.h"
#include "PopUpReleve.h"
#include "TabReception.h"
#include "PopupEchange.h"
#include "MotsDossier.h"
#include "SauvegardeRetiree.h"
#include "ThreadReleveAbonne.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "exchange/SuppressionFichiers.h"
#include "model/Enveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr int DELAI_IMPRESSION_MS = 30000;

QStringList entrees(const QString& dossier)
{
    return QDir(dossier).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The sending's own refusal, in its words.
void avertirEnvoiEnCours(QWidget* parent)
{
    QMessageBox::warning(parent, QStringLiteral("Envoi en cours"), QStringLiteral("Veuillez attendre la fin de l'envoi."),
                         QMessageBox::Ok);
}
} // namespace

void Trel::relever()
{
    try {
        // 1. A pickup or transfer under way: nothing. The session's sending is
        // one: the popup counts on the overall progress that the sending
        // moves, which two runs would carry past 100 %.
        Session* session = getSession();
        if (session->isRunning()) {
            Trace::tracer(QStringLiteral("Trel::relever - envoi en cours, relève non lancée"));
            // The user asked (the button, a menu): told why nothing starts.
            avertirEnvoiEnCours(isVisible() ? this : nullptr);
            return;
        }
        ModelListeOperation* receptions = session->getReceptions();
        for (int ligne = 0; ligne < receptions->rowCount(); ++ligne) {
            const Operation* operation = receptions->getOperation(ligne);
            if (!operation)
                continue;
            const double progression = operation->getProgression();
            if (progression == Operation::EN_COURS || progression == Operation::PAS_COMMENCE || progression > 0)
                return;
        }
        // 2.
        if (!session->estAbonne()) {
            m_dialogReleveInvite->show();
            return;
        }
        // 3. A run still ending (its result not yet delivered) is not started again.
        if (m_threadReleve->isRunning())
            return;
        m_popUpReleve->reinitialiser();
        m_popUpReleve->show();
        m_threadReleve->lancer();
    } catch (ExceptionsQuorvane* e) {
        afficherException(e);
        delete e;
    } catch (...) {
        afficherException(nullptr);
    }
}

void Trel::on_ReleveTerminee(int nbrCourriers, ExceptionsQuorvane* exception)
{
    // The exception stays the pickup thread's: shown here, never deleted.
    try {
        // 1.
        m_popUpReleve->hide();
        QCoreApplication::processEvents();
        // 2. The letters that came: a pickup started may fail (its letter
        // stays with the operator), and is no new letter here; nor is one
        // the list held already, which the operator handed out again.
        if (!m_annonceNouveauxConfiee)
            annoncerNouveauxCourriers(m_threadReleve->nombreRecus());
        // 3. A folder the letters need gone with its disk: nothing was asked
        // of the operator, which keeps them; told in the folder's words, not
        // as a fault for the support.
        if (nbrCourriers < 0 && exception && exception->getCode() == CodeErreur::FICHIER_ECRIRE) {
            Session* session = getSession();
            const QString perdu = session->dossierReleveInaccessible();
            if (!perdu.isEmpty()) {
                const QString titre = QStringLiteral("Relève impossible");
                const QString debut = QStringLiteral("Votre courrier n'a pas été relevé : ");
                // The save folder removed or renamed by the user: the ways
                // out, at the user's word.
                if (perdu == session->getEmplacementSauvegarde() && SauvegardeRetiree::estRetiree(*session))
                    SauvegardeRetiree::proposer(
                        titre, debut + MotsDossier::inaccessible(perdu, MotsDossier::Cause::Retire)
                                   + QStringLiteral(". Il reste en attente chez Quorvane.\n\n")
                                   + SauvegardeRetiree::remede(QStringLiteral(
                                       "laisse tout tel quel. Une fois le dossier là, relevez votre courrier de nouveau.")));
                else
                    afficherMessage(QMessageBox::Warning, titre,
                                    debut + DossierEtabli::texteInaccessible(perdu)
                                        + QStringLiteral(". Il reste en attente chez Quorvane : relevez-le de nouveau "
                                                         "une fois son disque rebranché."),
                                    QString());
                mettreAJourTitre();
                return;
            }
        }
        // Letters picked up that the disk would not take: not acknowledged,
        // the operator keeps them; told once, why and where they wait.
        direNonEnregistrees();
        if (nbrCourriers < 0) {
            const bool refusCompte = exception && exception->getCode() == CodeErreur::SERVICE_LOGIN;
            afficherException(exception);
            if (refusCompte) {
                getSession()->setSauverLoginMotDePasse(false);
                m_dialogLogin->vider();
                deconnecter();
                return;
            }
        }
        // 4.
        mettreAJourTitre();
    } catch (ExceptionsQuorvane* e) {
        afficherException(e);
        delete e;
    } catch (...) {
        afficherException(nullptr);
    }
}

void Trel::direNonEnregistrees()
{
    // Each failure told once: a row and the error it ended with (a row freed
    // meanwhile is dropped; one that fails again has a new error).
    static std::vector<std::pair<QPointer<Operation>, const ExceptionsQuorvane*>> dites;
    dites.erase(std::remove_if(dites.begin(), dites.end(), [](const auto& dite) { return dite.first.isNull(); }),
                dites.end());
    const ModelListeOperation* receptions = getSession()->getReceptions();
    int nombre = 0;
    QStringList causes;
    for (int ligne = 0; ligne < receptions->rowCount(); ++ligne) {
        Operation* operation = receptions->getOperation(ligne);
        const ExceptionsQuorvane* erreur = operation ? operation->getErreur() : nullptr;
        const QString cause = Operation::causeNonEnregistree(erreur);
        if (cause.isEmpty() || operation->getProgression() != Operation::ECHEC
            || std::any_of(dites.cbegin(), dites.cend(),
                           [&](const auto& dite) { return dite.first == operation && dite.second == erreur; }))
            continue;
        dites.emplace_back(operation, erreur);
        ++nombre;
        if (!causes.contains(cause))
            causes << cause;
    }
    if (nombre == 0)
        return;
    const QString texte = (nombre == 1 ? QStringLiteral("Un courrier n'a pas été enregistré sur ce poste : ")
                                       : QStringLiteral("%1 courriers n'ont pas été enregistrés sur ce poste : ").arg(nombre))
                          + causes.join(QStringLiteral(" ; "))
                          + (nombre == 1 ? QStringLiteral(".\n\nIl n'a pas été relevé : il reste en attente chez "
                                                          "Quorvane, qui le garde.")
                                         : QStringLiteral(".\n\nIls n'ont pas été relevés : ils restent en attente "
                                                          "chez Quorvane, qui les garde."))
                          + QStringLiteral("\n\nVérifiez ou remplacez ce disque (ou choisissez un autre dossier de "
                                           "sauvegarde dans les préférences), puis relevez de nouveau votre courrier.");
    MotsDossier::avertir(this, QStringLiteral("Relève incomplète"), texte);
}

bool Trel::traiterErreurAccuse(ExceptionsQuorvane* exception)
{
    Session* session = getSession();
    session->effacerAuthentification();
    const int code = exception->getCode();
    if (code != CodeErreur::CRYPTO_ENGINE_ANNULER_SAISIE)
        afficherException(exception);
    delete exception;
    switch (code) {
    case CodeErreur::SERVICE_CODE_FAUX:
    case CodeErreur::CERTIFICAT_MOT_DE_PASSE:
        return true;
    case CodeErreur::CERTIFICAT_FORMAT:
    case CodeErreur::CERTIFICAT_EXPIRE:
    case CodeErreur::CERTIFICAT_AUTORITE:
    case CodeErreur::CERTIFICAT_REVOQUE:
    case CodeErreur::CERTIFICAT_CRL_EXPIRE:
    case CodeErreur::CERTIFICAT_SIGNATURE:
    case CodeErreur::CRYTPO_ENGINE_CERTIFICAT_NULL:
        oublierCertificat();
        return true;
    default:
        // 904 and the others, 405 included: no logout here.
        return false;
    }
}

void Trel::signerAR(QList<int> lignes)
{
    signerAR(CibleOperations(*getSession()->getReceptions(), lignes));
}

void Trel::signerAR(const CibleOperations& cible)
{
    // 1.
    Trace::tracer(QStringLiteral("Signature d'AR"));
    if (cible.estVide())
        return;
    bool recommencer = false;
    try {
        // 2.
        Session* session = getSession();
        ModelListeOperation* receptions = session->getReceptions();
        if (!cible.retrouverOuAvertir(*receptions, m_tabReception) || avertirLettresGardees(cible, m_tabReception))
            return;
        const QPointer<Operation> premiere = cible.operations().first();
        if (!authentifierFortement(30, premiere->getNumero()))
            return;
        // The authentication's dialog let events run.
        const std::optional<QList<CibleOperations::Trouvee>> trouvees =
            cible.retrouverOuAvertir(*receptions, m_tabReception);
        if (!trouvees)
            return;
        // 3.
        connect(premiere, &QThread::finished, m_tabReception, &TabReception::on_Terminated, Qt::UniqueConnection);
        // 4.
        QList<QPointer<Operation>> aSigner;
        for (const CibleOperations::Trouvee& trouvee : *trouvees) {
            Operation* operation = trouvee.operation;
            // Picked up (-98) with an envelope whose current state is 60; a
            // row without current state is not to sign.
            if (operation->getEnveloppe() && operation->estASigner())
                aSigner << operation;
        }
        // 5. One after the other; queued signals (progress, finished) are
        // delivered while each runs, and a letter freed meanwhile is skipped.
        for (const QPointer<Operation>& operation : std::as_const(aSigner)) {
            if (!operation || receptions->indexOf(operation) >= receptions->rowCount())
                continue;
            QEventLoop attente;
            connect(operation, &QThread::finished, &attente, &QEventLoop::quit);
            session->releverRecommande(session->signerNumero(m_dialogCertificat->getCheminCertificat(),
                                                             m_dialogCertificat->getSecret(), operation->getNumero()),
                                       operation);
            if (operation->isRunning())
                attente.exec();
        }
        // Those whose signature failed stay to sign: told, with what leads on.
        AvisAccuseEnEchec::afficher(m_tabReception, false, aSigner);
    } catch (ExceptionsQuorvane* e) {
        // 6.
        recommencer = traiterErreurAccuse(e);
    } catch (...) {
        afficherExceptionCourante("Trel::signerAR");
    }
    // The retry signs the letters chosen, not the selection of the moment.
    if (recommencer)
        signerAR(cible);
}

bool Trel::avertirLettresGardees(const CibleOperations& cible, QWidget* parent)
{
    QStringList numeros;
    for (const Operation* operation : cible.operations()) {
        if (operation->attendDepuisSonFichier())
            numeros << QString::number(operation->getEnveloppe()->getNumero());
    }
    if (numeros.isEmpty())
        return false;
    Trace::tracer(QStringLiteral("Courrier garde d'une session precedente, a relever de nouveau : ") + numeros.join(' '));
    QMessageBox::information(parent, QStringLiteral("Courrier à relever de nouveau"),
                             QStringLiteral("Courrier(s) n° %1 gardé(s) d'une session précédente : ils ne pourront être "
                                            "signés ou refusés qu'une fois relevés de nouveau.")
                                 .arg(numeros.join(QStringLiteral(", "))));
    return true;
}

void Trel::refuserAR(int ligne)
{
    refuserAR(getSession()->getReceptions()->getOperation(ligne));
}

void Trel::refuserAR(Operation* operation)
{
    try {
        Session* session = getSession();
        if (!operation)
            return;
        if (operation->estASigner()) {
            connect(operation, &QThread::finished, m_tabReception, &TabReception::on_Terminated,
                    Qt::UniqueConnection);
            // A refusal that failed leaves the letter to sign: told once
            // this refusal ends.
            const QPointer<Operation> refusee(operation);
            const QMetaObject::Connection fin = connect(
                operation, &QThread::finished, m_tabReception,
                [this, refusee]() {
                    try {
                        AvisAccuseEnEchec::afficher(m_tabReception, true, {refusee});
                    } catch (ExceptionsQuorvane* e) {
                        Trace::tracer(QStringLiteral("Trel::refuserAR - avis d'echec non montre"));
                        delete e;
                    } catch (...) {
                        Trace::tracer(QStringLiteral("Trel::refuserAR - avis d'echec non montre"));
                    }
                },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            try {
                session->refuserRecommande(operation);
            } catch (...) {
                disconnect(fin);
                throw;
            }
        }
    } catch (...) {
        afficherExceptionCourante("Trel::refuserAR");
    }
}

bool Trel::extraireCourrier(int ligne, const QString& repertoire, bool ouvrir)
{
    return extraireCourrier(getSession()->getReceptions()->getOperation(ligne), repertoire, ouvrir);
}

bool Trel::extraireCourrier(Operation* operation, const QString& repertoire, bool ouvrir, bool* dejaEnregistree)
{
    if (dejaEnregistree)
        *dejaEnregistree = false;
    // 1.
    Session* session = getSession();
    if (!operation || !operation->estRelevee())
        return true;
    Enveloppe* enveloppe = operation->getEnveloppe();

    // 2. A real folder inside the chosen one: an entry of that name that is
    // none (a link to a folder elsewhere above all) leaves the name to it and
    // the letter takes a numbered folder, as its files take numbered names.
    const QString numero = QString::number(enveloppe->getNumeroParent());
    // The chosen folder as established: its disk gone, no letter's folder
    // is made beneath its mount point.
    session->exigerExtractionAccessible(repertoire);
    bool cree = false;
    const QString dossier = creerSousDossierReel(repertoire, numero, &cree);
    if (dossier.isEmpty())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE, QStringList{QDir(repertoire).absoluteFilePath(numero)});
    const bool existait = !cree;
    // What the folder held before: a failed write removes only what this
    // extraction added, never letters extracted there earlier.
    const QStringList deja = existait ? entrees(dossier) : QStringList();
    const QSet<QString> avant(deja.cbegin(), deja.cend());

    try {
        // 3-4. The reader gets exactly the files the extraction wrote: a name
        // already taken in the folder gives a numbered copy, and the names
        // as received would then lead to another file (one already there, a
        // link's target) or print one file twice.
        bool deja = false;
        const QStringList fichiers = session->extraireCourrierEtPiecesJointes(operation, dossier, &deja);
        if (dejaEnregistree)
            *dejaEnregistree = deja;
        // The letter the user already has there: nothing new to print or show.
        if (deja)
            return true;
        // 5.
        imprimer(fichiers);
    } catch (ExceptionsQuorvane* e) {
        // 7.
        if (e->getCode() == CodeErreur::FICHIER_ECRIRE) {
            const QStringList apres = entrees(dossier);
            for (const QString& nom : apres) {
                if (avant.contains(nom))
                    continue;
                const QString chemin = dossier + QLatin1Char('/') + nom;
                if (!QFile::remove(chemin))
                    QDir(chemin).removeRecursively();
            }
        }
        // Whatever the failure, the extraction has taken back what it wrote:
        // a folder it made stays only when something else is in it.
        if (!existait)
            QDir().rmdir(dossier);
        throw;
    }
    // 6.
    return !ouvrir || QDesktopServices::openUrl(QUrl::fromLocalFile(dossier));
}

void Trel::imprimer(const QStringList& fichiers)
{
    const QString lecteur =
        ConfigurationQuorvane::getParametre(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, CONFIGURATION_ABONNE);
    if (lecteur.isEmpty())
        return;
    for (const QString& fichier : fichiers) {
        Trace::tracer(QStringLiteral("impression de ") + echapperCaracteresDeControle(fichier));
        // Its argument list, no shell: a file name is never read as a command.
        QProcess lecteurPdf;
        lecteurPdf.start(lecteur, QStringList{QStringLiteral("/n"), QStringLiteral("/s"), QStringLiteral("/h"),
                                              QStringLiteral("/t"), fichier});
        if (!lecteurPdf.waitForFinished(DELAI_IMPRESSION_MS) && lecteurPdf.state() != QProcess::NotRunning) {
            lecteurPdf.kill();
            lecteurPdf.waitForFinished();
        }
    }
}

void Trel::extraireCourriersSelectionnes()
{
    m_tabReception->on_ExtraireCourrier();
}

void Trel::supprimerReception(int ligne)
{
    supprimerReception(getSession()->getReceptions()->getOperation(ligne));
}

void Trel::supprimerReception(Operation* operation)
{
    supprimerReceptions({operation});
}

void Trel::supprimerReceptions(const QList<Operation*>& operations)
{
    QList<Operation*> terminees;
    terminees.reserve(operations.size());
    for (Operation* operation : operations)
        if (operation && !operation->estNonTerminee())
            terminees.append(operation);
    if (terminees.isEmpty())
        return;
    Session* session = getSession();
    // What the deletion is on, fixed now, with the letters' files named where
    // they are; the files go on the worker that notes the deletion, once the
    // record holds it (thousands of look-ups and unlinks would freeze the
    // window); a stop then leaves the rest to the next start. The rows go
    // last, those still listed with that letter.
    const ActesSurLettres::Acte acte = session->acteSuppressionReceptions(terminees);
    if (acte.estVide())
        return;
    const QStringList fichiers = session->fichiersDesReceptions(acte);
    const QString dossier = session->getRepertoireReleve();
    SuppressionFichiers::Bilan bilan;
    if (!noterActe(acte, QStringLiteral("Suppression impossible"), "Trel::supprimerReceptions",
                   [session, &dossier, &fichiers, &bilan]() {
                       bilan = session->suppressionDesReceptions(dossier, fichiers)->executer();
                   }))
        return;
    session->retirerReceptions(acte);
    // What the disk refused to remove is not done: told now, and tried
    // again by every save.
    if (!bilan.refuses.isEmpty()) {
        session->retenirRetraitsRefuses(bilan.refuses);
        afficherRetraitsRefuses();
    }
}
