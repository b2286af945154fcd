#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"

#include <QScopeGuard>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Received letters' store: the pickup folder, its letters, their extraction
// ---------------------------------------------------------------------------

// Both loads keep the letters waiting for their acknowledgement: the file is
// the recipient's only copy of such a letter, and an operator that recorded
// an acknowledgement whose answer was lost never lists the letter again. It
// goes only when a pickup brings the letter again (remplacerLettresEnAttente).
void Session::chargerReceptions()
{
    const QString dossier = getRepertoireReleve();
    const QFileInfo infoDossier(dossier);
    if ((infoDossier.exists() || infoDossier.isSymLink()) && !estDossierListable(dossier)) {
        // The letters it may hold are not known: the list is empty, the
        // user is told, and neither a save nor a move touches the folder.
        laisserIllisibleEnPlace(dossier, QStringLiteral("Session::chargerReceptions"));
        return;
    }
    supprimerSauvegardesInterrompues(dossier, QStringLiteral("\\d+\\.\\d+\\.\\d+")
                                                  + QRegularExpression::escape(parametreSysteme(EXTENSIONS_ENVELOPPE)));
    // What the deletion of an earlier session left at its stop goes first;
    // what a stop now leaves of that is gone for the user all the same.
    SuppressionFichiers::reprendre(dossier);
    const QSet<QString> supprimees = SuppressionFichiers::enAttente(dossier);
    const QFileInfoList entrees = listerEnveloppes(dossier);
    // Listed: a move of the save folder may take what it holds along.
    marquerMagasinConnu(dossier);
    // Listed in one insertion once read: a row at a time made the views
    // measure every row again for each letter.
    QList<Operation*> lues;
    const auto lister = qScopeGuard([&]() { m_receptions->ajouterOperations(lues); });
    for (const QFileInfo& info : entrees) {
        const QString chemin = info.absoluteFilePath();
        if (supprimees.contains(chemin))
            continue;
        const EmpreinteMagasin lue = EmpreinteMagasin::relever(chemin);
        // Its letter is read from this very file later on (a pickup may
        // write the letter again under this name meanwhile).
        const std::shared_ptr<FichierTenu> fichier = FichierTenu::ouvrir(chemin);
        if (!fichier) {
            Trace::tracer(QStringLiteral("erreur d'ouverture au chargement de l'enveloppe relevée : ") + chemin);
            laisserIllisibleEnPlace(chemin, QStringLiteral("Session::chargerReceptions"));
            continue;
        }
        auto enveloppe = std::make_unique<Enveloppe>();
        try {
            QDataStream flux(fichier.get());
            flux >> *enveloppe;
        } catch (ExceptionsQuorvane* e) {
            delete e;
            mettreDeCote(chemin, QStringLiteral("Session::chargerReceptions"));
            continue;
        } catch (...) {
            mettreDeCote(chemin, QStringLiteral("Session::chargerReceptions"));
            continue;
        }
        marquerMagasinConnu(chemin, lue);
        auto* operation = new Operation(this);
        operation->setEnveloppe(enveloppe.release(), false);
        operation->setEtat(ETAT_REUSSI);
        lues.append(operation);
    }
}

// A received letter, or the pickup folder, that cannot be read at all is
// left as it stands (renamed, a link or a FIFO would say no more), named
// once for the screens, and kept off by every save and move of the session.
void Session::laisserIllisibleEnPlace(const QString& chemin, const QString& contexte)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrouMagasins);
    m_magasinsIllisibles.insert(absolu);
    m_magasinsConnus.remove(absolu);
    if (!m_fichiersNonMisDeCote.contains(absolu)) {
        m_fichiersNonMisDeCote << absolu;
        Trace::tracer(contexte + QStringLiteral(" - illisible, laisse en place : ") + absolu);
    }
}

bool Session::estLaisseEnPlace(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrouMagasins);
    return m_fichiersNonMisDeCote.contains(absolu);
}

QStringList Session::getFichiersMisDeCote() const
{
    return m_fichiersMisDeCote;
}

void Session::sauverReceptions()
{
    QList<Operation*> retirees;
    QSet<const Operation*> refusees;
    for (int ligne = 0; ligne < m_receptions->rowCount(); ++ligne) {
        Operation* operation = m_receptions->getOperation(ligne);
        Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
        if (!enveloppe) {
            Trace::tracer("Session::sauverReceptions - Operation ou Enveloppe invalide (NULL)");
            continue;
        }
        try {
            // A letter waiting for its acknowledgement keeps its file, as
            // at the load: only a refused one, which has none, leaves here.
            if (enveloppe->getEtatCourant()->getType() == Etat::NON_SIGNEE) {
                retirees << operation;
                refusees.insert(operation);
            }
        } catch (ExceptionsQuorvane* e) {
            delete e;
        }
    }
    if (!(m_abonne && m_sauverReceptions)) {
        // Received letters not kept: they go with their files, but for a
        // subscriber's letter waiting for its acknowledgement. Its file may
        // be the only copy left (an acknowledgement whose reply was lost),
        // and it goes only when a pickup brings the letter again (a
        // deliberate deviation from removing every row whatever it holds).
        for (int ligne = 0; ligne < m_receptions->rowCount(); ++ligne) {
            Operation* operation = m_receptions->getOperation(ligne);
            if (!operation || refusees.contains(operation) || (m_abonne && attendSonAccuse(operation)))
                continue;
            retirees << operation;
        }
    }
    // One pass: the rows in one notice, the files cut by a stop and the
    // rest removed at the next start.
    retirerReceptions(retirees)->executer();
}

// Picked up (its file written or read) and still to sign.
bool Session::attendSonAccuse(const Operation* operation)
{
    if (!operation)
        return false;
    try {
        return operation->estASigner();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return false;
}

QStringList Session::extraireCourrierEtPiecesJointes(Operation* reception, const QString& dossier)
{
    if (!reception || !reception->getEnveloppe())
        lever(ERREUR_INTERNE,
              {QStringLiteral("Session::extraireCourrierEtPiecesJointes - Enveloppe ou operation invalide (NULL)")});
    Enveloppe* enveloppe = reception->getEnveloppe();
    const QString fichier = getRepertoireReleve() + QLatin1Char('/') + enveloppe->getNomFichier();
    QDir cible(dossier);
    // The folders this extraction creates, deepest first: a failed
    // extraction takes them away again.
    QStringList crees;
    for (QDir d(cible.absolutePath()); !d.exists(); d.setPath(QFileInfo(d.absolutePath()).absolutePath())) {
        crees << d.absolutePath();
        if (d.isRoot())
            break;
    }
    if (!cible.exists() && !QDir().mkpath(dossier))
        lever(CodeErreur::FICHIER_ABSENT,
              {cible.absolutePath(),
               QStringLiteral("Session::extraireCourrierEtPiecesJointes - le repertoire destination n'existe pas et "
                              "n'a pas pu etre cree (")
                   + cible.dirName() + QStringLiteral(")")});
    QStringList chemins;
    try {
        const QStringList noms = enveloppe->extraireCourrierEtPiecesJointes(QFile(fichier), QDir(dossier));
        for (const QString& nom : noms)
            chemins << cible.absoluteFilePath(nom);
    } catch (...) {
        for (const QString& cree : std::as_const(crees))
            if (!QDir().rmdir(cree))
                break;
        throw;
    }
    supprimerReception(reception);
    return chemins;
}
