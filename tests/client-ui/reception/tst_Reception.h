#pragma once

// The receiving side of the main window, tested on screen against the
// sandbox operator over real TLS on loopback: the fixture and the cases' list.
// The cases live by concern: tst_Reception.cpp (the fixture, the subscriber
// pickup, acknowledgements, extraction, logout), tst_ReceptionRegles.cpp
// (the rules that need no server), tst_ReceptionInvite.cpp (the guest
// pickup) and tst_ReceptionRemise.cpp (letters handed out again).
#include "ArretEchange.h"
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "DossierLectureSeule.h"
#include "EnvironnementTls.h"
#include "FichierImmuable.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ReleveBacASable.h"
#include "RoleDepot.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"

#include "DelegateProgression.h"
#include "DialogLogin.h"
#include "DialogReleveInvite.h"
#include "Images.h"
#include "PanelDestinataire.h"
#include "PopUpReleve.h"
#include "TabQuorvane.h"
#include "TabReception.h"
#include "ThreadReleveAbonne.h"
#include "ThreadReleveInvite.h"
#include "SelecteurFichier.h"
#include "Trel.h"
#include "panelEnveloppe.h"

#include "exchange/Connexion_base.h"
#include "exchange/Echange.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"
#include "services/MiseAJour.h"

#include <QAction>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionProgressBar>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTimer>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace SupportReception
{
inline const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
inline const QString ABONNE = QStringLiteral("abonne@exemple.fr");
inline const QString CODE_DESTINATAIRE = QStringLiteral("424242");
inline const QString CODE_INVITE = QStringLiteral("654321");
inline const QString ATTENTE = QStringLiteral("La relève de votre courrier est en cours.\n\nVeuillez patienter...");
inline const QString ARRET = QStringLiteral("Arrêt en cours.\n\nVeuillez patienter...");
inline const QString LOTS = QStringLiteral("ThreadReleveParLots::run() - nb localisations restantes = ");
constexpr int DELAI_MS = 60000;

inline QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// The columns of an image that hold a pixel of the colour's hue (the
// style shades the bar: its colour, a little lighter or darker).
inline int colonnes(const QImage& image, const QColor& couleur)
{
    int n = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.saturation() > 150 && c.value() > 120 && qAbs(c.hue() - couleur.hue()) < 12) {
                ++n;
                break;
            }
        }
    }
    return n;
}
} // namespace SupportReception

using namespace SupportReception;

class TestReception : public QObject, public ReleveBacASable
{
    Q_OBJECT

    Trel* m_fenetre = nullptr;
    // Results of the pickup runs, as the interface thread receives them.
    QList<int> m_resultats;
    QList<int> m_codes;
    // The popup's counter, as the overall progress model shows it.
    QStringList m_compteur;
    std::function<void()> m_surProgression;

    Session* session() const { return Trel::getSession(); }
    ModelListeOperation* receptions() const { return session()->getReceptions(); }
    TabReception* onglet() const { return m_fenetre->getTabReception(); }
    PopUpReleve* popUp() const { return m_fenetre->getPopUpReleve(); }

    void connecter(bool abonne = true)
    {
        session()->reinitialiser();
        session()->setAbonne(abonne);
        if (abonne)
            session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        else
            session()->setUtilisateur(QStringLiteral("invite"), "", false);
        session()->setSauverReceptions(false);
        receptions()->vider();
        m_fenetre->initialiser();
        m_fenetre->show();
        // A guest session shows the guest dialog once the window is up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        m_fenetre->findChild<DialogReleveInvite*>()->hide();
    }

    // Presses "Relever le Courrier" and waits for the run's end as the
    // interface thread receives it.
    int relever()
    {
        const int avant = int(m_resultats.size());
        onglet()->getUi().pushButtonReleverCourrier->click();
        if (!QTest::qWaitFor([&] { return m_resultats.size() > avant; }, DELAI_MS))
            return -1000;
        if (!QTest::qWaitFor([&] { return !m_fenetre->getThreadReleveAbonne()->isRunning(); }, DELAI_MS))
            return -1001;
        return m_resultats.last();
    }

    QList<int> lotsTraces(qint64 depuis) const
    {
        QList<int> lots;
        const QList<QByteArray> lignes = lire(m_dossier->fichier(QStringLiteral("traces.log"))).mid(depuis).split('\n');
        for (const QByteArray& ligne : lignes) {
            const QString texte = QString::fromUtf8(ligne);
            const int i = texte.indexOf(LOTS);
            if (i >= 0)
                lots << texte.mid(i + LOTS.size()).trimmed().toInt();
        }
        return lots;
    }

    qint64 tailleTraces() const { return QFileInfo(m_dossier->fichier(QStringLiteral("traces.log"))).size(); }

    int ligneDe(qint64 numero) const
    {
        for (int i = 0; i < receptions()->rowCount(); ++i) {
            const Operation* operation = receptions()->getOperation(i);
            if (operation && operation->getEnveloppe() && operation->getEnveloppe()->getNumero() == numero)
                return i;
        }
        return -1;
    }

    void selectionner(const QList<int>& lignes)
    {
        QItemSelectionModel* selection = onglet()->getSelectionModel();
        selection->clearSelection();
        for (int ligne : lignes)
            selection->select(receptions()->index(ligne, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The boxes a responder answered, without the pickup popup (a modal
    // window too, which it meets while a pickup runs).
    static QList<RepondeurModal::Boite> messages(const RepondeurModal& repondeur)
    {
        return repondeur.boitesSauf(QStringLiteral("PopUpReleve"));
    }

    // A stand-in PDF reader: it writes each call's arguments, bracketed, as
    // one line of "<script>.log" (emptied here).
    QString ecrireLecteur() const
    {
        const QString script = m_dossier->fichier(QStringLiteral("lecteur.sh"));
        QFile fichier(script);
        if (fichier.open(QIODevice::WriteOnly))
            fichier.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$0.log\"\necho >> \"$0.log\"\n");
        fichier.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(script + QStringLiteral(".log"));
        return script;
    }

    void setParametreAbonne(const QString& cle, const QString& valeur)
    {
        ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
    }

    // The operator holds its reply to the first request of one type until the
    // test lets it go (relacher, or at the latest 3 x DELAI_MS): the client
    // meanwhile waits on a silent operator.
    struct Retenue
    {
        std::atomic<bool> tenue{false};
        std::atomic<bool> sortie{false};
        std::atomic<qint64> numero{0};  // a pickup request's letter
        QSemaphore relache;
    };
    std::shared_ptr<Retenue> retenir(qint32 type)
    {
        auto retenue = std::make_shared<Retenue>();
        m_serveur->setObservateur([retenue, type](const TrameJournalisee& trame) {
            if (trame.type != type || retenue->tenue.exchange(true))
                return;
            if (!trame.champs.isEmpty())
                retenue->numero = trame.champs.first().toLongLong();
            retenue->relache.tryAcquire(1, 3 * DELAI_MS);
            retenue->sortie = true;
        });
        return retenue;
    }
    // true once the operator's thread has let the reply go.
    bool relacher(const std::shared_ptr<Retenue>& retenue)
    {
        m_serveur->setObservateur({});
        retenue->relache.release();
        return !retenue->tenue || QTest::qWaitFor([&retenue] { return retenue->sortie.load(); }, DELAI_MS);
    }

    // The authentication-means dialog answered with a one-time code, or with
    // a certificate file and its password.
    static void repondreCode(RepondeurModal& repondeur, const QString& code)
    {
        repondeur.agir([](QWidget* dialogue) {
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonOTP"))->click();
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), code, QStringLiteral("OK"));
    }
    static void repondreFichier(RepondeurModal& repondeur, const QString& certificat, const QString& motDePasse)
    {
        repondeur.agir([certificat](QWidget* dialogue) {
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonFichierCertif"))->click();
            dialogue->findChild<SelecteurFichier*>(QStringLiteral("widgetSelectionCertificat"))->setChemin(certificat);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        repondeur.saisirEtAppuyer(QStringLiteral("textMotPasse"), motDePasse, QStringLiteral("OK"));
    }

    // The rows of a case run with received letters kept and not kept.
    static void lignesGarderReceptions()
    {
        QTest::addColumn<bool>("garder");
        QTest::newRow("lettres recues gardees") << true;
        QTest::newRow("lettres recues non gardees") << false;
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void couleurSansEtatCourant();
    void barre_data();
    void barre();
    void peinture();
    void tailleLot_data();
    void tailleLot();
    void banniere_data();
    void banniere();
    void avisAccuseEnEchec_data();
    void avisAccuseEnEchec();
    void ongletInitialise();
    void popUpSansTotal();
    void popUpMiseEnPage();
    void releveParLots();
    void arretPendantLeDeuxiemeLot();
    void arretOperateurMuet_data();
    void arretOperateurMuet();
    void arretAvantLeFrontal();
    void erreurGardeeJusquALAffichage();
    void dateDeDepot();
    void rienARelever();
    void unCourrierEtReleveEnCours();
    void bulleCompteLesCourriersRecus_data();
    void bulleCompteLesCourriersRecus();
    void releveEnvoiEnCours();
    void selectionEtMenu();
    // Several finished letters deleted at once: all of them and their
    // envelope files, the list told once (mended: one row at a time, each
    // walking the list and its views again).
    void supprimerPlusieurs();
    // The same on a disk that refuses the removal (tst_ReceptionSuppression.cpp).
    void supprimerPlusieursRefuse_data();
    void supprimerPlusieursRefuse();
    void supprimeesRefuseesPuisRedemarrage_data();
    void supprimeesRefuseesPuisRedemarrage();
    void supprimerPlusieursArretDuProgramme();
    void choixFige_data();
    void choixFige();
    void signerEtRefuser();
    void signatureRecommencee_data();
    void signatureRecommencee();
    void signatureOperateurMuet_data();
    void signatureOperateurMuet();
    void lettreEnAttenteRemiseParLaReleve_data();
    void lettreEnAttenteRemiseParLaReleve();
    void accusePerduLettreGardee_data();
    void accusePerduLettreGardee();
    void lettreIllisibleNonRemplaceeParLaReleve();
    void lettresRemisesDeNouveau_data();
    void lettresRemisesDeNouveau();
    void accusePerduPuisRetirees_data();
    void accusePerduPuisRetirees();
    void recommandeesEnAttenteSansDemande_data();
    void recommandeesEnAttenteSansDemande();
    void accusePerduPuisSigneeOuRefusee();
    void accuseSansReponsePuisReleve_data();
    void accuseSansReponsePuisReleve();
    void extraireTrois();
    void nomHorsDuDossier();
    void extractionEnEchecGardeLesAnciens();
    void extractionEnEchecNeLaisseRien();
    void nomAvecCaracteresDeControle();
    void impressionDesFichiersEcrits_data();
    void impressionDesFichiersEcrits();
    void dossierDuCourrierOccupe_data();
    void dossierDuCourrierOccupe();
    void suppressionPendantLaReleve();
    void deconnexionPendantLaReleve();
    void inviteFormulaire();
    void inviteDevant();
    void inviteTailleEcran_data();
    void inviteTailleEcran();
    void inviteRefus_data();
    void inviteRefus();
    void inviteReleve_data();
    void inviteReleve();
    void inviteLettreRemiseDeNouveau();
    void arretPendantReleveInvite_data();
    void arretPendantReleveInvite();
    void refusDuCompte();
};
