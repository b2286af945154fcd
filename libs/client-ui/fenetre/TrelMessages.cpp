// The central error display and the message helpers of the main window.
#include "Trel.h"

#include "GardeBoites.h"
#include "Images.h"
#include "SauvegardeRetiree.h"
#include "MotsDossier.h"
#include "ServicesBureau.h"
#include "enregistrerApresAction.h"
#include "raisonEcritureImpossible.h"

#include "exchange/NonConfirmes.h"
#include "exchange/NoteContactsEnDouble.h"
#include "exchange/RetenueListes.h"
#include "exchange/Session.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/DossierEtabli.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <algorithm>

#include <memory>

namespace
{
constexpr int TRACES_DANS_LES_DETAILS = 2000;
const QString SEPARATEUR_DETAILS = QStringLiteral("\n----------------------------------\n");

bool surFilInterface()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void executer(QMessageBox::Icon icone, const QString& titre, const QString& texte, const QString& details)
{
    if (GardeBoites::retenir(titre, texte))
        return;
    QMessageBox boite(icone, titre, texte, QMessageBox::Ok);
    if (const QIcon* application = getIconeApplication())
        boite.setWindowIcon(*application);
    if (!details.isEmpty())
        boite.setDetailedText(details);
    boite.exec();
}

// Files named in a box's text, one an indented line, escaped.
QString listeDeFichiers(const QStringList& fichiers)
{
    QString liste;
    for (const QString& fichier : fichiers)
        liste += QStringLiteral("<br> &nbsp; - ") + QDir::toNativeSeparators(fichier).toHtmlEscaped();
    return liste;
}
} // namespace

void Trel::afficherException(ExceptionsQuorvane* exception)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No widget application: nobody to show it to; the exception has
        // already written itself to the trace.
        return;
    }
    if (surFilInterface()) {
        Q_EMIT instance()->signalAfficherException(exception);
        return;
    }
    // From another thread: the exception is taken over and freed once shown
    // (or with the queued call if the loop never runs it), and the window is
    // built, when missing, on the interface thread where the call runs.
    std::shared_ptr<ExceptionsQuorvane> possedee(exception);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [possedee]() {
            if (Trel* fenetre = instance())
                fenetre->on_AfficherException(possedee.get());
        },
        Qt::QueuedConnection);
}

void Trel::on_AfficherException(ExceptionsQuorvane* exception)
{
    // A slot: nothing may reach the event loop from here.
    try {
        // The exception wrote itself to the trace when it was built; nothing
        // goes to the clipboard or to an update either.
        if (GardeBoites::retenir(QStringLiteral("Erreur"), exception ? exception->getMessage() : QString()))
            return;
        if (!exception) {
            const std::unique_ptr<ExceptionsQuorvane> critique(new ExceptionsQuorvane(CodeErreur::CRITIQUE));
            executer(QMessageBox::Critical, QStringLiteral("Erreur"), critique->getMessage(), QString());
            return;
        }
        if (RetenueListes::estRefus(*exception)) {
            avertirTraitementEnCours(nullptr);
            return;
        }
        const int code = exception->getCode();
        if (code >= 5000 && code <= 5999) {
            executer(QMessageBox::Information, QStringLiteral("Quorvane"), exception->getMessage(), QString());
            // Told: the note that keeps them for a later login forgets them.
            if (Session* session = code == CodeErreur::CONTACTS_EN_DOUBLE ? getSession() : nullptr;
                session && exception->getParametres()->size() > 2)
                NoteContactsEnDouble::oublier(*session, exception->getParametres()->mid(2));
            return;
        }
        // The trace never holds a password, digest or token (the core keeps
        // them out of it), so its tail may go to the clipboard.
        const QStringList* parametres = exception->getParametres();
        const QString details = (parametres ? parametres->join(QLatin1Char('\n')) : QString()) + SEPARATEUR_DETAILS
                                + Trace::getTraces(TRACES_DANS_LES_DETAILS);
        QApplication::clipboard()->setText(details, QClipboard::Clipboard);
        executer(QMessageBox::Critical, QStringLiteral("Erreur"), exception->getMessage(), details);
        if (code == CodeErreur::SERVICE_VERSION)
            lancerDialogMiseAjour(true);
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
        Trace::tracer("Trel::on_AfficherException - erreur inattendue");
    }
}

void Trel::afficherMessage(int icone, const QString& titre, const QString& texte, const QString& details)
{
    if (GardeBoites::retenir(titre, texte))
        return;
    QMessageBox boite(QMessageBox::Icon(icone), titre, texte, QMessageBox::Ok);
    if (!details.isEmpty())
        boite.setDetailedText(details);
    boite.exec();
}

namespace
{
// Beyond this many files, the rest are counted, not named: a deletion of
// every received letter may leave thousands.
constexpr int RETRAITS_NOMMES = 10;

bool estMagasinContacts(const QString& chemin)
{
    return QFileInfo(chemin).fileName() == QStringLiteral("contacts.dat");
}

// The system's words for each file, for the support behind "Show Details":
// a few hundred lines at most (ten thousand would hold the window while the
// box lays them out).
constexpr qsizetype RETRAITS_DETAILLES = 200;

// What the user deleted and the disk kept, named with what each file is, and
// what follows from it: `refus` as Session::getRetraitsEnAttente gives the
// first of the `nombre` waiting.
QString texteRetraitsRefuses(const QList<RetraitsUtilisateur::Refus>& refus, qsizetype nombre)
{
    if (refus.isEmpty())
        return QString();
    QString lignes;
    bool courriersAEnvoyer = false;
    for (qsizetype i = 0; i < refus.size() && i < RETRAITS_NOMMES; ++i) {
        const RetraitsUtilisateur::Refus& retrait = refus.at(i);
        QString nature;
        switch (retrait.nature) {
        case RetraitsUtilisateur::Magasin:
            courriersAEnvoyer = courriersAEnvoyer || !estMagasinContacts(retrait.chemin);
            nature = estMagasinContacts(retrait.chemin) ? QStringLiteral("votre carnet d'adresses, que vous ne conservez plus")
                                                        : QStringLiteral("vos courriers en préparation supprimés");
            break;
        case RetraitsUtilisateur::VersionGardee:
            courriersAEnvoyer = true;
            nature = QStringLiteral("votre version des courriers en préparation, gardée à côté");
            break;
        case RetraitsUtilisateur::PreparationPartagee:
            courriersAEnvoyer = true;
            nature = QStringLiteral("courrier en préparation partagé supprimé");
            break;
        case RetraitsUtilisateur::Reception:
            nature = QStringLiteral("courrier reçu supprimé");
            break;
        }
        lignes += QStringLiteral("\n - ") + QDir::toNativeSeparators(retrait.chemin) + QStringLiteral(" (") + nature
                  + QLatin1Char(')');
    }
    for (qsizetype i = RETRAITS_NOMMES; i < refus.size(); ++i)
        courriersAEnvoyer = courriersAEnvoyer || refus.at(i).nature != RetraitsUtilisateur::Reception;
    const qsizetype nommes = std::min<qsizetype>(refus.size(), RETRAITS_NOMMES);
    if (nombre > nommes)
        lignes += QStringLiteral("\n - et %1 autre(s) fichier(s)").arg(nombre - nommes);
    // In the folder's words, as a failed write's; the system's are in the
    // details.
    // Its folder's disk gone: nothing else about that folder is true.
    DossierEtabli dossier = refus.first().dossier;
    const bool perdu = dossier.estReleve() && !dossier.suivre();
    QString texte = QStringLiteral("Ce que vous avez supprimé n'a pas pu être retiré du disque : ")
                    + (perdu ? DossierEtabli::texteInaccessible(dossier.chemin())
                             : raisonEcritureImpossible(QFileInfo(refus.first().chemin).absolutePath(),
                                                         refus.first().erreur))
                    + QStringLiteral(". Ces fichiers y restent :") + lignes
                    + QStringLiteral("\n\nAucun programme ne listera de nouveau ce que vous avez supprimé, même après "
                                     "un redémarrage");
    // The record holds what the user deleted, for every program: the files
    // left on the disk bring nothing back.
    if (courriersAEnvoyer)
        texte += QStringLiteral(", ni n'enverra un courrier supprimé");
    texte += QStringLiteral(" : ces fichiers restent simplement sur le disque jusqu'à ce qu'il en accepte le retrait.");
    return texte + QStringLiteral("\n\n");
}

QString detailsRetraits(const QList<RetraitsUtilisateur::Refus>& refus, qsizetype nombre)
{
    QStringList lignes;
    for (qsizetype i = 0; i < refus.size() && i < RETRAITS_DETAILLES; ++i)
        lignes << refus.at(i).chemin + QStringLiteral(" : ") + refus.at(i).raison;
    const qsizetype detailles = std::min<qsizetype>(refus.size(), RETRAITS_DETAILLES);
    if (nombre > detailles)
        lignes << QStringLiteral("... et %1 autre(s)").arg(nombre - detailles);
    return lignes.join(QLatin1Char('\n'));
}

const QString REFAIT = QStringLiteral("L'enregistrement sera refait à votre prochaine modification, et quand vous vous "
                                      "déconnecterez ou quitterez le programme.");
} // namespace

void Trel::afficherNonConfirmes(const NonConfirmes& nonConfirmes)
{
    Session* session = getSession();
    if (nonConfirmes.estVide() || !session)
        return;
    if (const std::unique_ptr<ExceptionsQuorvane> avis = session->avisNonConfirmes(nonConfirmes))
        afficherException(avis.get());
}

bool Trel::afficherEchecEnregistrement(const ExceptionsQuorvane* erreur, bool sortie, bool* quitter, bool deconnexion)
{
    const Session* session = getSession();
    if (!erreur || !session)
        return false;
    const int code = erreur->getCode();
    if (code != CodeErreur::FICHIER_OUVRIR && code != CodeErreur::FICHIER_ECRIRE
        && code != CodeErreur::FICHIER_SAUVER_PREPARATIONS && code != CodeErreur::FICHIER_SAUVER_CONTACTS
        && code != CodeErreur::FICHIER_SUPPRIMER)
        return false;
    const QList<RetraitsUtilisateur::Refus> retraits = session->getRetraitsEnAttente(RETRAITS_DETAILLES);
    const qsizetype nombreRetraits = session->nombreRetraitsEnAttente();
    int nonEnregistres = session->magasinsNonEnregistres();
    // A store whose save failed only on its removal is told as that removal.
    for (const RetraitsUtilisateur::Refus& retrait : retraits)
        if (retrait.nature == RetraitsUtilisateur::Magasin)
            nonEnregistres &= estMagasinContacts(retrait.chemin) ? ~Session::MAGASIN_CONTACTS
                                                                  : ~Session::MAGASIN_PREPARATIONS;
    const bool preparations = nonEnregistres & Session::MAGASIN_PREPARATIONS;
    const bool contacts = nonEnregistres & Session::MAGASIN_CONTACTS;
    // The settings kept in memory, their folder's disk gone: its own words,
    // whatever the stores' failure that the save threw first.
    QString reglages;
    for (const int type : {CONFIGURATION_ABONNE, CONFIGURATION_UTILISATEUR})
        if (reglages.isEmpty() && !ConfigurationQuorvane::estDossierAccessible(type))
            reglages = ConfigurationQuorvane::getChemin(type);
    if (!preparations && !contacts && retraits.isEmpty() && reglages.isEmpty())
        return false;
    QString texte;
    if (preparations && contacts)
        texte = QStringLiteral("Vos courriers en préparation et votre carnet d'adresses ne sont pas");
    else if (preparations)
        texte = QStringLiteral("Vos courriers en préparation ne sont pas");
    else if (contacts)
        texte = QStringLiteral("Votre carnet d'adresses n'est pas");
    // The save folder gone: its disk unmounted, or the folder removed or
    // renamed by the user; nothing else about that folder is true.
    const bool perdue = session->estSauvegardePerdue();
    const MotsDossier::Cause cause =
        perdue ? MotsDossier::cause(session->sauvegardeEtablie()) : MotsDossier::Cause::Inconnue;
    const bool retiree = perdue && cause == MotsDossier::Cause::Retire;
    if (preparations || contacts) {
        texte += (sortie ? QStringLiteral(" ") : QStringLiteral(" encore "))
                 + (preparations ? QStringLiteral("enregistrés") : QStringLiteral("enregistré"))
                 + QStringLiteral(" sur le disque : ")
                 + (perdue ? MotsDossier::inaccessible(session->getEmplacementSauvegarde(), cause)
                           : raisonEcritureImpossible(session->getEmplacementSauvegarde()));
        if (!perdue)
            texte += QStringLiteral(".\n\n");
        else
            texte += (preparations ? QStringLiteral(" ; ils restent") : QStringLiteral(" ; il reste"))
                     + QStringLiteral(" en mémoire dans ce programme.\n\n")
                     + (retiree ? QString()
                                : MotsDossier::remede(cause)
                                      + QStringLiteral(" : rien n'est enregistré ailleurs entre-temps.\n\n"));
    }
    if (!reglages.isEmpty())
        texte += QStringLiteral("Vos préférences ne sont pas") + (sortie ? QStringLiteral(" ") : QStringLiteral(" encore "))
                 + QStringLiteral("enregistrées sur le disque : ") + DossierEtabli::texteInaccessible(reglages)
                 + QStringLiteral(".\n\n");
    texte += texteRetraitsRefuses(retraits, std::max(nombreRetraits, retraits.size()));
    // Removed or renamed by the user, its disk there: the ways out, at the
    // user's word (SauvegardeRetiree); at a quit, where to find them.
    const bool offrir = retiree && (preparations || contacts) && !sortie && !quitter;
    if (retiree && (preparations || contacts) && quitter)
        texte += QStringLiteral("Répondez Non pour les garder, puis choisissez un dossier de sauvegarde dans les "
                                "préférences (le même chemin le recrée) : vos données y seront enregistrées.\n\n");
    if (offrir)
        texte += SauvegardeRetiree::remede(QStringLiteral(
            "les garde en mémoire : l'enregistrement sera refait à votre prochaine modification, et quand vous vous "
            "déconnecterez ou quitterez le programme."));
    else if (sortie)
        texte += (deconnexion ? QStringLiteral("Si vous vous déconnectez maintenant")
                              : QStringLiteral("Si vous quittez maintenant"))
                 + QStringLiteral(", ces modifications sont perdues. Sinon, l'enregistrement sera refait à votre "
                                  "prochaine modification, et quand vous vous déconnecterez ou quitterez le "
                                  "programme.");
    else
        texte += REFAIT;
    // What the error says, for the support, behind "Show Details".
    const QStringList* parametres = erreur->getParametres();
    QString details = erreur->getMessageTexte() + QLatin1Char('\n')
                      + (parametres ? parametres->join(QLatin1Char('\n')) : QString());
    details += QLatin1Char('\n') + detailsRetraits(retraits, std::max(nombreRetraits, retraits.size()));
    const QString titre = QStringLiteral("Enregistrement impossible");
    if (offrir) {
        SauvegardeRetiree::proposer(titre, texte, details);
        return true;
    }
    if (!quitter) {
        afficherMessage(QMessageBox::Warning, titre, texte, details);
        return true;
    }
    // The quit's (or the logout's): one question, whose default keeps the
    // user's work.
    texte += deconnexion ? QStringLiteral("\n\nVoulez-vous vous déconnecter quand même ?")
                         : QStringLiteral("\n\nVoulez-vous quitter quand même ?");
    *quitter = false;
    if (GardeBoites::retenir(titre, texte))
        return true;
    QMessageBox boite(QMessageBox::Warning, titre, texte, QMessageBox::Yes | QMessageBox::No);
    boite.setDefaultButton(QMessageBox::No);
    boite.setEscapeButton(QMessageBox::No);
    boite.setDetailedText(details);
    *quitter = boite.exec() == QMessageBox::Yes;
    return true;
}

void Trel::afficherRetraitsRefuses()
{
    const Session* session = getSession();
    const QList<RetraitsUtilisateur::Refus> retraits =
        session ? session->getRetraitsEnAttente(RETRAITS_DETAILLES) : QList<RetraitsUtilisateur::Refus>();
    if (retraits.isEmpty())
        return;
    const qsizetype nombre = std::max(session->nombreRetraitsEnAttente(), retraits.size());
    afficherMessage(QMessageBox::Warning, QStringLiteral("Suppression impossible"),
                    texteRetraitsRefuses(retraits, nombre) + REFAIT, detailsRetraits(retraits, nombre));
}

void Trel::afficherActeRefuse(const ExceptionsQuorvane& refus, const QString& titre)
{
    // Its first words are the user's (ActesSurLettres); the record's own
    // follow, for the support, behind "Show Details".
    const QStringList* parametres = refus.getParametres();
    const QString texte = parametres && !parametres->isEmpty() ? parametres->first() : refus.getMessageTexte();
    const QString details = parametres ? parametres->mid(1).join(QLatin1Char('\n')) : QString();
    if (GardeBoites::retenir(titre, texte))
        return;
    QMessageBox boite(QMessageBox::Warning, titre, texte, QMessageBox::Ok);
    if (const QIcon* application = getIconeApplication())
        boite.setWindowIcon(*application);
    // A folder's name is the user's: plain text.
    boite.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        boite.setDetailedText(details);
    boite.exec();
}

void Trel::afficherMisDeCote(const QStringList& fichiers)
{
    if (fichiers.isEmpty())
        return;
    const QString liste = listeDeFichiers(fichiers);
    afficherMessage(
        2, QStringLiteral("Données locales mises de côté"),
        QStringLiteral("Une partie de vos données locales n'a pas pu être lue. Elle a été mise de côté, sans être "
                       "modifiée :")
            + liste + QStringLiteral("<br><br>Vous pouvez transmettre ces fichiers au support Quorvane."),
        QString());
}

void Trel::afficherNonMisDeCote(const QStringList& fichiers)
{
    if (fichiers.isEmpty())
        return;
    const QString liste = listeDeFichiers(fichiers);
    const bool un = fichiers.size() == 1;
    afficherMessage(
        2, QStringLiteral("Données locales laissées en place"),
        (un ? QStringLiteral("Ce fichier de vos données locales n'a pu être ni lu en entier, ni mis de côté :")
            : QStringLiteral("Ces fichiers de vos données locales n'ont pu être ni lus en entier, ni mis de côté :"))
            + liste
            + (un ? QStringLiteral("<br><br>Il est laissé tel quel : les modifications faites pendant cette session "
                                   "n'y seront pas enregistrées.")
                  : QStringLiteral("<br><br>Ils sont laissés tels quels : les modifications faites pendant cette "
                                   "session n'y seront pas enregistrées."))
            + QStringLiteral("<br><br>Vous pouvez transmettre ces fichiers au support Quorvane."),
        QString());
}

void Trel::afficherAvisRegistre(const QStringList& avis)
{
    // Escaped, then shown as markup: the words carry a path of the user's own.
    for (const QString& texte : avis)
        afficherMessage(2, QStringLiteral("Registre des dépôts"),
                        QStringLiteral("<p>") + texte.toHtmlEscaped() + QStringLiteral("</p>"), QString());
}

void Trel::synchroniserPreparationsPartagees(Session* session)
{
    const QStringList avant = session->getFichiersNonMisDeCote();
    const auto nommer = [session, &avant] {
        QStringList nouveaux;
        for (const QString& fichier : session->getFichiersNonMisDeCote())
            if (!avant.contains(fichier))
                nouveaux << fichier;
        afficherNonMisDeCote(nouveaux);
    };
    try {
        session->synchroniserPreparationsPartagees();
    } catch (...) {
        nommer();
        // What it changed before it failed (rows taken out) is saved all the
        // same: a kill must not bring them back.
        enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        // The shared folder gone refuses before anything changes: told in
        // its words, not as a fault for the support.
        if (!session->estPartagePerdu())
            throw;
        try {
            throw;
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
        }
        const MotsDossier::Cause cause = MotsDossier::Cause::Inconnue;
        MotsDossier::avertir(
            instance(), QStringLiteral("Synchroniser les préparations"),
            QStringLiteral("Les préparations n'ont pas été synchronisées avec le dossier partagé : ")
                + MotsDossier::inaccessible(session->getEmplacementPartage(), cause)
                + QStringLiteral(".\n\nRien n'a été changé : vos courriers en préparation restent dans la liste, et "
                                 "ceux déjà partagés restent dans ce dossier.\n\n")
                + MotsDossier::remede(cause)
                + QStringLiteral(", puis synchronisez de nouveau ; ou choisissez un autre dossier partagé dans les "
                                 "préférences."));
        return;
    }
    nommer();
    // The session's own letters are the shared files' now: its store goes.
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
}

void Trel::afficherVersionsGardees(const QList<QPair<QString, QString>>& versions)
{
    if (versions.isEmpty())
        return;
    QString liste;
    for (const auto& version : versions)
        liste += QStringLiteral("<br> &nbsp; - ") + QDir::toNativeSeparators(version.first).toHtmlEscaped()
                 + QStringLiteral("<br> &nbsp; &nbsp; &nbsp; données de la session : ")
                 + QDir::toNativeSeparators(version.second).toHtmlEscaped();
    afficherMessage(
        2, QStringLiteral("Données locales gardées en deux versions"),
        QStringLiteral("Pendant une session, un autre programme a modifié ces fichiers de vos données locales. Ils "
                       "ont été laissés tels quels, et les données de la session ont été enregistrées à côté :")
            + liste
            + QStringLiteral("<br><br>Aucune donnée n'a été perdue. Vos programmes lisent le premier fichier ; "
                             "pour reprendre l'autre version, remplacez-le par celle-ci."),
        QString());
}

void Trel::avertirTraitementEnCours(QWidget* parent)
{
    const QString titre = QStringLiteral("Traitement en cours");
    const QString texte = QStringLiteral("Veuillez attendre la fin du traitement en cours.");
    if (GardeBoites::retenir(titre, texte))
        return;
    QMessageBox::warning(parent, titre, texte, QMessageBox::Ok);
}

void Trel::afficherNotification(const QString& texte)
{
    Trel* fenetre = instance();
    if (!fenetre || !fenetre->m_iconeSysteme)
        return;
    ServicesBureau::afficherBulle(fenetre->m_iconeSysteme, QStringLiteral("Quorvane"), texte, 5000);
}

void Trel::annoncerNouveauxCourriers(int nombre)
{
    if (nombre >= 2)
        afficherNotification(QString::number(nombre) + QStringLiteral(" nouveaux courriers"));
    else if (nombre == 1)
        afficherNotification(QStringLiteral("Un nouveau courrier"));
}

bool Trel::bloquerModeInvite()
{
    Session* session = getSession();
    if (session && session->estAbonne())
        return false;
    afficherMessage(2, QStringLiteral("Fonctionnalité désactivée"),
                    QStringLiteral("Cette fonctionnalité n'est pas accessible en mode invité."), QString());
    return true;
}
