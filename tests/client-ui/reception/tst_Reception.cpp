// The receiving side of the main window: the receiving tab, the subscriber
// pickup in batches with its popup, acknowledgement signing and refusal,
// extraction with printing, deletion and the guest pickup, on screen against
// the sandbox operator over real TLS on loopback. The rules that need no
// server (row colour, progress bar, batch size, update banner) come first.
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "EnvironnementTls.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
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
#include "Trel.h"
#include "panelEnveloppe.h"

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
#include <QPushButton>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QStyleOptionProgressBar>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace
{
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
const QString CODE_DESTINATAIRE = QStringLiteral("424242");
const QString CODE_INVITE = QStringLiteral("654321");
const QString ATTENTE = QStringLiteral("La relève de votre courrier est en cours.\n\nVeuillez patienter...");
const QString ARRET = QStringLiteral("Arrêt en cours.\n\nVeuillez patienter...");
const QString LOTS = QStringLiteral("ThreadReleveParLots::run() - nb localisations restantes = ");
constexpr int DELAI_MS = 60000;

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// The columns of an image that hold a pixel of the colour's hue (the
// style shades the bar: its colour, a little lighter or darker).
int colonnes(const QImage& image, const QColor& couleur)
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
} // namespace

class TestReception : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Profil m_expediteur;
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
        // A guest session shows the guest dialog with the window.
        m_fenetre->findChild<DialogReleveInvite*>()->hide();
    }

    // A letter deposited straight into the post office, for the
    // recipient's box (or guests only, with an empty e-mail).
    qint64 deposer(int niveau, const QList<QPair<QString, QByteArray>>& fichiers, const QString& courriel = DESTINATAIRE)
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setPrenom(QStringLiteral("Éloïse"));
        destinataire.setCp(QStringLiteral("75011"));
        destinataire.setCommune(QStringLiteral("Paris"));
        destinataire.setEmail(courriel);
        return RoleDepot::deposerDirectement(*m_bac.bureau, m_expediteur, ABONNE, niveau, destinataire, fichiers);
    }

    qint64 deposer(int niveau, const QString& nom = QStringLiteral("courrier.pdf"))
    {
        return deposer(niveau, {{nom, QByteArray("%PDF-1.4 ") + nom.toUtf8()}});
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
        QList<RepondeurModal::Boite> boites;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            if (boite.classe != QLatin1String("PopUpReleve"))
                boites << boite;
        return boites;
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

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"),
                                            CONFIGURATION_SYSTEME);
        m_serveur = m_tls.demarrerBacASable(m_bac);
        QVERIFY(m_serveur);
        m_expediteur.setNom(QStringLiteral("Dupont"));
        Trace::setActive(true);
        chargerImages();
        m_fenetre = Trel::instance();
        connect(m_fenetre->getThreadReleveAbonne(), &ThreadReleveAbonne::releveTerminee, this,
                [this](int n, ExceptionsQuorvane* e) {
                    m_resultats << n;
                    m_codes << (e ? e->getCode() : 0);
                });
        ModelProgressionTotale* progression = session()->getProgressionTotale();
        connect(progression, &QAbstractItemModel::dataChanged, this, [this, progression]() {
            m_compteur << progression->toString();
            if (m_surProgression)
                m_surProgression();
        });
        connecter();
    }

    // Every case starts with an empty box at the operator.
    void init()
    {
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            if (lettre.etat == BureauPosteTest::ETAT_A_RELEVER)
                m_bac.bureau->marquerRelevee(lettre.numero);
            else if (lettre.etat == BureauPosteTest::ETAT_A_SIGNER)
                m_bac.bureau->marquerRefusee(lettre.numero);
    }

    void cleanupTestCase()
    {
        m_fenetre->deconnecter();
        m_fenetre->getDialogLogin()->hide();
        m_serveur.reset();
    }

    // --- Rules without a server ----------------------------------------------

    // A row whose envelope has no current state gets no colour, instead of
    // an exception escaping the model's data() (mended fault).
    void couleurSansEtatCourant()
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        auto* enveloppe = new Enveloppe(30, Enveloppe::LETTRE, &m_expediteur, destinataire,
                                        Fichier(QStringLiteral("a.pdf"), QByteArray("%PDF-1.4")), {}, MetaDonnees(), 0,
                                        InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        for (Etat* etat : *enveloppe->getEtats())
            etat->terminer(true);
        ModelListeOperation modele;
        auto* operation = new Operation(session());
        operation->setEnveloppe(enveloppe, false);
        modele.ajouterOperation(operation);
        modele.setFonctionCouleurFond(&TabQuorvane::couleurLigne);
        QCOMPARE(TabQuorvane::couleurLigne(modele.index(0, 2), &modele), QVariant());
        QCOMPARE(modele.data(modele.index(0, 2), Qt::BackgroundRole), QVariant());
        modele.vider();
    }

    void barre_data()
    {
        QTest::addColumn<int>("valeur");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QColor>("barre");
        const QColor bleu(0, 0, 250);
        QTest::newRow("57") << 57 << 57 << 100 << "57%" << bleu;
        QTest::newRow("0") << 0 << 0 << 100 << "0%" << bleu;
        QTest::newRow("-100 en attente") << -100 << 0 << 100 << "En attente" << bleu;
        QTest::newRow("-99 echec") << -99 << 10 << 100 << "Echec" << QColor(0xCC, 0, 0);
        QTest::newRow("-98 ok") << -98 << 100 << 100 << "Ok" << QColor(0x55, 0xFF, 0x22);
        QTest::newRow("-97 occupe") << -97 << 0 << 0 << "" << bleu;
        QTest::newRow("-96 refuse") << -96 << 100 << 100 << "Refusé" << bleu;
        QTest::newRow("-95 autre") << -95 << 0 << 100 << "" << bleu;
    }
    void barre()
    {
        QFETCH(int, valeur);
        QFETCH(int, position);
        QFETCH(int, maximum);
        QFETCH(QString, texte);
        QFETCH(QColor, barre);
        QStyleOptionProgressBar option;
        DelegateProgression::preparerBarre(option, valeur);
        QCOMPARE(option.progress, position);
        QCOMPARE(option.minimum, 0);
        QCOMPARE(option.maximum, maximum);
        QCOMPARE(option.text, texte);
        QCOMPARE(option.palette.color(QPalette::Active, QPalette::Highlight), barre);
        QCOMPARE(option.palette.color(QPalette::Disabled, QPalette::Highlight), barre);
        QCOMPARE(option.palette.color(QPalette::Inactive, QPalette::Base), QColor(Qt::white));
    }

    // One paint: 57 fills about 57 % of the bar in its blue; Echec paints red.
    void peinture()
    {
        QStandardItemModel modele(2, 1);
        modele.setData(modele.index(0, 0), 57);
        modele.setData(modele.index(1, 0), -99);
        DelegateProgression delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 204, 24);
        option.fontMetrics = QFontMetrics(QApplication::font());
        QCOMPARE(delegate.sizeHint(option, modele.index(0, 0)).height() >= option.fontMetrics.height() + 12, true);
        QImage bleu(204, 24, QImage::Format_ARGB32);
        bleu.fill(Qt::white);
        {
            QPainter peintre(&bleu);
            delegate.paint(&peintre, option, modele.index(0, 0));
        }
        // The bar is 200 pixels wide, less its frame: 57 % of it is blue.
        const int remplies = colonnes(bleu, QColor(0, 0, 250));
        QVERIFY2(remplies > 200 * 50 / 100 && remplies < 200 * 62 / 100, qPrintable(QString::number(remplies)));
        QImage rouge(204, 24, QImage::Format_ARGB32);
        rouge.fill(Qt::white);
        {
            QPainter peintre(&rouge);
            delegate.paint(&peintre, option, modele.index(1, 0));
        }
        const int rouges = colonnes(rouge, QColor(0xCC, 0, 0));
        QVERIFY2(rouges > 200 * 5 / 100 && rouges < 200 * 15 / 100, qPrintable(QString::number(rouges)));
        QCOMPARE(colonnes(rouge, QColor(0, 0, 250)), 0);
    }

    void tailleLot_data()
    {
        QTest::addColumn<QString>("parametre");
        QTest::addColumn<int>("precedente");
        QTest::addColumn<int>("attendue");
        QTest::newRow("vide garde la precedente") << "" << 3 << 3;
        QTest::newRow("nombre") << "3" << 10 << 3;
        QTest::newRow("zero") << "0" << 3 << 10;
        QTest::newRow("texte") << "dix" << 3 << 10;
        QTest::newRow("negatif") << "-2" << 3 << 10;
        QTest::newRow("au-dela d'un int") << "4294967295" << 3 << 10;
        QTest::newRow("50") << "50" << 10 << 50;
    }
    void tailleLot()
    {
        QFETCH(QString, parametre);
        QFETCH(int, precedente);
        QFETCH(int, attendue);
        QCOMPARE(ThreadReleveAbonne::tailleLot(parametre, precedente), attendue);
    }

    void banniere_data()
    {
        QTest::addColumn<int>("statut");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("bouton");
        QTest::addColumn<bool>("animation");
        QTest::newRow("0") << 0 << "" << "" << false << false;
        QTest::newRow("1") << 1 << "" << "Recherche d'une mise à jour en cours." << false << true;
        QTest::newRow("2") << 2 << "" << "" << false << false;
        QTest::newRow("3") << 3 << "" << "Une mise à jour est disponible." << true << false;
        QTest::newRow("4") << 4 << "" << "Trel est à jour." << false << false;
        QTest::newRow("5 meme version") << 5 << "2.4.5.36" << "Mise à jour en cours." << false << true;
        QTest::newRow("5 autre version") << 5 << "2.5.0.1" << "Téléchargement de la version 2.5.0.1 en cours." << false
                                         << true;
        QTest::newRow("5 version balisee") << 5 << "<b>9</b>"
                                           << "Téléchargement de la version &lt;b&gt;9&lt;/b&gt; en cours." << false
                                           << true;
        QTest::newRow("6") << 6 << "" << "La mise à jour n'a pas pu être téléchargée." << true << false;
        QTest::newRow("7") << 7 << "" << "Une mise à jour est prête à être installée." << true << false;
    }
    void banniere()
    {
        QFETCH(int, statut);
        QFETCH(QString, version);
        QFETCH(QString, texte);
        QFETCH(bool, bouton);
        QFETCH(bool, animation);
        const TabReception::BanniereMiseAJour b = TabReception::banniereMiseAJour(statut, version);
        QCOMPARE(b.texte, texte);
        QCOMPARE(b.bouton, bouton);
        QCOMPARE(b.animation, animation);
    }

    // The tab as built and set up: its form, the hidden columns, the
    // version and the banner of the manager's status (nothing loaded).
    void ongletInitialise()
    {
        const Ui::TabReceptionClass ui = onglet()->getUi();
        QCOMPARE(onglet()->objectName(), QStringLiteral("TabReceptionClass"));
        QCOMPARE(ui.tableViewEnveloppes->model(), receptions());
        QVERIFY(ui.tableViewEnveloppes->isColumnHidden(1));
        QVERIFY(ui.tableViewEnveloppes->isColumnHidden(3));
        QVERIFY(ui.tableViewEnveloppes->isColumnHidden(5));
        QVERIFY(!ui.tableViewEnveloppes->isColumnHidden(6));
        QVERIFY(qobject_cast<DelegateProgression*>(
            ui.tableViewEnveloppes->itemDelegateForColumn(ModelListeOperation::COLONNE_PROGRESSION)));
        QCOMPARE(ui.labelVersion->text(), QStringLiteral("version 2.4.5.36"));
        QVERIFY(ui.widgetEnveloppe->isHidden());
        QVERIFY(ui.widgetEnveloppe->getUi().pushButtonVisualiserContenu->isHidden());
        QCOMPARE(m_fenetre->getMiseAJour()->getStatut(), int(MAJ_RIEN_CHARGE));
        QVERIFY(ui.labelMiseAJour->isHidden());
        QVERIFY(ui.pushButtonMiseAJour->isHidden());
        QCOMPARE(popUp()->windowTitle(), QStringLiteral("Relève en cours"));
        QVERIFY(popUp()->isModal());
        QVERIFY(!(popUp()->windowFlags() & Qt::WindowCloseButtonHint));
    }

    // A total of 0 shows 0 %, not a division by zero.
    void popUpSansTotal()
    {
        popUp()->reinitialiser();
        popUp()->rafraichir();
        QCOMPARE(session()->getProgressionTotale()->data(session()->getProgressionTotale()->index(0, 0)).toDouble(),
                 0.0);
        QCOMPARE(popUp()->getTexte(), QStringLiteral("La relève de votre courrier est en cours.\n\n   1 sur 0"));
        popUp()->reinitialiser();
        QCOMPARE(popUp()->getTexte(), ATTENTE);
    }

    // --- Subscriber pickup against the sandbox operator --------------------

    // 25 letters in batches of 10, 10 and 5; the counter runs 1 to 25 of 25.
    void releveParLots()
    {
        setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QString());
        for (int i = 0; i < 25; ++i)
            deposer(10, QStringLiteral("lettre-%1.pdf").arg(i));
        EnregistreurNotifications bulles;
        const qint64 traces = tailleTraces();
        m_compteur.clear();
        QCOMPARE(relever(), 25);
        QCOMPARE(m_codes.last(), 0);
        QCOMPARE(lotsTraces(traces), (QList<int>{25, 15, 5}));
        QStringList attendu;
        for (int i = 1; i <= 25; ++i)
            attendu << QStringLiteral("%1 sur 25").arg(i);
        QStringList vus = m_compteur;
        vus.removeAll(QStringLiteral("0 sur 0"));
        vus.removeAll(QStringLiteral("0 sur 25"));
        QCOMPARE(vus, attendu);
        QVERIFY(popUp()->isHidden());
        QCOMPARE(popUp()->getTexte(), QStringLiteral("La relève de votre courrier est en cours.\n\n   25 sur 25"));
        QCOMPARE(bulles.notifications().size(), 1);
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("25 nouveaux courriers"));
        QCOMPARE(receptions()->rowCount(), 25);
        for (int i = 0; i < 25; ++i)
            QVERIFY(receptions()->getOperation(i)->estRelevee());
        receptions()->vider();
    }

    // "Arrêter" during the second batch: that batch is waited for, no third
    // starts; the popup keeps the stop's text.
    void arretPendantLeDeuxiemeLot()
    {
        for (int i = 0; i < 25; ++i)
            deposer(10, QStringLiteral("lettre-%1.pdf").arg(i));
        const qint64 traces = tailleTraces();
        // The second batch's first pickup is held at the operator until the
        // stop is in: a fast run would otherwise end that batch and start the
        // third before the interface thread gets to the click.
        QSemaphore arretDonne;
        std::atomic<int> releves{0};
        m_serveur->setObservateur([&](const TrameJournalisee& trame) {
            if (trame.type == CS_RELEVE && ++releves == 11)
                arretDonne.tryAcquire(1, DELAI_MS);
        });
        bool appuye = false;
        m_surProgression = [&]() {
            if (!appuye && session()->getProgressionTotale()->toString() == QStringLiteral("11 sur 25")) {
                appuye = true;
                QMetaObject::invokeMethod(popUp()->getBoutonArreter(), "click", Qt::QueuedConnection);
                // Queued after the click, so run once the stop is in.
                QMetaObject::invokeMethod(
                    this, [&arretDonne] { arretDonne.release(); }, Qt::QueuedConnection);
            }
        };
        const int resultat = relever();
        m_surProgression = nullptr;
        m_serveur->setObservateur({});
        QVERIFY(appuye);
        QCOMPARE(resultat, 20);
        QCOMPARE(lotsTraces(traces), (QList<int>{25, 15}));
        QCOMPARE(popUp()->getTexte(), ARRET);
        QVERIFY(!popUp()->getBoutonArreter()->isEnabled());

        // The next pickup takes the rest; a batch size that is not a number
        // takes 10.
        setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("dix"));
        EnregistreurNotifications bulles;
        const qint64 suite = tailleTraces();
        QCOMPARE(relever(), 5);
        QVERIFY(popUp()->getBoutonArreter()->isEnabled());
        QCOMPARE(lotsTraces(suite), QList<int>{5});
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("5 nouveaux courriers"));
        setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QString());
        receptions()->vider();
    }

    // Nothing waiting: the 5000 information box, no batch.
    void rienARelever()
    {
        RepondeurModal repondeur;
        EnregistreurNotifications bulles;
        const qint64 traces = tailleTraces();
        QCOMPARE(relever(), -1);
        QCOMPARE(m_codes.last(), 5000);
        QList<RepondeurModal::Boite> boites;
        QTRY_VERIFY((boites = messages(repondeur)).size() == 1);
        QCOMPARE(boites.first().icone, QMessageBox::Information);
        QCOMPARE(boites.first().titre, QStringLiteral("Quorvane"));
        QCOMPARE(boites.first().texte, QStringLiteral("<b>Aucun courrier n'est en attente de relève.</b>"));
        QVERIFY(lotsTraces(traces).isEmpty());
        QVERIFY(bulles.notifications().isEmpty());
        QTRY_VERIFY(popUp()->isHidden());
    }

    // One letter: "Un nouveau courrier"; a pickup asked while a row waits
    // (-100) does nothing.
    void unCourrierEtReleveEnCours()
    {
        deposer(10);
        EnregistreurNotifications bulles;
        QCOMPARE(relever(), 1);
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("Un nouveau courrier"));
        receptions()->vider();

        auto* enAttente = new Operation(session());
        receptions()->ajouterOperation(enAttente);
        QCOMPARE(enAttente->getProgression(), double(Operation::PAS_COMMENCE));
        const int avant = int(m_resultats.size());
        m_fenetre->relever();
        QVERIFY(popUp()->isHidden());
        QVERIFY(!m_fenetre->getThreadReleveAbonne()->isRunning());
        QCOMPARE(int(m_resultats.size()), avant);
        receptions()->vider();
    }

    // Preview for exactly one selected row; the context menu's entries by
    // the rows' states; a repeated set-up asks one question on "Supprimer".
    void selectionEtMenu()
    {
        const qint64 aSigner = deposer(40, QStringLiteral("recommande.pdf"));
        const qint64 simple = deposer(10, QStringLiteral("simple.pdf"));
        QCOMPARE(relever(), 2);
        const int ligneASigner = ligneDe(aSigner);
        const int ligneSimple = ligneDe(simple);
        QVERIFY(receptions()->getOperation(ligneASigner)->estASigner());
        QVERIFY(receptions()->getOperation(ligneSimple)->estRelevee());
        panelEnveloppe* panel = onglet()->getUi().widgetEnveloppe;

        selectionner({ligneSimple});
        QVERIFY(!panel->isHidden());
        selectionner({ligneSimple, ligneASigner});
        QVERIFY(panel->isHidden());
        selectionner({ligneASigner});
        QVERIFY(!panel->isHidden());
        selectionner({});
        QVERIFY(panel->isHidden());

        QMenu* menu = onglet()->getMenuContextuel();
        const auto visibles = [menu]() {
            QStringList textes;
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->isVisible())
                    textes << action->text();
            return textes;
        };
        QCOMPARE(menu->actions().size(), 6);
        selectionner({ligneASigner});
        onglet()->on_contextMenu(QPoint(2, 2));
        QCOMPARE(visibles(), (QStringList{"Relever", "Signer", "Refuser", "Supprimer"}));
        menu->hide();
        selectionner({ligneSimple});
        onglet()->on_contextMenu(QPoint(2, 2));
        QCOMPARE(visibles(), (QStringList{"Relever", "Ouvrir", "Supprimer"}));
        menu->hide();

        // Shown three times, set up again each time.
        for (int i = 0; i < 3; ++i) {
            m_fenetre->hide();
            m_fenetre->show();
        }
        m_fenetre->initialiser();
        QCOMPARE(menu->actions().size(), 6);
        selectionner({ligneSimple});
        {
            RepondeurModal repondeur;
            repondeur.appuyer(QStringLiteral("No"));
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("Supprimer"))
                    action->trigger();
            QCOMPARE(repondeur.boites().size(), 1);
            QCOMPARE(repondeur.boites().first().texte,
                     QStringLiteral("Etes-vous sûr de vouloir supprimer ce(s) courrier(s) ?"));
            QCOMPARE(repondeur.boites().first().boutons, (QStringList{"Yes", "No"}));
        }
        QCOMPARE(receptions()->rowCount(), 2);

        // Yes deletes the finished row and its envelope file.
        RepondeurModal oui;
        oui.appuyer(QStringLiteral("Yes"));
        onglet()->on_SupprimerCourrier();
        QCOMPARE(oui.boites().size(), 1);
        QCOMPARE(receptions()->rowCount(), 1);
        QCOMPARE(receptions()->getOperation(0)->getEnveloppe()->getNumero(), aSigner);
        receptions()->vider();
    }

    // Three rows selected, one waiting for its acknowledgement: only that one
    // is signed (106, the operator's letter picked up), after one strong
    // authentication with the first selected row's number; refusing asks
    // first (113, the letter refused).
    void signerEtRefuser()
    {
        const qint64 simple1 = deposer(10, QStringLiteral("s1.pdf"));
        const qint64 recommande = deposer(40, QStringLiteral("ar1.pdf"));
        const qint64 simple2 = deposer(10, QStringLiteral("s2.pdf"));
        const qint64 aRefuser = deposer(40, QStringLiteral("ar2.pdf"));
        QCOMPARE(relever(), 4);
        session()->effacerAuthentification();
        selectionner({ligneDe(simple1), ligneDe(recommande), ligneDe(simple2)});
        {
            RepondeurModal repondeur;
            repondeur.appuyer(QStringLiteral("OK"));
            repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE, QStringLiteral("OK"));
            onglet()->getUi().pushButtonSigner->click();
            QCOMPARE(messages(repondeur).size(), 2);
            QCOMPARE(repondeur.boites().at(0).objet, QStringLiteral("DialogCertificatClass"));
        }
        const Operation* signee = receptions()->getOperation(ligneDe(recommande));
        QTRY_VERIFY(!signee->isRunning());
        QVERIFY(signee->estRelevee());
        QCOMPARE(m_bac.bureau->lettre(recommande)->etat, int(BureauPosteTest::ETAT_RELEVEE));
        QCOMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
        int accuses = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            accuses += trame.type == 106 ? 1 : 0;
        QCOMPARE(accuses, 1);

        // Refusal: No first changes nothing, Yes refuses.
        selectionner({ligneDe(aRefuser)});
        {
            RepondeurModal repondeur;
            repondeur.appuyer(QStringLiteral("No"));
            onglet()->getUi().pushButtonRefuser->click();
            QCOMPARE(repondeur.boites().size(), 1);
            QCOMPARE(repondeur.boites().first().texte,
                     QStringLiteral("Etes-vous sûr de vouloir refuser ce(s) courrier(s) recommandé(s)?"));
            QCOMPARE(repondeur.boites().first().texteInformatif,
                     QStringLiteral("Toutes les informations relatives à ce(s) courrier(s) seront perdues."));
        }
        QCOMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
        {
            RepondeurModal repondeur;
            repondeur.appuyer(QStringLiteral("Yes"));
            onglet()->getUi().pushButtonRefuser->click();
        }
        const Operation* refusee = receptions()->getOperation(ligneDe(aRefuser));
        QTRY_VERIFY_WITH_TIMEOUT(!refusee->isRunning() && !refusee->estNonTerminee(), DELAI_MS);
        QTRY_COMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_NON_SIGNEE));
        QVERIFY(onglet()->getSelectionModel()->selectedRows().isEmpty());
        int refus = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            refus += trame.type == 113 ? 1 : 0;
        QCOMPARE(refus, 1);
        receptions()->vider();
    }

    // Three rows opened: one folder question, the chosen folder opened once,
    // the highest row extracted (and printed) first; the print script gets
    // the switches and the path as separate arguments.
    void extraireTrois()
    {
        const QString script = ecrireLecteur();
        setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, script);

        QList<qint64> numeros;
        for (int i = 0; i < 3; ++i)
            numeros << deposer(10, {{QStringLiteral("lettre-%1.pdf").arg(i), QByteArray("%PDF-1.4 ") + QByteArray::number(i)},
                                    {QStringLiteral("piece; rm -rf %1.txt").arg(i), QByteArray("pj")}});
        QCOMPARE(relever(), 3);
        QStringList nomsParLigne;
        QStringList piecesParLigne;
        QStringList parents;
        for (int i = 0; i < 3; ++i) {
            const Enveloppe* enveloppe = receptions()->getOperation(i)->getEnveloppe();
            nomsParLigne << enveloppe->getDocument()->getCourrier()->getNom();
            piecesParLigne << enveloppe->getDocument()->getPiecesJointes()->first()->getNom();
            parents << QString::number(enveloppe->getNumeroParent());
        }
        const QString cible = m_dossier->fichier(QStringLiteral("extraits"));
        QVERIFY(QDir().mkpath(cible));
        selectionner({0, 1, 2});
        EnregistreurUrl urls;
        RepondeurModal repondeur;
        repondeur.repondreFichier(cible);
        onglet()->getUi().pushButtonExtraire->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Sélection du répertoire de sauvegarde"));
        QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(cible)});
        QCOMPARE(receptions()->rowCount(), 0);

        const QList<QByteArray> impressions = lire(script + QStringLiteral(".log")).trimmed().split('\n');
        QCOMPARE(impressions.size(), 6);
        // Highest row first: its letter, then its attachment.
        for (int k = 0; k < 3; ++k) {
            const int ligne = 2 - k;
            // Each letter in its own number's folder.
            const QString dossier = cible + QLatin1Char('/') + parents.at(ligne);
            QCOMPARE(QString::fromUtf8(impressions.at(2 * k)),
                     QStringLiteral("[/n][/s][/h][/t][%1/%2]").arg(dossier, nomsParLigne.at(ligne)));
            QCOMPARE(QString::fromUtf8(impressions.at(2 * k + 1)),
                     QStringLiteral("[/n][/s][/h][/t][%1/%2]").arg(dossier, piecesParLigne.at(ligne)));
        }
        setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, QString());
    }

    // A name from the sender that leads out of the chosen folder: the file
    // is written inside the letter's folder under its last component, and the
    // reader is given that path, never one that leaves the folder (safer
    // form: the name used to reach the reader as the sender wrote it).
    void nomHorsDuDossier()
    {
        const QString script = ecrireLecteur();
        setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, script);
        deposer(10, {{QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 lettre")},
                     {QStringLiteral("../../evade.pdf"), QByteArray("%PDF-1.4 evade")}});
        QCOMPARE(relever(), 1);
        const QString parent = QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
        const QString cible = m_dossier->fichier(QStringLiteral("hors/choisi"));
        QVERIFY(QDir().mkpath(cible));
        selectionner({0});
        EnregistreurUrl urls;
        RepondeurModal repondeur;
        repondeur.repondreFichier(cible);
        onglet()->getUi().pushButtonExtraire->click();
        setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, QString());
        const QString dossier = cible + QLatin1Char('/') + parent;
        QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(dossier)});
        QCOMPARE(lire(dossier + QStringLiteral("/evade.pdf")), QByteArray("%PDF-1.4 evade"));
        QVERIFY(!QFileInfo::exists(m_dossier->fichier(QStringLiteral("hors/evade.pdf"))));
        QCOMPARE(QString::fromUtf8(lire(script + QStringLiteral(".log"))),
                 QStringLiteral("[/n][/s][/h][/t][%1/lettre.pdf]\n[/n][/s][/h][/t][%1/evade.pdf]\n").arg(dossier));
        QCOMPARE(receptions()->rowCount(), 0);
    }

    // A write that fails (303) during an extraction removes only what that
    // extraction wrote: letters extracted there earlier stay (mended fault:
    // the folder used to be emptied whole).
    void extractionEnEchecGardeLesAnciens()
    {
        deposer(10, {{QStringLiteral("nouvelle.pdf"), QByteArray("%PDF-1.4 petite")},
                     {QStringLiteral("grosse.bin"), QByteArray(256 * 1024, 'x')}});
        QCOMPARE(relever(), 1);
        const QString cible = m_dossier->fichier(QStringLiteral("echec"));
        const QString dossier =
            cible + QLatin1Char('/') + QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
        QVERIFY(QDir().mkpath(dossier));
        QFile ancienne(dossier + QStringLiteral("/ancienne.pdf"));
        QVERIFY(ancienne.open(QIODevice::WriteOnly));
        ancienne.write("%PDF-1.4 extraite avant");
        ancienne.close();

        // Files may not grow past 64 KB for the extraction's time: the
        // attachment's write comes out short.
        struct rlimit avant {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &avant), 0);
        const auto ancienGestionnaire = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limite = avant;
        limite.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limite), 0);
        int code = 0;
        try {
            m_fenetre->extraireCourrier(0, cible, true);
        } catch (ExceptionsQuorvane* e) {
            code = e->getCode();
            delete e;
        }
        setrlimit(RLIMIT_FSIZE, &avant);
        std::signal(SIGXFSZ, ancienGestionnaire);

        QCOMPARE(code, 303);
        QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{QStringLiteral("ancienne.pdf")});
        QCOMPARE(lire(dossier + QStringLiteral("/ancienne.pdf")), QByteArray("%PDF-1.4 extraite avant"));
        QCOMPARE(receptions()->rowCount(), 1);

        // A new folder that failed is removed whole; a row that is not picked
        // up is left alone.
        receptions()->vider();
    }

    // Logout while a pickup runs: the run and its operations are stopped at
    // their next step and waited for. The logout comes as the second batch
    // starts, while the run waits for the interface thread to take its rows
    // (both waited for each other).
    void deconnexionPendantLaReleve()
    {
        for (int i = 0; i < 15; ++i)
            deposer(10, QStringLiteral("l-%1.pdf").arg(i));
        setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("3"));
        const qint64 traces = tailleTraces();
        onglet()->getUi().pushButtonReleverCourrier->click();
        // Each step of the run posts to this thread, so waiting for events
        // follows the run; the timer only bounds a run that stopped posting.
        QTimer borne;
        borne.setSingleShot(true);
        borne.start(DELAI_MS);
        while (lotsTraces(traces).size() < 2 && borne.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCOMPARE(lotsTraces(traces).size(), 2);
        QVERIFY(receptions()->rowCount() > 0);
        m_fenetre->deconnecter();
        QVERIFY(!m_fenetre->getThreadReleveAbonne()->isRunning());
        QCOMPARE(receptions()->rowCount(), 0);
        QVERIFY(m_fenetre->getDialogLogin()->isVisible());
        m_fenetre->getDialogLogin()->hide();
        // What is left waits for the next login.
        connecter();
        setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QString());
        const int reste = relever();
        QVERIFY2(reste > 0 && reste < 15, qPrintable(QString::number(reste)));
        receptions()->vider();
    }

    // --- Guest pickup --------------------------------------------------------

    void inviteFormulaire()
    {
        connecter(false);
        DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
        const Ui::DialogReleveInviteClass ui = dialogue->getUi();
        const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
        QCOMPARE(dialogue->objectName(), QStringLiteral("DialogReleveInviteClass"));
        QCOMPARE(dialogue->windowTitle(), QStringLiteral("Réception du pli"));
        QVERIFY(!(dialogue->windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(ui.labelErreurSaisie->isHidden());
        QVERIFY(ui.labelExpediteur->isHidden());
        QVERIFY(champs.lineEditFonction->isHidden());
        QVERIFY(champs.lineEditEMail->isHidden());
        QVERIFY(champs.radioButtonParticulier->isChecked());
        QVERIFY(!champs.lineEditEntreprise->isEnabled());

        // A number that is not a number: the warning, the field red, nothing sent.
        const int trames = int(m_serveur->journal().size());
        QTest::keyClicks(ui.lineEditNumeroEnveloppe, QStringLiteral("12a"));
        RepondeurModal repondeur;
        ui.boutonRelever->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Quorvane"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Le numéro d'enveloppe est invalide."));
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Warning);
        QCOMPARE(ui.lineEditNumeroEnveloppe->styleSheet(), QStringLiteral("background-color: #FFC0C0"));
        QCOMPARE(ui.infoID->styleSheet(), QStringLiteral("color: red"));
        QVERIFY(!dialogue->getThread()->isRunning());
        QCOMPARE(int(m_serveur->journal().size()), trames);
    }

    // Refusals: an unknown number empties and marks the number; an identity
    // that differs marks the fields the operator named, the postal code's
    // marker coming back cut at 20 characters.
    void inviteRefus_data()
    {
        QTest::addColumn<bool>("numeroConnu");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("cp");
        QTest::addColumn<QStringList>("marques");
        QTest::newRow("numero inconnu") << false << "Martin" << "75011" << QStringList{"lineEditNumeroEnveloppe"};
        QTest::newRow("nom et code postal") << true << "Durand" << "13001"
                                            << QStringList{"lineEditNom", "lineEditCodePostal"};
    }
    void inviteRefus()
    {
        QFETCH(bool, numeroConnu);
        QFETCH(QString, nom);
        QFETCH(QString, cp);
        QFETCH(QStringList, marques);
        const qint64 numero = deposer(10, {{QStringLiteral("invite.pdf"), QByteArray("%PDF-1.4 invite")}}, QString());
        DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
        dialogue->reinitialiser();
        const Ui::DialogReleveInviteClass ui = dialogue->getUi();
        const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
        QTest::keyClicks(champs.lineEditNom, nom);
        QTest::keyClicks(champs.lineEditPrenom, QStringLiteral("Eloise"));
        QTest::keyClicks(champs.lineEditCodePostal, cp);
        QTest::keyClicks(champs.lineEditCommune, QStringLiteral("Paris"));
        QTest::keyClicks(ui.lineEditNumeroEnveloppe, QString::number(numeroConnu ? numero : 999999999999LL));
        ui.boutonRelever->click();
        QVERIFY(!popUp()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!dialogue->getThread()->isRunning(), DELAI_MS);
        QTRY_VERIFY(popUp()->isHidden());
        QCOMPARE(dialogue->getThread()->getResultat(), int(ThreadReleveInvite::REFUSE));

        QStringList rouges;
        for (QLineEdit* champ : dialogue->findChildren<QLineEdit*>())
            if (champ->styleSheet() == QLatin1String("background-color: #FFC0C0"))
                rouges << champ->objectName();
        rouges.sort();
        marques.sort();
        QCOMPARE(rouges, marques);
        for (const QString& marque : std::as_const(marques))
            QVERIFY(dialogue->findChild<QLineEdit*>(marque)->text().isEmpty());
        if (numeroConnu) {
            QVERIFY(!ui.labelErreurSaisie->isHidden());
            QCOMPARE(champs.labelNom->styleSheet(), QStringLiteral("color: red"));
            QCOMPARE(champs.labelCodePostal->styleSheet(), QStringLiteral("color: red"));
            QCOMPARE(champs.lineEditPrenom->text(), QStringLiteral("Eloise"));
            QCOMPARE(champs.labelPrenom->styleSheet(), QString());
            QVERIFY(dialogue->getProfil()->getCp().isEmpty());
        } else {
            QCOMPARE(ui.infoID->styleSheet(), QStringLiteral("color: red"));
        }
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
        dialogue->hide();
    }

    // A simple letter is extracted after the pickup; a registered letter with
    // acknowledgement goes on to its signing, then to its extraction.
    void inviteReleve_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("simple") << 10;
        QTest::newRow("recommande avec accuse") << 40;
    }
    void inviteReleve()
    {
        QFETCH(int, niveau);
        const qint64 numero = deposer(niveau, {{QStringLiteral("pour-invite.pdf"), QByteArray("%PDF-1.4 invite")}},
                                      QString());
        receptions()->vider();
        session()->effacerAuthentification();
        DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
        dialogue->reinitialiser();
        dialogue->show();
        const Ui::DialogReleveInviteClass ui = dialogue->getUi();
        const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
        QTest::keyClicks(champs.lineEditNom, QStringLiteral("Martin"));
        QTest::keyClicks(champs.lineEditPrenom, QStringLiteral("Eloise"));
        QTest::keyClicks(champs.lineEditCodePostal, QStringLiteral("75011"));
        QTest::keyClicks(ui.lineEditNumeroEnveloppe, QString::number(numero));

        const QString cible = m_dossier->fichier(QStringLiteral("invite-%1").arg(niveau));
        QVERIFY(QDir().mkpath(cible));
        EnregistreurUrl urls;
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopUpReleve"));
        if (niveau == 40) {
            repondeur.appuyer(QStringLiteral("OK"));
            repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_INVITE, QStringLiteral("OK"));
        }
        repondeur.repondreFichier(cible);
        ui.boutonRelever->click();
        QTRY_VERIFY_WITH_TIMEOUT(urls.urls().size() == 1, DELAI_MS);
        QVERIFY(dialogue->isHidden());
        const QList<RepondeurModal::Boite> boites = messages(repondeur);
        QCOMPARE(boites.last().titre, QStringLiteral("Sélection du répertoire de sauvegarde"));
        if (niveau == 40)
            QCOMPARE(boites.first().objet, QStringLiteral("DialogCertificatClass"));
        else
            QCOMPARE(boites.size(), 1);
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_RELEVEE));
        const QString dossier = urls.urls().first().toLocalFile();
        QVERIFY(dossier.startsWith(cible + QLatin1Char('/')));
        QCOMPARE(lire(dossier + QStringLiteral("/pour-invite.pdf")), QByteArray("%PDF-1.4 invite"));
        QTRY_COMPARE(receptions()->rowCount(), 0);
    }

    // --- Last: the operator refuses the account ----------------------------

    // A 405 at the end of a pickup: the error, then the login with an empty
    // password and the remember choice off.
    void refusDuCompte()
    {
        connecter();
        const QByteArray faux(128, '0');
        session()->setUtilisateur(DESTINATAIRE, faux.constData(), true);
        RepondeurModal repondeur;
        QCOMPARE(relever(), -1);
        QCOMPARE(m_codes.last(), 405);
        QTRY_VERIFY(m_fenetre->getDialogLogin()->isVisible());
        QCOMPARE(messages(repondeur).size(), 1);
        QCOMPARE(messages(repondeur).first().icone, QMessageBox::Critical);
        QVERIFY(!m_fenetre->isVisible());
        QVERIFY(!session()->getSauverLoginMotDePasse());
        m_fenetre->getDialogLogin()->hide();
        connecter();
    }
};

QTEST_MAIN(TestReception)
#include "tst_Reception.moc"
