#include "exchange/SessionInterne.h"
#include "exchange/Batch.h"
#include "exchange/AnnexeMagasin.h"
#include "exchange/JournalDepots.h"
#include "exchange/SuppressionFichiers.h"
#include "exchange/ValidationMagasin.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"

#include <QThread>

#include <optional>
#include <vector>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Local stores
// ---------------------------------------------------------------------------

QString Session::cheminContacts() const
{
    return getEmplacementSauvegarde() + QLatin1Char('/') + NOM_CONTACTS;
}

QString Session::cheminPreparations() const
{
    return getEmplacementSauvegarde() + QLatin1Char('/') + NOM_PREPARATIONS;
}

QString Session::getRepertoireReleve() const
{
    return getEmplacementSauvegarde() + QLatin1Char('/') + parametreSysteme(ENVELOPPES_PATH_RELEVE);
}

QString Session::getRepertoirePartage() const
{
    return *m_emplacementPartage + QStringLiteral("/preparations");
}

// Received envelope files are named "<state>.<states>.<number>" followed by
// "Extensions/Enveloppe": they are found again by that very form, so that no
// other file of the folder (which may be the save folder itself) is ever read
// as an envelope, or deleted as a damaged one.
namespace
{
QRegularExpression formeNomEnveloppe()
{
    // A letter's envelope name, or that name with a rank of its own (another
    // letter of the same number held it, Operation::nomFichierRecuRang).
    return QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+(\\.\\d+)?")
                              + QRegularExpression::escape(parametreSysteme(EXTENSIONS_ENVELOPPE)) + QLatin1Char('$'));
}
} // namespace

bool Session::estNomEnveloppe(const QString& nom)
{
    return formeNomEnveloppe().match(nom).hasMatch();
}

// Every entry that bears an envelope's name, whatever it is (a FIFO, a
// folder, a link, even dangling): one that cannot be read as a letter must
// be told, not passed over as if it were not there.
QFileInfoList Session::listerEnveloppes(const QString& dossier)
{
    QFileInfoList enveloppes;
    const QFileInfoList fichiers = QDir(dossier).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Made once for the folder: ten thousand letters would read the setting
    // and build it ten thousand times.
    const QRegularExpression forme = formeNomEnveloppe();
    for (const QFileInfo& fichier : fichiers)
        if (forme.match(fichier.fileName()).hasMatch())
            enveloppes << fichier;
    return enveloppes;
}

// A folder whose entries can be listed: a file, a FIFO or a link that leads
// nowhere in its place, or one without the rights, lists nothing.
bool Session::estDossierListable(const QString& dossier)
{
    const QFileInfo info(dossier);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

void Session::chargerContacts()
{
    supprimerSauvegardesInterrompues(getEmplacementSauvegarde(), QRegularExpression::escape(NOM_CONTACTS));
    chargerMagasinContacts();
}

void Session::chargerMagasinContacts()
{
    const QString chemin = cheminContacts();
    chargerMagasin(chemin, [this, &chemin]() {
        const std::shared_ptr<FichierTenu> fichier = FichierTenu::ouvrir(chemin, FichierTenu::Tenue::Permanente);
        if (!fichier)
            lever(CodeErreur::FICHIER_OUVRIR, {chemin, QStringLiteral("Session::chargerContacts"),
                                               QStringLiteral("ficContacts.open(QIODevice::ReadOnly) != true")});
        QDataStream flux(fichier.get());
        QString entete;
        flux >> entete;
        const QString attendu = QStringLiteral("VERSION_") + versionProgramme;
        if (entete.section(QLatin1Char('.'), 0, 1) != attendu.section(QLatin1Char('.'), 0, 1))
            lever(CodeErreur::FICHIER_CHARGER_CONTACTS,
                  {QStringLiteral("Erreur de chargement fichier contacts "),
                   QStringLiteral(" -> Versions incompatibles -\n\tfichier = ") + echapperCaracteresDeControle(entete)
                       + QStringLiteral("\n\tsession = ") + versionProgramme});
        qint32 nombre = 0;
        flux >> nombre;
        // Listed in one insertion once read (a large book would otherwise
        // make every view and search proxy over it take each contact alone),
        // and what was read before a failure is listed too.
        QList<Destinataire*> contacts;
        try {
            for (qint32 lus = 0; lus < nombre && !flux.atEnd(); ++lus) {
                auto contact = std::make_unique<Destinataire>();
                flux >> static_cast<Profil&>(*contact);
                contacts.append(contact.release());
            }
        } catch (...) {
            m_contacts->ajouterContacts(contacts);
            throw;
        }
        m_contacts->ajouterContacts(contacts);
        const qint32 lus = qint32(contacts.size());
        // A store cut between two records reads without error, but holds
        // fewer contacts than its count: saved over, the rest would be lost.
        if (flux.status() != QDataStream::Ok || nombre < 0 || lus < nombre)
            lever(CodeErreur::FICHIER_LIRE, {chemin, QStringLiteral("Session::chargerContacts"),
                                             QStringLiteral("%1 contacts lus sur %2").arg(lus).arg(nombre)});
        // Bytes after the counted records (a count too small): not read, and
        // the next save would drop them.
        if (!flux.atEnd())
            lever(CodeErreur::FICHIER_LIRE, {chemin, QStringLiteral("Session::chargerContacts"),
                                             QStringLiteral("octets apres les %1 contacts comptes").arg(nombre)});
        m_magasins.retenirLecture(chemin, fichier);
        QList<QByteArray> fiches;
        fiches.reserve(contacts.size());
        for (Destinataire* contact : std::as_const(contacts))
            fiches << ficheContact(*contact);
        m_fusionContacts.retenirLues(std::move(fiches));
        return true;
    });
}

void Session::chargerPreparations(const ExecutantLecture& executant)
{
    chargerMagasinPreparations(executant, QRegularExpression::escape(NOM_PREPARATIONS));
}

void Session::chargerMagasinPreparations(const ExecutantLecture& executant, const QString& motifSauvegardes)
{
    const QString chemin = cheminPreparations();
    // The save folder may hold ten thousand received letters to look
    // through, and ten thousand preparations take a fifth of a second to
    // read: where the caller has a worker, both are done there, and the
    // rows' operations made there too; the rows are listed here.
    const QString dossier = getEmplacementSauvegarde();
    // Written by the worker, read here once it has ended.
    bool nettoye = false;
    const std::function<void()> nettoyer = [&dossier, &motifSauvegardes, &nettoye]() {
        supprimerSauvegardesInterrompues(dossier, motifSauvegardes);
        nettoye = true;
    };
    chargerMagasin(chemin, [this, &chemin, &executant, &nettoyer]() {
        LecturePreparations lecture;
        QThread* const ici = QThread::currentThread();
        const std::function<void()> lire = [this, &lecture, &chemin, &nettoyer, ici]() {
            nettoyer();
            lirePreparations(chemin, ici, lecture);
        };
        bool faite = true;
        if (executant)
            faite = executant(lire);
        else
            lire();
        if (!lecture.fichier) {
            lever(CodeErreur::FICHIER_OUVRIR, {chemin, QStringLiteral("Session::chargerPreparations"),
                                               QStringLiteral("ficPrepas.open(QIODevice::ReadOnly) != true")});
        }
        if (!faite || Interruption::courantEstInterrompue()) {
            Trace::tracer(QStringLiteral("Session::chargerPreparations - chargement interrompu"));
            lever(CodeErreur::FICHIER_CHARGER_PREPARATIONS,
                  {QStringLiteral("Session::chargerPreparations - interrompu")});
        }

        const QSignalBlocker blocage(m_preparations);
        QList<Operation*> operations;
        operations.reserve(qsizetype(lecture.operations.size()));
        for (std::unique_ptr<Operation>& operation : lecture.operations)
            operations << operation.release();
        m_preparations->ajouterOperations(operations);
        const auto appliquerRegistre = [&operations, &lecture](bool incertaineSiRien) {
            if (lecture.constats.size() != operations.size())
                return;
            for (qsizetype i = 0; i < operations.size(); ++i)
                appliquerConstat(operations.at(i), lecture.constats.at(i), incertaineSiRien);
        };
        if (!lecture.entiere) {
            // The letters read before the damage lost their marks with it:
            // each may be one the operator holds, unless the record says
            // otherwise.
            Trace::tracer(QStringLiteral("Session::chargerPreparations - ") + lecture.erreur + QStringLiteral(" : ")
                          + chemin);
            if (lecture.constats.size() == operations.size()) {
                appliquerRegistre(true);
            } else {
                for (Operation* operation : std::as_const(operations))
                    marquerIssueInconnueRelue(operation, QStringLiteral("Session::chargerPreparations"),
                                              avisMagasinEndommage());
            }
            mettreDeCotePreparationsEndommagees(chemin);
            return false;
        }
        appliquerLecture(operations, lecture);
        // What the user deleted, in this program or another, is not listed
        // again, whatever the file still holds (a removal refused, a copy
        // put back): the next save writes the store without it. A corrected
        // letter's versions before are weighed as where it was corrected.
        QList<Operation*> supprimees;
        QList<Operation*> corrigees;
        for (qsizetype i = 0; i < operations.size() && lecture.constats.size() == operations.size(); ++i) {
            if (lecture.constats.at(i).etat == RegistreDepots::SUPPRIMEE)
                supprimees << operations.at(i);
            else if (!lecture.constats.at(i).anterieures.isEmpty())
                corrigees << operations.at(i);
        }
        if (!supprimees.isEmpty()) {
            Trace::tracer(QStringLiteral("Session::chargerPreparations - %1 courrier(s) supprime(s) par l'utilisateur "
                                         "non listes : ")
                              .arg(supprimees.size())
                          + chemin);
            m_preparations->supprimerOperations(supprimees);
            m_preparations->libererPlusTard(supprimees);
        }
        m_magasins.retenirLecture(chemin, lecture.fichier);
        m_fusionPreparations.retenirLues(identitesDe(operations));
        m_preparations->blockSignals(false);
        m_preparations->rafraichir();
        if (!corrigees.isEmpty())
            constaterEnArrierePlan(corrigees);
        return true;
    });
    // No store to read: the listing alone, where the read would have run.
    if (nettoye)
        return;
    if (!executant) {
        nettoyer();
    } else if (!executant(nettoyer) || Interruption::courantEstInterrompue()) {
        Trace::tracer(QStringLiteral("Session::chargerPreparations - chargement interrompu"));
        lever(CodeErreur::FICHIER_CHARGER_PREPARATIONS, {QStringLiteral("Session::chargerPreparations - interrompu")});
    }
}

// The marks a read of the store gives its letters, as read whole: a mark
// or a number of a row that shared its identity may be another's of them
// (appliquerRepetees weighs them).
void Session::appliquerLecture(const QList<Operation*>& operations, const LecturePreparations& lecture)
{
    if (!lecture.annexe || qsizetype(lecture.operations.size()) != operations.size())
        return;
    for (const qint32 ligne : std::as_const(lecture.annexe->incertaines))
        if (!lecture.repetees.contient(ligne))
            marquerIssueInconnueRelue(operations.at(ligne), QStringLiteral("Session::chargerPreparations"),
                                      avisDuMotif(lecture.annexe->motifDe(ligne)));
    for (const AnnexeMagasin::Deposee& deposee : std::as_const(lecture.annexe->deposees))
        if (!lecture.repetees.contient(deposee.ligne))
            appliquerConstat(operations.at(deposee.ligne),
                             RegistreDepots::Constat{RegistreDepots::DEPOSE, deposee.numero});
    if (lecture.constats.size() == operations.size())
        for (qsizetype i = 0; i < operations.size(); ++i)
            appliquerConstat(operations.at(i), lecture.constats.at(i), false);
    appliquerRepetees(operations, lecture.repetees, lecture.constatsRepetees, *lecture.annexe);
}

// Runs where chargerPreparations says: touches no model, only the profile the
// letters are read into, under its lock. The file and the letters'
// operations end on `destination`.
void Session::lirePreparations(const QString& chemin, QThread* destination, LecturePreparations& lecture)
{
    // The letters read from it read their contents from this very file
    // later on, whatever the folder holds by then.
    lecture.fichier = FichierTenu::ouvrir(chemin, FichierTenu::Tenue::Permanente);
    if (!lecture.fichier)
        return;
    lecture.fichier->moveToThread(destination);
    try {
        QDataStream flux(lecture.fichier.get());
        qint32 nombre = 0;
        flux >> nombre;
        qint32 lues = 0;
        for (; lues < nombre && !flux.atEnd(); ++lues) {
            if (Interruption::courantEstInterrompue())
                return;
            auto enveloppe = std::make_unique<Enveloppe>(m_profil);
            {
                // Read into the session's profile, which a login may write too.
                QMutexLocker verrou(&m_verrouEtat);
                flux >> *enveloppe;
            }
            lecture.operations.push_back(operationLue(this, std::move(enveloppe), Operation::PAS_COMMENCE, destination));
        }
        if (flux.status() != QDataStream::Ok || nombre < 0 || lues < nombre) {
            // Cut between two records: fewer preparations than its count.
            lecture.erreur = QStringLiteral("%1 preparations lues sur %2").arg(lues).arg(nombre);
        } else {
            // Bytes after the counted records, other than the letters' marks
            // and identities: see chargerContacts.
            lecture.annexe = AnnexeMagasin::lire(flux, nombre);
            if (!lecture.annexe)
                lecture.erreur = QStringLiteral("octets apres les %1 preparations comptees").arg(nombre);
            else
                lecture.entiere = true;
        }
    } catch (ExceptionsQuorvane* e) {
        lecture.erreur = e->getNomCode(e->getCode());
        delete e;
    } catch (...) {
        lecture.erreur = QStringLiteral("enregistrement illisible");
    }
    if (Interruption::courantEstInterrompue())
        return;
    QList<Enveloppe*> enveloppes;
    enveloppes.reserve(qsizetype(lecture.operations.size()));
    for (const std::unique_ptr<Operation>& operation : lecture.operations)
        enveloppes << operation->getEnveloppe();
    lecture.repetees = donnerIdentites(NOM_PREPARATIONS, enveloppes,
                                       lecture.annexe ? lecture.annexe->identites : QList<IdentiteLettre>());
    const QList<const Enveloppe*> lettres(enveloppes.cbegin(), enveloppes.cend());
    lecture.constats = constaterAuChargement(lettres);
    // At a login: the corrections whose later versions no store holds were
    // not kept, those the store holds stand (see CorrectionsProvisoires).
    // A store that does not read whole says nothing of what it lacks.
    if (lecture.entiere) {
        QList<IdentiteLettre> lues;
        lues.reserve(lettres.size());
        for (const Enveloppe* lettre : lettres)
            lues << lettre->getIdentite();
        m_depots.resoudreCorrections(lues, lecture.constats);
    }
    lecture.constatsRepetees = constaterRepetees(lecture.repetees, lettres);
}

// Each letter of a store keeps the identity the store holds for it, unless
// another letter there holds it too: each of those gets one of its own (see
// IdentitesRepetees, which the caller gets back). One of an earlier release's
// store, which holds none, gets one from its content and its place there
// (`magasin` the kind of store, its rank): see JournalDepots::identite. Never
// from the file's name or times.
IdentitesRepetees Session::donnerIdentites(const QString& magasin, const QList<Enveloppe*>& enveloppes,
                                           QList<IdentiteLettre> identites)
{
    const bool tenues = identites.size() == enveloppes.size();
    IdentitesRepetees repetees;
    if (tenues)
        repetees.separer(identites);
    for (qsizetype i = 0; i < enveloppes.size(); ++i) {
        Enveloppe& enveloppe = *enveloppes.at(i);
        if (tenues) {
            enveloppe.setIdentite(identites.at(i));
            continue;
        }
        enveloppe.setIdentite(JournalDepots::identite(magasin, i, enveloppe));
    }
    return repetees;
}

// What the record says of the letters a store gave, read where the store was
// (never on the interface thread); the journal an earlier release kept in the
// save folder is taken over first. When the record cannot be read, each
// letter may be at the operator: the rows are of unknown outcome, and the
// login tells the user why (prendreAvisRegistre).
QList<RegistreDepots::Constat> Session::constaterAuChargement(const QList<const Enveloppe*>& lettres)
{
    if (lettres.isEmpty())
        return {};
    try {
        if (!m_isolee)
            getRegistreDepots()->reprendreJournal(getEmplacementSauvegarde() + QLatin1Char('/') + JournalDepots::NOM);
        return constaterDepots(lettres);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session - registre des depots illisible au chargement : ") + e->getMessageTexte());
        delete e;
    } catch (...) {
        Trace::tracer(QStringLiteral("Session - registre des depots illisible au chargement"));
    }
    return m_depots.constatsIllisibles(lettres.size());
}

// A damaged store is neither deleted nor left in the way: the preparations read
// before the bad record still read from the file the load holds (they stay
// sendable and savable), and the file is set aside for support.
void Session::mettreDeCotePreparationsEndommagees(const QString& chemin)
{
    mettreDeCote(chemin, QStringLiteral("Session::chargerPreparations"));
    m_preparations->blockSignals(false);
    m_preparations->rafraichir();
}

void Session::chargerMagasin(const QString& chemin, const std::function<bool()>& charger)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    // Taken before the read: a file another program writes meanwhile then
    // differs from it, and is kept, whichever of the two was read.
    const EmpreinteMagasin lue = EmpreinteMagasin::relever(absolu);
    // No store (the user may have taken away one that could not be read):
    // nothing to read, nothing left to keep off.
    if (lue.nature() == EmpreinteMagasin::Absent) {
        marquerMagasinConnu(absolu, lue);
        m_magasins.retenirEcriture(absolu, QByteArray());
        return;
    }
    bool entier = false;
    try {
        entier = charger();
    } catch (...) {
        if (QFileInfo::exists(absolu) || QFileInfo(absolu).isSymLink())
            m_magasins.marquerIllisible(absolu);
        throw;
    }
    // A loader that met damage and handled it (set the store aside, or
    // could not) leaves the mark as that left it: never cleared here.
    if (entier)
        marquerMagasinConnu(absolu, lue);
}

// After a login that failed on a store: what the session could not read goes
// aside before anything can be saved over it.
void Session::mettreDeCoteIllisibles()
{
    for (const QString& chemin : {cheminContacts(), cheminPreparations()}) {
        const QString absolu = QFileInfo(chemin).absoluteFilePath();
        if (m_magasins.estIllisible(absolu))
            mettreDeCote(absolu, QStringLiteral("Session::setUtilisateur"));
    }
}

QString Session::mettreDeCote(const QString& chemin, const QString& contexte)
{
    return m_magasins.mettreDeCote(chemin, contexte);
}

bool Session::estMagasinConnu(const QString& chemin) const
{
    return m_magasins.estConnu(chemin);
}

std::optional<EmpreinteMagasin> Session::empreinteFichierConnu(const QString& chemin) const
{
    return m_magasins.empreinteFichier(chemin);
}

bool Session::peutEcrireMagasin(const QString& chemin) const
{
    return m_magasins.peutEcrire(chemin);
}

void Session::marquerMagasinConnu(const QString& chemin)
{
    m_magasins.marquer(chemin);
}

void Session::marquerMagasinConnu(const QString& chemin, const EmpreinteMagasin& empreinte)
{
    m_magasins.marquer(chemin, empreinte);
}

void Session::noterSauvegarde(const QString& chemin, const QString& cible, const EmpreinteMagasin& ecrit)
{
    if (m_magasins.noterSauvegarde(chemin, cible, ecrit))
        noterVersionGardee(QFileInfo(chemin).absoluteFilePath(), cible);
}

void Session::noterVersionGardee(const QString& magasin, const QString& version)
{
    m_magasins.ajouterVersionGardee(magasin, version);
    Trace::tracer(QStringLiteral("Session - magasin change par un autre programme, laisse tel quel : ") + magasin
                  + QStringLiteral(" ; version de cette session enregistree dans : ") + version);
    // In the save folder, where the next login looks, whatever folder holds
    // the store (a received letter's).
    ecrireDansSauvegarde([this, &magasin, &version]() {
        MagasinsConnus::noterDansLaNote(QFileInfo(getEmplacementSauvegarde()).absoluteFilePath(), magasin, version);
    });
}

ValidationRetrait Session::retirerVersionGardee(const QString& chemin)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    const QString version = m_magasins.versionACote(absolu);
    // Only as this session wrote it: one the user or another program
    // changed since is theirs.
    if (version.isEmpty() || !peutEcrireMagasin(version))
        return {};
    // Refused: still this session's version, kept and told as such (the
    // note of the versions kept names it at the next login).
    const ValidationRetrait retrait = m_retraits.retirer({version}, RetraitsUtilisateur::VersionGardee);
    if (!retrait.retire())
        return retrait;
    marquerMagasinConnu(version);
    m_magasins.retenirEcriture(version, QByteArray());
    m_magasins.oublierVersionGardee(absolu, version);
    Trace::tracer(QStringLiteral("Session - version gardee a cote retiree, plus rien a y garder : ") + version);
    return retrait;
}

ValidationRetrait Session::retirerMagasin(const QString& chemin)
{
    // Another program's store, written since, is not this session's to drop.
    // One that holds the very bytes the session knows is its own, whatever
    // moved its device number or its times (the user's remedy to a refused
    // removal: the disk plugged in again, the file made mutable again): the
    // removal still stands.
    if (!estMagasinConnu(chemin) && !m_magasins.adopterSiIdentique(chemin, m_magasins.condensatConnu(chemin))
        && !peutEcrireMagasin(chemin))
        return {};
    // The user's act (every letter deleted, nothing kept any more): on the
    // disk before it counts as done, or a power cut brings the store back.
    // Refused, the store stays what the session knows it as: its next save
    // removes it, or writes over it what the session holds by then.
    const ValidationRetrait retrait = m_retraits.retirer({chemin}, RetraitsUtilisateur::Magasin);
    if (!retrait.retire())
        return retrait;
    marquerMagasinConnu(chemin);
    m_magasins.retenirEcriture(chemin, QByteArray());
    return retrait;
}

void Session::noterValidation(const QString& chemin, const ValidationSauvegarde& validation)
{
    m_magasins.noterValidation(chemin, validation);
}

std::unique_ptr<ExceptionsQuorvane> Session::avisNonConfirmes(const NonConfirmes& nonConfirmes)
{
    return m_magasins.avisNonConfirmes(nonConfirmes);
}

void Session::direNonConfirmes(const NonConfirmes& nonConfirmes)
{
    if (std::unique_ptr<ExceptionsQuorvane> avis = avisNonConfirmes(nonConfirmes))
        throw avis.release();
}

bool Session::enregistrerMagasin(const QString& chemin, int codeOuverture, int codeEcriture, const QString& fonction,
                                 const std::function<void(QDataStream&)>& ecrire, NonConfirmes& nonConfirmes,
                                 const std::function<bool()>& versionUtile)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    // What the session holds, as it would write it, digested first: the
    // programs sharing the folder each save at their quit, and a store
    // written again unchanged would look to the others like a change of
    // their store (they would keep their own version beside it, and tell).
    QByteArray tenus;
    {
        CondenseurOctets condenseur;
        QDataStream flux(&condenseur);
        ecrire(flux);
        if (flux.status() != QDataStream::Ok)
            lever(codeEcriture, {absolu, fonction, QStringLiteral("ecriture du condensat en echec")});
        tenus = condenseur.condensat();
    }
    const QByteArray connu = m_magasins.condensatConnu(absolu);
    if (tenus == connu) {
        m_retraits.oublier(absolu);
        return true;
    }
    // Another program moved the save folder, carrying the store as this
    // session last read or wrote it: that copy is this session's own still.
    if (!connu.isEmpty() && !estMagasinConnu(absolu))
        m_magasins.adopterSiIdentique(absolu, connu);
    const QString cible = m_magasins.cibleSauvegarde(absolu);
    if (cible.isEmpty())
        return false;
    // Another program saved the very same bytes: nothing of this session's
    // to keep beside them.
    if (cible != absolu && m_magasins.adopterSiIdentique(absolu, tenus))
        return true;
    // Kept beside, it would be told at the next login as the user's data,
    // with nothing in it to take back.
    if (cible != absolu && versionUtile && !versionUtile()) {
        Trace::tracer(QStringLiteral("Session - magasin change par un autre programme, rien a garder a cote : ")
                      + absolu);
        retirerVersionGardee(absolu);
        return false;
    }
    // Into the folder as this session took it, never made again (its disk
    // unmounted, the store would go beneath and hide once it is back).
    exigerSauvegardeAccessible(absolu, codeOuverture, fonction);
    QByteArray condensat;
    const ValidationMagasin ecrit
        = ValidationMagasin::ecrire(cible, fonction, codeOuverture, codeEcriture, [&](QIODevice& fichier) {
              CondenseurOctets ecriture(&fichier);
              QDataStream flux(&ecriture);
              ecrire(flux);
              condensat = ecriture.condensat();
              return flux.status() == QDataStream::Ok;
          });
    // Renamed into place: this session's file, whatever the disk said of
    // its folder since.
    noterSauvegarde(absolu, cible, ecrit.ecrite);
    // What the user emptied before is written over with what is held now.
    if (cible == absolu)
        m_retraits.oublier(absolu);
    // Saved, beside the store or in it: those bytes are what the session
    // last saved of it.
    m_magasins.retenirEcriture(absolu, condensat);
    noterValidation(cible, ecrit.validation);
    nonConfirmes.noter(cible, ecrit.validation);
    return cible == absolu;
}

void Session::lireVersionsGardeesNotees()
{
    m_magasins.lireVersionsNotees(getEmplacementSauvegarde());
}

QList<Session::VersionGardee> Session::getVersionsGardees() const
{
    return m_magasins.versionsGardees();
}

QStringList Session::getFichiersNonMisDeCote() const
{
    return m_magasins.fichiersNonMisDeCote();
}

bool Session::estLaisseEnPlace(const QString& chemin) const
{
    return m_magasins.estLaisseEnPlace(chemin);
}
