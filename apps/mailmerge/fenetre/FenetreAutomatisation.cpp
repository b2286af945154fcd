// The automation files that become shared preparations: one handed to the
// program (a text of the queue, known by its mark) and those "Créer
// préparations" reads from the XML folder (known by the marks of
// EntreesDossierXml until their removal is done). Either way the letter's
// identity comes from the mark, so that an input treated again (a stop, a
// queue or a folder that refused to let it go) is the same letter, made once.
#include "EntreesDossierXml.h"
#include "Fenetre.h"
#include "Trel.h"
#include "executerProtege.h"
#include "raisonEcritureImpossible.h"

#include "ATrel.h"
#include "ArgumentLigneCommande.h"
#include "ClesAutomatisation.h"
#include "DossierEntree.h"
#include "ParserMetier.h"

#include "exchange/ModelProgressionTotale.h"
#include "exchange/Session.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <memory>

namespace
{
// Past these, the box counts the others: it stays readable, and within
// the screen, as the boxes of refused deletions do.
constexpr qsizetype FICHIERS_NOMMES = 10;

std::unique_ptr<CarteParametres> argumentsEntree(const QString& chemin)
{
    const QStringList arguments{QStringLiteral("session_service=ajouter_preparation_partagee"),
                                QStringLiteral("repertoire_preparations=") + Trel::getSession()->getEmplacementPartage(),
                                QStringLiteral("xml_entree=") + chemin};
    return std::unique_ptr<CarteParametres>(ArgumentLigneCommande::creerArguments(arguments));
}

// The files by why, each group headed by its words (which name the folder
// or what refused), the files named within it: paths as long as a folder's
// once would make the box too tall for the screen.
QString liste(const QList<QPair<QString, QString>>& fichiers)
{
    QStringList raisons;
    QHash<QString, QStringList> parRaison;
    for (const auto& [raison, nom] : fichiers) {
        if (!parRaison.contains(raison))
            raisons << raison;
        parRaison[raison] << nom;
    }
    QString texte;
    qsizetype nommes = 0;
    for (const QString& raison : std::as_const(raisons)) {
        if (nommes == FICHIERS_NOMMES)
            break;
        texte += QStringLiteral("\n\n") + raison.left(1).toUpper() + raison.mid(1) + QStringLiteral(" :");
        for (const QString& nom : parRaison.value(raison)) {
            if (nommes == FICHIERS_NOMMES)
                break;
            texte += QStringLiteral("\n - ") + nom;
            ++nommes;
        }
    }
    if (fichiers.size() > nommes)
        texte += QStringLiteral("\n - et %1 autre(s) fichier(s)").arg(fichiers.size() - nommes);
    return texte;
}
} // namespace

void Fenetre::traiterFichierXML(const QString& chemin, bool supprimer)
{
    if (supprimer) {
        traiterEntreeDossierXML(chemin);
        return;
    }
    // A handed text's letter is known by the text's mark.
    executerAutomatisation(chemin, m_marqueTexte ? IdentiteLettre::deRang(*m_marqueTexte, 0) : IdentiteLettre(),
                           nullptr);
}

int Fenetre::executerAutomatisation(const QString& chemin, const IdentiteLettre& identite,
                                    std::unique_ptr<CarteParametres>* carte, QString* refusPartage)
{
    ATrel automatisation;
    bool partage = true;
    try {
        // The automation's own session knows the shared folder by its name
        // only: this session, which established it, says first whether it is
        // still there (its disk gone, nothing is written beneath its mount
        // point).
        Trel::getSession()->exigerPartageAccessible(QStringLiteral("Fenetre::traiterFichierXML"));
        partage = false;
        std::unique_ptr<CarteParametres> arguments = argumentsEntree(chemin);
        automatisation.setIdentitePreparation(identite);
        const int code = automatisation.traiter(*arguments, true);
        if (carte)
            *carte = std::move(arguments);
        return code;
    } catch (ExceptionsQuorvane* e) {
        if (refusPartage && (partage || automatisation.estPartageRefuse())) {
            *refusPartage = e->getMessageTexte();
            if (refusPartage->isEmpty())
                *refusPartage = ExceptionsQuorvane::getNomCode(e->getCode());
            delete e;
            return -1;
        }
        // The shared folder gone during a pass over the XML folder: the pass
        // stops, and tells it once with where the files left wait.
        if (!refusPartage && Trel::getSession()->estPartagePerdu())
            throw;
        afficherExceptionCourante("Fenetre::traiterFichierXML");
    } catch (...) {
        if (!refusPartage && Trel::getSession()->estPartagePerdu())
            throw;
        afficherExceptionCourante("Fenetre::traiterFichierXML");
    }
    return -1;
}

Fenetre::IssueTexte Fenetre::traiterTexteXML(const QString& chemin)
{
    const IdentiteLettre identite = m_marqueTexte ? IdentiteLettre::deRang(*m_marqueTexte, 0) : IdentiteLettre();
    // Left by an earlier run (a stop cut its treatment, or the queue could
    // not be rewritten after it), or set aside by an earlier pass: its
    // letter may be in the shared folder, or sent since.
    if (!identite.estNulle() && lettresDejaFaites({identite}, m_texteRepris).contains(identite)) {
        Trace::tracer(QStringLiteral("courrier déjà fait par un traitement précédent du texte : ") + identite.texte());
    } else {
        QString refus;
        executerAutomatisation(chemin, identite, nullptr, &refus);
        // The shared folder refused it: nothing was made, and dropped the
        // text would never be (its input is the user's, still there).
        if (!refus.isEmpty()) {
            Trace::tracer(QStringLiteral("Fenetre - dossier partagé refusé, fichier d'automatisation gardé dans la "
                                         "file : ")
                          + chemin + QStringLiteral(" : ") + refus);
            direTexteXMLGarde(chemin, refus);
            return IssueTexte::AGarder;
        }
    }
    Trel::synchroniserPreparationsPartagees(Trel::getSession());
    // The automation wrote its shared preparation durably itself.
    return IssueTexte::FaitSurLeDisque;
}

void Fenetre::direTexteXMLGarde(const QString& chemin, const QString& refus)
{
    // No box once a stop is asked; none that holds the event loop either
    // (the queue goes on under it).
    if (m_fermee || arretDemande())
        return;
    auto* boite = new QMessageBox(
        QMessageBox::Warning, tr("Fichier d'automatisation gardé"),
        tr("Le fichier d'automatisation « %1 » n'a pas pu devenir une préparation partagée :\n%2\n\nIl reste dans la "
           "file de Zomek, qui le traitera de nouveau au prochain texte reçu, à la fin du prochain « Créer "
           "préparations » ou à son prochain démarrage. Ne le donnez pas de nouveau à Zomek : il en ferait une "
           "seconde préparation.")
            .arg(QDir::toNativeSeparators(chemin), refus),
        QMessageBox::Ok, this);
    boite->setTextFormat(Qt::PlainText);
    boite->setAttribute(Qt::WA_DeleteOnClose);
    boite->open();
}

void Fenetre::traiterEntreeDossierXML(const QString& chemin)
{
    QString raison;
    const std::optional<EntreesDossierXml::Marque> marque = m_entreesXml->marquer(chemin, &raison);
    if (!marque) {
        Trace::tracer(QStringLiteral("fichier d'automatisation non traité : ") + chemin + QStringLiteral(" : ") + raison);
        m_entreesNonTraitees.append({raison, QDir::toNativeSeparators(QDir(m_repertoireParcouru).relativeFilePath(chemin))});
        return;
    }
    m_entreesTrouvees.insert(marque->marque);
    const IdentiteLettre identite = IdentiteLettre::deRang(marque->marque, 0);
    std::unique_ptr<CarteParametres> carte;
    // Read before and not removed since (the disk refused, or a stop came
    // first): its letter is in the shared folder, listed, or sent already.
    if (marque->connue && lettresDejaFaites({identite}, true, &m_partageesDuParcours).contains(identite)) {
        Trace::tracer(QStringLiteral("fichier d'automatisation déjà fait, retiré seulement : ") + chemin);
        try {
            carte = argumentsEntree(chemin);
        } catch (...) {
            afficherExceptionCourante("Fenetre::traiterFichierXML");
            return;
        }
    } else if (executerAutomatisation(chemin, identite, &carte) != 0 || !carte) {
        return;
    }
    // A failure here is this input's alone: the pass goes on.
    try {
        retirerEntreeXML(chemin, *carte, marque->marque);
    } catch (...) {
        afficherExceptionCourante("Fenetre::traiterFichierXML");
    }
}

void Fenetre::retirerEntreeXML(const QString& chemin, const CarteParametres& carte, const IdentiteLettre& marque)
{
    Trace::tracer(QStringLiteral("suppression des fichiers :"));
    Trace::tracer(chemin);
    const QDir dossier = QFileInfo(chemin).absoluteDir();
    const auto refuser = [this](const QString& fichier, const ValidationRetrait& retrait) {
        Trace::tracer(QStringLiteral("fichier d'automatisation non retiré : ") + fichier + QStringLiteral(" : ")
                      + retrait.raison);
        m_entreesNonRetirees.append(
            {raisonEcritureImpossible(QFileInfo(fichier).absolutePath(), retrait.erreur), QFileInfo(fichier).fileName()});
    };
    const ValidationRetrait retrait = retirerDurablement({chemin});
    if (!retrait.retire())
        refuser(chemin, retrait);
    // Its letter and attachments, where they lie in its folder: gone with it
    // or not, its letter is made and its mark says so.
    QStringList fichiers;
    const auto ajouter = [&](const QString& nomme) {
        const QString reel = fichierPreparation(nomme, dossier);
        if (!reel.isEmpty())
            fichiers << reel;
    };
    ajouter(carte.value(ClesAutomatisation::ENVELOPPE_COURRIER));
    for (const QString& pieceJointe : ParserMetier::parserPiecesJointes(carte))
        ajouter(pieceJointe);
    const ValidationRetrait suite = retirerDurablement(fichiers);
    for (const QString& restant : suite.restants)
        refuser(restant, suite);
    // The input's mark goes only once its removal is on the disk: a power
    // cut could bring it back otherwise, to be made again.
    if (retrait.durable())
        m_entreesXml->oublier(marque);
}

// A file the automation file names is deleted only when it lies inside that
// file's own folder (links and ".." resolved): what it names elsewhere is the
// user's and stays.
QString Fenetre::fichierPreparation(const QString& chemin, const QDir& dossierXml)
{
    Trace::tracer(chemin);
    if (chemin.isEmpty() || !dossierXml.exists())
        return QString();
    const QString reel = DossierEntree(dossierXml.filePath(QStringLiteral("."))).resoudre(chemin);
    if (reel.isEmpty())
        Trace::tracer(QStringLiteral("fichier hors du répertoire XML, conservé : ") + chemin);
    return reel;
}

void Fenetre::creerPreparationsXML(const QString& repertoire, double pourcentageMinimum, double pourcentageMaximum)
{
    if (repertoire.isEmpty() || refuserPendantTraitement())
        return;
    // The letters go to the shared folder, the input files only once they
    // are there: a share gone is told once, in its words, before the pass or
    // when it goes during it, and nothing is read, made or removed there.
    Session* session = Trel::getSession();
    if (session->estPartagePerdu()) {
        direPartagePerdu(repertoire);
        return;
    }
    m_repertoireParcouru = repertoire;
    m_partageesDuParcours.reset();
    m_entreesTrouvees.clear();
    m_entreesNonRetirees.clear();
    m_entreesNonTraitees.clear();
    try {
        const Traitement traitement(*this);
        parcourirRepertoireXML(repertoire, pourcentageMinimum, pourcentageMaximum);
        // Read whole: the marks of the inputs no longer there go.
        m_entreesXml->oublierAbsentes(repertoire, m_entreesTrouvees);
    } catch (...) {
        if (session->estPartagePerdu()) {
            try {
                throw;
            } catch (ExceptionsQuorvane* e) {
                delete e;
            } catch (...) {
            }
            direPartagePerdu(repertoire);
        } else {
            afficherExceptionCourante("Fenetre::creerPreparationsXML");
        }
    }
    direEntreesXML();
    reprendreMessages();
}

void Fenetre::parcourirRepertoireXML(const QString& repertoire, double pourcentageMinimum, double pourcentageMaximum)
{
    if (repertoire.isEmpty())
        return;
    Trace::tracer(QStringLiteral("scan du répertoire ") + repertoire);
    // Links are not followed: one to an ancestor would never end.
    const QFileInfoList entrees = QDir(repertoire).entryInfoList(
        {QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase)
        + QDir(repertoire).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    QFileInfoList triees = entrees;
    std::stable_sort(triees.begin(), triees.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    const int n = int(triees.size());
    const double pas = n > 0 ? (pourcentageMaximum - pourcentageMinimum) / n : 0;
    for (int i = 0; i < n; ++i) {
        const QFileInfo& entree = triees.at(i);
        const double debut = pourcentageMinimum + i * pas;
        const double fin = pourcentageMinimum + (i + 1) * pas;
        // Gone during the scan: the files left stay as they are, told once.
        Trel::getSession()->exigerPartageAccessible(QStringLiteral("Fenetre::parcourirRepertoireXML"));
        if (entree.isFile())
            traiterFichierXML(entree.absoluteFilePath(), true);
        else if (entree.isDir())
            parcourirRepertoireXML(entree.absoluteFilePath(), debut, fin);
        else
            Trace::tracer(QStringLiteral("scan impossible sur ") + entree.absoluteFilePath());
        if (m_progressionTotale)
            m_progressionTotale->setPourcentage(fin);
        QCoreApplication::processEvents();
    }
    if (repertoire == getRepertoireXML()) {
        Trel::synchroniserPreparationsPartagees(Trel::getSession());
    } else if (QDir().rmdir(repertoire)) {
        Trace::tracer(QStringLiteral("suppression du répertoire ") + repertoire);
        while (QFileInfo::exists(repertoire))
            QThread::msleep(50);
    }
}

void Fenetre::direEntreesXML()
{
    // No box once a stop is asked; none that holds the event loop either:
    // the scan is over, and the window stays free meanwhile.
    const auto dire = [this](const QString& titre, const QString& texte) {
        auto* boite = new QMessageBox(QMessageBox::Warning, titre, texte, QMessageBox::Ok, this);
        boite->setTextFormat(Qt::PlainText);
        boite->setAttribute(Qt::WA_DeleteOnClose);
        boite->open();
    };
    if (m_fermee || arretDemande())
        return;
    if (!m_entreesNonTraitees.isEmpty())
        dire(tr("Fichiers d'automatisation non traités"),
             tr("Ces fichiers d'automatisation du dossier %1 n'ont pas été traités et y restent.%2\n\nAppuyez de "
                "nouveau sur « Créer préparations » une fois la cause levée.")
                 .arg(QDir::toNativeSeparators(m_repertoireParcouru), liste(m_entreesNonTraitees)));
    if (!m_entreesNonRetirees.isEmpty())
        dire(tr("Fichiers d'automatisation non retirés"),
             tr("Les préparations sont faites, mais ces fichiers d'automatisation n'ont pas pu être retirés de leur "
                "dossier.%1\n\nTant qu'ils y restent tels quels, un nouvel appui sur « Créer préparations » ne refait "
                "pas leurs préparations : il les retire, dès que leur dossier le permet. Vous pouvez aussi les retirer "
                "vous-même.")
                 .arg(liste(m_entreesNonRetirees)));
}
