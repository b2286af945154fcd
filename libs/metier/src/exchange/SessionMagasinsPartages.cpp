#include "exchange/SessionInterne.h"
#include "exchange/AnnexeMagasin.h"
#include "outils/OutilsTexte.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Preparations shared between the programs (the shared folder)
// ---------------------------------------------------------------------------

namespace
{
// A shared preparation of the earlier release holds no identity: one file,
// one letter, known by the bytes of its envelope as the file holds them
// (never its name or times, which a copy changes). Two files alike were one
// letter for that release too.
QByteArray condensatEnveloppe(const FichierTenu& fichier, qint64 finEnveloppe)
{
    QCryptographicHash condensat(QCryptographicHash::Sha256);
    QByteArray bloc(64 * 1024, '\0');
    for (qint64 position = 0; position < finEnveloppe;) {
        const qint64 lus = fichier.lire(position, bloc.data(), qMin<qint64>(bloc.size(), finEnveloppe - position));
        if (lus <= 0)
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_LIRE,
                                         QStringList{fichier.chemin(), QStringLiteral("Session::chargerPreparationsPartagees"),
                                                     QStringLiteral("enveloppe illisible")});
        condensat.addData(QByteArrayView(bloc.constData(), lus));
        position += lus;
    }
    return condensat.result();
}

IdentiteLettre identitePartageeAnterieure(const FichierTenu& fichier, qint64 finEnveloppe)
{
    QByteArray matiere("preparation partagee");
    matiere.append('\0').append(condensatEnveloppe(fichier, finEnveloppe));
    return IdentiteLettre::deVersionAnterieure(matiere);
}
} // namespace

void Session::chargerPreparationsPartagees()
{
    const QDir dossier(getRepertoirePartage());
    if (!dossier.exists())
        return;
    // Every entry, whatever it is: a colleague's file that cannot be read is
    // told and left in place, never passed over as if it were not there, and
    // never the end of the others' reading.
    const QFileInfoList fichiers = dossier.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                         QDir::Name | QDir::IgnoreCase);
    if (fichiers.isEmpty())
        return;
    const QRegularExpression nomPartage(QLatin1Char('^') + QRegularExpression::escape(NOM_PREPARATION_PARTAGEE)
                                        + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    struct Lue
    {
        QString chemin;
        EmpreinteMagasin empreinte;
        // Why it may be at the operator (its mark, or its file's end that
        // does not read); empty when nothing says so.
        QString avisIncertaine;
        // Its identity is the one its file holds (not one derived from the
        // bytes of an earlier release's file: two such files alike were one
        // letter for that release, and are one here).
        bool identiteTenue = false;
        // Held until the copies are told apart (see below).
        std::shared_ptr<FichierTenu> fichier;
        qint64 finEnveloppe = 0;
    };
    std::vector<std::unique_ptr<Enveloppe>> enveloppes;
    QList<Lue> lues;
    for (const QFileInfo& info : fichiers) {
        const QString chemin = info.absoluteFilePath();
        // Something else than a file (a folder, a FIFO, a link leading
        // nowhere) counts only where a shared preparation's name says it
        // stands in one's place: a folder of the user's own stays his.
        if (!info.isFile() && !nomPartage.match(info.fileName()).hasMatch())
            continue;
        // Deleted by the user, kept by the disk: never listed again, nor sent.
        if (m_retraits.estEnAttente(chemin))
            continue;
        const EmpreinteMagasin empreinte = EmpreinteMagasin::relever(chemin);
        // Held while its row is listed: the mark of unknown outcome is
        // appended to it in place, by this session or another program, and
        // it is read as it was whatever happens to its name. Releasable: the
        // row replaced by the next synchronisation lets it go (see
        // relacherFichierRemplace).
        const std::shared_ptr<FichierTenu> fichier = FichierTenu::ouvrir(chemin, FichierTenu::Tenue::Relachable);
        if (!fichier) {
            // Gone since the listing (sent and deleted by a colleague's
            // session): nothing left to tell of.
            if (EmpreinteMagasin::relever(chemin).nature() != EmpreinteMagasin::Absent)
                m_magasins.laisserIllisibleEnPlace(chemin, QStringLiteral("Session::chargerPreparationsPartagees"));
            continue;
        }
        auto enveloppe = std::make_unique<Enveloppe>(m_profil);
        QString avisIncertaine;
        bool identiteTenue = false;
        qint64 finEnveloppe = 0;
        try {
            QDataStream flux(fichier.get());
            {
                QMutexLocker verrou(&m_verrouEtat);
                flux >> *enveloppe;
            }
            if (flux.status() != QDataStream::Ok)
                lever(CodeErreur::FICHIER_LIRE, {chemin, QStringLiteral("Session::chargerPreparationsPartagees"),
                                                 QStringLiteral("enveloppe coupee")});
            finEnveloppe = fichier->pos();
            // Only the letter's mark and identity are ever written after the
            // envelope: bytes that are not those are taken for a mark cut
            // short, on the safe side.
            const std::optional<AnnexeMagasin> annexe = AnnexeMagasin::lire(flux, 1);
            if (!annexe) {
                avisIncertaine = avisPartageEndommage();
                Trace::tracer(QStringLiteral("Session::chargerPreparationsPartagees - octets inconnus apres "
                                             "l'enveloppe, issue tenue pour inconnue : ")
                              + chemin);
            } else if (!annexe->incertaines.isEmpty()) {
                avisIncertaine = avisDuMotif(annexe->motifDe(0));
            }
            identiteTenue = annexe && !annexe->identites.isEmpty();
            if (identiteTenue)
                enveloppe->setIdentite(annexe->identites.first());
            else
                enveloppe->setIdentite(identitePartageeAnterieure(*fichier, finEnveloppe));
        } catch (ExceptionsQuorvane* e) {
            delete e;
            m_magasins.laisserIllisibleEnPlace(chemin, QStringLiteral("Session::chargerPreparationsPartagees"));
            continue;
        } catch (...) {
            m_magasins.laisserIllisibleEnPlace(chemin, QStringLiteral("Session::chargerPreparationsPartagees"));
            continue;
        }
        enveloppes.push_back(std::move(enveloppe));
        lues.append(Lue{chemin, empreinte, avisIncertaine, identiteTenue, fichier, finEnveloppe});
    }
    // A file copied byte for byte beside another (a backup put back, a
    // synchronisation tool's conflict copy) is that letter again, as the
    // earlier release's files, known by their bytes, always were: one row,
    // the first in the folder's order (the same in every program), in doubt
    // when any of the copies says so. The copy's file stays, read again at
    // each synchronisation as the same letter.
    QList<bool> copies(qsizetype(enveloppes.size()), false);
    {
        QHash<IdentiteLettre, QList<size_t>> parIdentite;
        for (size_t i = 0; i < enveloppes.size(); ++i)
            parIdentite[enveloppes[i]->getIdentite()] << i;
        for (const QList<size_t>& memes : std::as_const(parIdentite)) {
            if (memes.size() < 2)
                continue;
            QHash<QByteArray, size_t> premiere;
            for (const size_t i : memes) {
                Lue& lue = lues[qsizetype(i)];
                QByteArray condensat;
                try {
                    condensat = condensatEnveloppe(*lue.fichier, lue.finEnveloppe);
                } catch (ExceptionsQuorvane* e) {
                    // Unread now: not taken for a copy, a letter of its own.
                    delete e;
                    continue;
                }
                const auto trouvee = premiere.constFind(condensat);
                if (trouvee == premiere.constEnd()) {
                    premiere.insert(condensat, i);
                    continue;
                }
                copies[qsizetype(i)] = true;
                Lue& gardee = lues[qsizetype(*trouvee)];
                if (gardee.avisIncertaine.isEmpty())
                    gardee.avisIncertaine = lue.avisIncertaine;
                Trace::tracer(QStringLiteral("Session::chargerPreparationsPartagees - copie a l'octet pres d'une autre "
                                             "preparation partagee, la meme lettre : ")
                              + lue.chemin);
            }
        }
    }
    // Two files holding one identity and different letters (a file edited):
    // each letter gets its own, from its file's name, the same in every
    // program that reads the folder (see IdentitesRepetees).
    QList<IdentiteLettre> identites;
    QList<QByteArray> noms;
    QList<size_t> rangs;
    for (size_t i = 0; i < enveloppes.size(); ++i) {
        if (!lues.at(qsizetype(i)).identiteTenue || copies.at(qsizetype(i)))
            continue;
        identites << enveloppes[i]->getIdentite();
        noms << QFileInfo(lues.at(qsizetype(i)).chemin).fileName().toUtf8();
        rangs << i;
    }
    IdentitesRepetees repetees;
    repetees.separer(identites, noms);
    QHash<size_t, IdentiteLettre> partageesDe;
    for (const IdentitesRepetees::Groupe& groupe : repetees.groupes())
        for (const qint32 ligne : groupe.lignes) {
            Trace::tracer(QStringLiteral("Session::chargerPreparationsPartagees - identite partagee avec une autre "
                                         "preparation partagee, une identite propre lui est donnee : ")
                          + lues.at(qsizetype(rangs.at(ligne))).chemin);
            enveloppes[rangs.at(ligne)]->setIdentite(identites.at(ligne));
            partageesDe.insert(rangs.at(ligne), groupe.partagee);
        }
    QHash<const Operation*, IdentiteLettre> partagees;
    QList<Operation*> faites;
    const QSignalBlocker blocage(m_preparations);
    for (size_t i = 0; i < enveloppes.size(); ++i) {
        const Lue& lue = lues.at(qsizetype(i));
        marquerMagasinConnu(lue.chemin, lue.empreinte);
        if (copies.at(qsizetype(i)))
            continue;
        auto* operation = new Operation(this);
        operation->setPartagee(true);
        operation->setEnveloppe(enveloppes[i].release(), false);
        m_preparations->ajouterOperation(operation);
        if (!lue.avisIncertaine.isEmpty())
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::chargerPreparationsPartagees"),
                                      lue.avisIncertaine);
        if (partageesDe.contains(i))
            partagees.insert(operation, partageesDe.value(i));
        faites << operation;
    }
    m_preparations->blockSignals(false);
    m_preparations->rafraichir();
    constaterEnArrierePlan(faites, partagees);
}

// A new file "preparation." followed by six random letters or digits, created
// only if no file of that name exists, so that two programs sharing the
// folder never write into the same file.
bool Session::creerFichierPartage(const QString& dossier, QFile& fichier)
{
    static const QString caracteres
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    for (int essai = 0; essai < 100; ++essai) {
        QString nom = NOM_PREPARATION_PARTAGEE + QLatin1Char('.');
        for (int i = 0; i < 6; ++i)
            nom += caracteres.at(int(QRandomGenerator::global()->bounded(caracteres.size())));
        fichier.setFileName(dossier + QLatin1Char('/') + nom);
        if (fichier.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo(dossier).isDir())
            return false;
    }
    return false;
}

void Session::sauverPreparationsPartagees()
{
    QList<Operation*> lettres;
    // A letter the operator may hold stays so in its shared file, for every
    // program that reads it there.
    // With why, unless only the record could not be read (see motifAGarder).
    QHash<const Enveloppe*, qint32> incertaines;
    for (int i = 0; i < m_preparations->rowCount(); ++i) {
        Operation* operation = m_preparations->getOperation(i);
        if (operation && !operation->estPartagee() && operation->getEnveloppe()) {
            lettres << operation;
            const std::optional<qint32> motif = operation->estIssueInconnue() ? motifAGarder(operation) : std::nullopt;
            if (motif)
                incertaines.insert(operation->getEnveloppe(), *motif);
        }
    }
    if (lettres.isEmpty())
        return;
    // Never made again beneath a share that went: the letters stay the
    // session's own.
    exigerPartageAccessible(QStringLiteral("Session::sauverPreparations"));
    const QString dossier = getRepertoirePartage();
    creerDossierDurable(dossier);

    for (Operation* operation : std::as_const(lettres)) {
        Enveloppe* enveloppe = operation->getEnveloppe();
        QFile fichier;
        if (!creerFichierPartage(dossier, fichier))
            lever(CodeErreur::FICHIER_OUVRIR, {dossier + QLatin1Char('/') + NOM_PREPARATION_PARTAGEE,
                                               QStringLiteral("Session::sauverPreparations"),
                                               QStringLiteral("ficPrepas.open(QIODevice::WriteOnly) != true")});
        // A save behind an action may be reading the letter (its lock first,
        // as the save takes them). The sender written into the shared file
        // is the session's profile with no account: it is changed and
        // restored as one step for the other threads.
        const QMutexLocker lettre(&operation->verrouLettre());
        const QMutexLocker verrou(&m_verrouEtat);
        const int identifiant = m_profil->getIdAbonne();
        m_profil->setIdAbonne(-1);
        const auto retablir = qScopeGuard([this, identifiant]() { m_profil->setIdAbonne(identifiant); });
        QDataStream flux(&fichier);
        try {
            flux << *enveloppe;
            const qint32 motif = incertaines.value(enveloppe, MOTIF_INTERROMPU);
            AnnexeMagasin::ecrire(flux, incertaines.contains(enveloppe) ? QList<qint32>{0} : QList<qint32>(),
                                  {enveloppe->getIdentite()}, {},
                                  motif != MOTIF_INTERROMPU ? QList<AnnexeMagasin::Motif>{{0, motif}}
                                                            : QList<AnnexeMagasin::Motif>());
        } catch (ExceptionsQuorvane* e) {
            fichier.remove();
            // A letter that cannot be read is named with the folder it was
            // to be shared in; nothing is taken out of the session's own.
            if (e->getCode() == CodeErreur::FICHIER_LIRE || e->getCode() == CodeErreur::FICHIER_OUVRIR) {
                const QString nom = echapperCaracteresDeControle(enveloppe->getDocument()->getCourrier()->getNom());
                delete e;
                lever(CodeErreur::FICHIER_LIRE,
                      {nom + QStringLiteral(" (courrier en préparation illisible, non partagé dans ")
                           + QDir::toNativeSeparators(dossier)
                           + QStringLiteral(" ; il reste dans vos courriers en préparation)"),
                       QStringLiteral("Session::sauverPreparationsPartagees")});
            }
            throw e;
        } catch (...) {
            fichier.remove();
            throw;
        }
        // The letter leaves the session's own store next: its shared file is
        // on the disk first, whole.
        if (flux.status() != QDataStream::Ok || !synchroniserFichier(fichier)) {
            fichier.remove();
            lever(CodeErreur::FICHIER_ECRIRE, {fichier.fileName(), QStringLiteral("Session::sauverPreparations"),
                                               QStringLiteral("ecriture ou synchronisation en echec")});
        }
        fichier.close();
    }
    if (!synchroniserDossier(dossier))
        lever(CodeErreur::FICHIER_ECRIRE, {dossier, QStringLiteral("Session::sauverPreparations"),
                                           QStringLiteral("synchronisation du dossier en echec")});
}

namespace
{
// A shared preparation's row replaced by the same file read again: the
// operation stays alive for the session (a screen may still hold it), and
// its file would stay held with it, one more descriptor per file at every
// synchronisation. It lets it go past the files a process holds, and reads
// it again by name, only as the very bytes read.
void relacherFichierRemplace(const Operation* operation)
{
    const Enveloppe* enveloppe = operation && operation->estPartagee() ? operation->getEnveloppe() : nullptr;
    const Document* document = enveloppe ? enveloppe->getDocument() : nullptr;
    if (!document)
        return;
    // One file holds the whole envelope: its attachments' slices share it.
    QList<const Fichier*> fichiers{document->getCourrier()};
    for (const Fichier* piece : *document->getPiecesJointes())
        fichiers << piece;
    for (const Fichier* fichier : std::as_const(fichiers))
        if (auto* tenu = fichier ? dynamic_cast<FichierTenu*>(fichier->getPeripherique()) : nullptr)
            tenu->relacher();
}
} // namespace

void Session::synchroniserPreparationsPartagees()
{
    if (isRunning())
        lever(CodeErreur::SERVICE_OPERATION_EN_COURS, {QStringLiteral("Session::synchroniserPreparationsPartagees"),
                                                       QStringLiteral("Sessing::isRunning() == true")});
    refuserSiListesRetenues(QStringLiteral("Session::synchroniserPreparationsPartagees"));
    // A share gone holds no file: none of its letters was taken by a
    // colleague, and the user's own stay where they are. Nothing changes.
    exigerPartageAccessible(QStringLiteral("Session::synchroniserPreparationsPartagees"));
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        if (!operation)
            continue;
        Enveloppe* enveloppe = operation->getEnveloppe();
        Fichier* courrier = enveloppe ? enveloppe->getDocument()->getCourrier() : nullptr;
        const bool envoyee = operation->getProgression() == ETAT_REUSSI;
        const bool disparue = operation->estPartagee() && courrier && !QFileInfo::exists(courrier->getChemin());
        if (!envoyee && !disparue)
            continue;
        QString chemin;
        if (operation->estPartagee() && courrier && courrier->getPeripherique())
            chemin = courrier->getChemin();
        m_preparations->supprimerOperation(operation);
        // A letter sent is in the saves behind the actions: one may be
        // reading it.
        m_preparations->libererPlusTard({operation});
        if (!chemin.isEmpty() && peutEcrireMagasin(chemin)) {
            QFile::remove(chemin);
        }
    }
    chargerPreparationsPartagees();
    m_preparations->supprimerDoublons();
    sauverPreparationsPartagees();
    // The rows go, their Operations stay alive: a composition window may still
    // hold one. The Session frees them when it ends.
    // With the words each was shown with.
    QHash<IdentiteLettre, QString> incertaines;
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        m_operationsRetirees << operation;
        m_preparations->supprimerOperation(operation);
        relacherFichierRemplace(operation);
        if (operation && operation->estIssueInconnue() && operation->getEnveloppe())
            incertaines.insert(operation->getEnveloppe()->getIdentite(), avisDe(operation));
    }
    chargerPreparationsPartagees();
    // A letter the operator may hold stays so when read again from its file:
    // the reading would otherwise make it a letter to send.
    if (incertaines.isEmpty())
        return;
    for (int i = 0; i < m_preparations->rowCount(); ++i) {
        Operation* relue = m_preparations->getOperation(i);
        if (!relue || !relue->getEnveloppe() || relue->estIssueInconnue()
            || !incertaines.contains(relue->getEnveloppe()->getIdentite()))
            continue;
        marquerIssueInconnueRelue(relue, QStringLiteral("Session::synchroniserPreparationsPartagees"),
                                  incertaines.value(relue->getEnveloppe()->getIdentite()));
    }
}
