// The pickup assistant's window in this process, over the client window, on
// the sandbox operator over real TLS on loopback: the box that ends a
// pickup, what it counts and names against what the operator still holds
// and what the folder holds, and how it shows on a small and a large screen.
#include "BureauPosteTest.h"
#include "DisqueAmovible.h"
#include "MotDePasseTest.h"
#include "ReleveBacASable.h"
#include "RoleReleve.h"
#include "SupportEcrans.h"
#include "SystemeFichiersPlein.h"

#include "BilanReleve.h"
#include "DialogFinReleve.h"
#include "DialogLogin.h"
#include "Fenetre.h"
#include "Images.h"
#include "SelecteurRepertoire.h"
#include "ThreadReleveAbonne.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace
{
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
constexpr int DELAI_MS = 60000;

// What the closing box showed.
struct FinVue
{
    bool vue = false;
    QString titre;
    QString enregistres;
    QString nonEnregistres;
    QStringList lignes;
    bool listeVisible = false;
};

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// The tray balloons' texts, in the order shown.
QStringList textes(const EnregistreurNotifications& notifications)
{
    QStringList vus;
    for (const EnregistreurNotifications::Notification& notification : notifications.notifications())
        vus << notification.texte;
    return vus;
}
} // namespace

class TestFenetreReleve : public QObject, public ReleveBacASable
{
    Q_OBJECT

    std::unique_ptr<Fenetre> m_assistant;
    int m_destinations = 0;

    static Session* session() { return Trel::getSession(); }

    // The letters the operator still holds for the recipient, by number.
    QList<qint64> enAttente() const
    {
        QList<qint64> numeros;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            if (lettre.boite == DESTINATAIRE && lettre.etat == BureauPosteTest::ETAT_A_RELEVER)
                numeros << lettre.numero;
        std::sort(numeros.begin(), numeros.end());
        return numeros;
    }

    // "Lancer la relève" pressed; the boxes it opens are answered, the
    // closing box read into `vue` then closed with its "OK". True once the
    // run's end has been handled by the window: the pickup over, and every
    // box answered.
    bool relever(RepondeurModal& repondeur, FinVue& vue)
    {
        vue = FinVue();
        // The extraction's own error boxes come first, one per letter.
        for (int i = 0; i < 8; ++i)
            repondeur.agir([&vue](QWidget* fenetre) {
                auto* fin = qobject_cast<DialogFinReleve*>(fenetre);
                if (!fin) {
                    QTest::keyClick(fenetre, Qt::Key_Escape);
                    return;
                }
                vue.vue = true;
                vue.titre = fin->windowTitle();
                vue.enregistres = fin->getUi().labelEnregistres->text();
                vue.nonEnregistres = fin->getUi().labelNonEnregistres->text();
                vue.listeVisible = fin->getUi().listWidgetNonEnregistres->isVisibleTo(fin);
                for (int i = 0; i < fin->getUi().listWidgetNonEnregistres->count(); ++i)
                    vue.lignes << fin->getUi().listWidgetNonEnregistres->item(i)->text();
                fin->getUi().pushButtonOk->click();
            });
        ThreadReleveAbonne* releve = Trel::instance()->getThreadReleveAbonne();
        bool fini = false;
        // Queued after the window's own handler: run once that handler has
        // ended (or from the box it holds open, which the wait outlives).
        const QMetaObject::Connection fin =
            connect(releve, &ThreadReleveAbonne::releveTerminee, this, [&fini] { fini = true; }, Qt::QueuedConnection);
        m_assistant->getUi().pushButtonLancerReleve->click();
        const bool termine = QTest::qWaitFor([&] { return fini && !releve->isRunning(); }, DELAI_MS);
        disconnect(fin);
        return termine;
    }

    // The same, with a responder of its own that leaves the pickup's popup
    // alone.
    bool relever(FinVue& vue)
    {
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopUpReleve"));
        return relever(repondeur, vue);
    }

    QString nouvelleDestination()
    {
        const QString dossier = m_dossier->fichier(QStringLiteral("Mes Courriers %1").arg(++m_destinations));
        QDir().mkpath(dossier);
        m_assistant->getUi().widgetSelecteurRepertoire->setChemin(dossier);
        return dossier;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerReleve();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        Trace::setActive(true);
        chargerImages();
        Trel* client = Trel::instance();
        m_assistant = std::make_unique<Fenetre>(client->getDialogLogin());
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        session()->setSauverReceptions(false);
        session()->getReceptions()->vider();
        client->initialiser();
        m_assistant->show();
    }

    void cleanupTestCase()
    {
        m_assistant.reset();
        Trel::instance()->deconnecter();
        Trel::instance()->getDialogLogin()->hide();
        m_serveur.reset();
    }

    // Every case starts with an empty box at the operator and an empty list.
    void init()
    {
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres()) {
            if (lettre.etat == BureauPosteTest::ETAT_A_RELEVER)
                m_bac.bureau->marquerRelevee(lettre.numero);
            if (lettre.remiseAConfirmer)
                m_bac.bureau->confirmerRemise(lettre.numero, lettre.etat);
        }
        session()->getReceptions()->vider();
    }

    void finDeReleve_data()
    {
        QTest::addColumn<int>("lettres");
        QTest::addColumn<int>("relevesEnEchec");
        QTest::addColumn<bool>("ecritureEnEchec");
        QTest::addColumn<bool>("navigateur");
        QTest::addColumn<bool>("boite");
        QTest::newRow("2 releves en echec sur 5") << 5 << 2 << false << true << true;
        QTest::newRow("2 releves en echec sur 5, sans navigateur") << 5 << 2 << false << false << true;
        QTest::newRow("tous les releves en echec") << 3 << 3 << false << true << true;
        QTest::newRow("une ecriture en echec") << 3 << 0 << true << true << true;
        QTest::newRow("tous enregistres, sans navigateur") << 3 << 0 << false << false << true;
        QTest::newRow("tous enregistres, le dossier montre") << 3 << 0 << false << true << false;
    }

    // Mended: the box said "Les courriers relevés ont été enregistrés" when
    // pickups had failed, and said nothing of them once a file browser had
    // shown the folder. It now counts the letters written into the folder
    // and names each one that was not, whenever one was not: the names are
    // the letters the operator still holds, or the one whose folder is full.
    void finDeReleve()
    {
        QFETCH(int, lettres);
        QFETCH(int, relevesEnEchec);
        QFETCH(bool, ecritureEnEchec);
        QFETCH(bool, navigateur);
        QFETCH(bool, boite);
        const QString destination = nouvelleDestination();
        QList<qint64> numeros;
        for (int i = 0; i < lettres; ++i)
            numeros << deposer(Enveloppe::SIMPLE, QStringLiteral("lettre-%1.pdf").arg(i));
        // The first pickups asked are cut by the operator before any reply:
        // their letters stay with it.
        for (int i = 0; i < relevesEnEchec; ++i)
            m_serveur->programmerReponse(RoleReleve::CS_RELEVE, ReponseProgrammee::fermer());
        std::unique_ptr<SystemeFichiersPlein> plein;
        if (ecritureEnEchec) {
            plein = std::make_unique<SystemeFichiersPlein>(destination + QLatin1Char('/') + QString::number(numeros.at(1)));
            if (!plein->estMonte())
                QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + plein->raison()));
            QVERIFY(plein->remplir());
        }
        std::unique_ptr<EnregistreurUrl> urls;
        if (navigateur)
            urls = std::make_unique<EnregistreurUrl>();

        FinVue vue;
        QVERIFY(relever(vue));
        QCOMPARE(m_serveur->reponsesEnAttente(RoleReleve::CS_RELEVE), 0);

        // What the folder and the operator say, independently of the box.
        const QList<qint64> restants = enAttente();
        QCOMPARE(int(restants.size()), relevesEnEchec);
        int ecrites = 0;
        QList<qint64> nonEcrites;
        for (int i = 0; i < lettres; ++i) {
            if (restants.contains(numeros.at(i)))
                continue;
            const QString fichier = destination + QStringLiteral("/%1/lettre-%2.pdf").arg(numeros.at(i)).arg(i);
            if (lire(fichier) == QByteArray("%PDF-1.4 lettre-") + QByteArray::number(i) + ".pdf")
                ++ecrites;
            else
                nonEcrites << numeros.at(i);
        }
        QCOMPARE(int(nonEcrites.size()), ecritureEnEchec ? 1 : 0);
        plein.reset();

        QCOMPARE(vue.vue, boite);
        if (!boite)
            return;
        QCOMPARE(vue.titre, QStringLiteral("Quorvane"));
        QString enTete;
        if (ecrites == lettres)
            enTete = QStringLiteral("Les %1 courriers relevés ont été enregistrés dans le dossier :").arg(ecrites);
        else if (ecrites == 0)
            enTete = QStringLiteral("Aucun des %1 courriers n'a été enregistré dans le dossier :").arg(lettres);
        else
            enTete = QStringLiteral("%1 courriers sur %2 ont été enregistrés dans le dossier :").arg(ecrites).arg(lettres);
        QCOMPARE(vue.enregistres, enTete + QLatin1Char('\n') + QDir::toNativeSeparators(destination));

        QStringList lignes;
        for (const qint64 numero : restants)
            lignes << QStringLiteral("n° %1 : sa relève a échoué").arg(numero);
        for (const qint64 numero : std::as_const(nonEcrites))
            lignes << QStringLiteral("n° %1 : relevé, mais son écriture dans le dossier a échoué").arg(numero);
        std::sort(lignes.begin(), lignes.end());
        QStringList vues = vue.lignes;
        std::sort(vues.begin(), vues.end());
        QCOMPARE(vues, lignes);
        QCOMPARE(vue.listeVisible, !lignes.isEmpty());
        if (lignes.isEmpty())
            return;
        QCOMPARE(vue.nonEnregistres,
                 lignes.size() == 1
                     ? QStringLiteral("Ce courrier n'a pas été enregistré ; il le sera à la prochaine relève :")
                     : QStringLiteral("Ces %1 courriers n'ont pas été enregistrés ; ils le seront à la prochaine relève :")
                           .arg(lignes.size()));
    }

    // The letters of a failed pickup come at the next one; the box of that
    // pickup names nothing more (the failed rows stay in the list).
    void releveSuivante()
    {
        const QString destination = nouvelleDestination();
        const qint64 premier = deposer(Enveloppe::SIMPLE, QStringLiteral("premier.pdf"));
        const qint64 second = deposer(Enveloppe::SIMPLE, QStringLiteral("second.pdf"));
        m_serveur->programmerReponse(RoleReleve::CS_RELEVE, ReponseProgrammee::fermer());
        {
            FinVue vue;
            QVERIFY(relever(vue));
            QVERIFY(vue.vue);
            QCOMPARE(vue.lignes.size(), 1);
            QCOMPARE(enAttente().size(), 1);
        }
        const qint64 restant = enAttente().first();
        QVERIFY(restant == premier || restant == second);
        EnregistreurUrl urls;
        FinVue vue;
        QVERIFY(relever(vue));
        QVERIFY(!vue.vue);
        QCOMPARE(enAttente(), QList<qint64>());
        QVERIFY(QFileInfo::exists(destination + QLatin1Char('/') + QString::number(restant)));
    }

    void lettreRemiseDeNouveau_data()
    {
        QTest::addColumn<int>("nouvelles");
        QTest::addColumn<QStringList>("bulles");
        QTest::addColumn<QString>("enTete");
        QTest::newRow("seule") << 0 << QStringList() << QString();
        QTest::newRow("avec une nouvelle lettre")
            << 1 << QStringList{QStringLiteral("Un nouveau courrier")}
            << QStringLiteral("Le courrier relevé a été enregistré dans le dossier :");
        QTest::newRow("avec deux nouvelles lettres")
            << 2 << QStringList{QStringLiteral("2 nouveaux courriers")}
            << QStringLiteral("Les 2 courriers relevés ont été enregistrés dans le dossier :");
    }

    // Mended fault: an operator that closes the pickup's connection right
    // after handing out a letter never ties the acknowledgement to it (that
    // goes alone on a new connection), and hands the letter out again at the
    // next pickup, which wrote it a second time into its folder
    // ("0vingt.pdf" beside "vingt.pdf") and counted it as new, in the box and
    // in the tray balloon. The letter is the same: acknowledged again, its
    // files once in its folder, counted nowhere, nothing opened for it; the
    // new letters beside it are counted alone.
    void lettreRemiseDeNouveau()
    {
        QFETCH(int, nouvelles);
        QFETCH(QStringList, bulles);
        QFETCH(QString, enTete);
        const QString destination = nouvelleDestination();
        const qint64 numero = deposer(Enveloppe::SIMPLE, QStringLiteral("vingt.pdf"));
        m_serveur->programmerReponse(RoleReleve::CS_RELEVE, ReponseProgrammee::fermeeApresReponse());
        const QString dossier = destination + QLatin1Char('/') + QString::number(numero);
        // What earlier cases left there (a letter whose write failed).
        const QStringList avant = QDir(session()->getRepertoireReleve()).entryList(QDir::Files);
        {
            EnregistreurUrl urls;
            EnregistreurNotifications notifications;
            FinVue vue;
            QVERIFY(relever(vue));
            QVERIFY(!vue.vue);
            QCOMPARE(urls.urls().size(), 1);
            QCOMPARE(textes(notifications), QStringList{QStringLiteral("Un nouveau courrier")});
        }
        QCOMPARE(m_serveur->reponsesEnAttente(RoleReleve::CS_RELEVE), 0);
        QCOMPARE(enAttente(), QList<qint64>{numero});
        QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{QStringLiteral("vingt.pdf")});

        QList<qint64> numeros;
        for (int i = 0; i < nouvelles; ++i)
            numeros << deposer(Enveloppe::SIMPLE, QStringLiteral("trente-%1.pdf").arg(i));
        // The only letter again: nothing to show, and no box. Beside new
        // ones, with no file browser, the box counts those alone.
        std::unique_ptr<EnregistreurUrl> urls;
        if (nouvelles == 0)
            urls = std::make_unique<EnregistreurUrl>();
        EnregistreurNotifications notifications;
        FinVue vue;
        QVERIFY(relever(vue));
        QCOMPARE(enAttente(), QList<qint64>());
        QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{QStringLiteral("vingt.pdf")});
        QCOMPARE(lire(dossier + QStringLiteral("/vingt.pdf")), QByteArray("%PDF-1.4 vingt.pdf"));
        QCOMPARE(session()->getReceptions()->rowCount(), 0);
        QCOMPARE(QDir(session()->getRepertoireReleve()).entryList(QDir::Files), avant);
        QCOMPARE(textes(notifications), bulles);
        QCOMPARE(vue.vue, nouvelles > 0);
        if (nouvelles > 0) {
            for (int i = 0; i < nouvelles; ++i)
                QCOMPARE(lire(destination + QStringLiteral("/%1/trente-%2.pdf").arg(numeros.at(i)).arg(i)),
                         QByteArray("%PDF-1.4 trente-") + QByteArray::number(i) + ".pdf");
            QCOMPARE(vue.enregistres, enTete + QLatin1Char('\n') + QDir::toNativeSeparators(destination));
            QCOMPARE(vue.lignes, QStringList());
        } else {
            QCOMPARE(urls->urls(), QList<QUrl>());
        }
    }

    void destinationPerdue_data()
    {
        QTest::addColumn<bool>("pendant");
        QTest::addColumn<QString>("titre");
        // Where the letters wait, in the box's words.
        QTest::addColumn<QString>("attente");
        QTest::newRow("disque parti avant la releve")
            << false << QStringLiteral("Relève impossible") << QStringLiteral("en attente chez Quorvane");
        QTest::newRow("disque parti pendant la releve")
            << true << QStringLiteral("Enregistrement impossible") << QStringLiteral("vos courriers reçus");
    }

    // Mended fault: the destination's disk gone met the generic "Erreur …
    // Si le problème persiste, contactez le support Quorvane" box, which did
    // not say where the letters wait. The box names the folder, says where
    // the letters are (at the operator, or picked up and kept in the list)
    // and what to do, and fits 1366 x 768; the letters are where it says.
    void destinationPerdue()
    {
        QFETCH(bool, pendant);
        QFETCH(QString, titre);
        QFETCH(QString, attente);
        DisqueAmovible disque(m_dossier->fichier(QStringLiteral("cle-%1").arg(++m_destinations)));
        if (!disque.estBranche())
            QSKIP(qPrintable(disque.raison()));
        const QString destination = disque.pointMontage() + QStringLiteral("/Mes Courriers");
        QVERIFY(QDir().mkpath(destination));
        m_assistant->getUi().widgetSelecteurRepertoire->setChemin(destination);
        session()->exigerExtractionAccessible(destination);
        const qint64 numero = deposer(Enveloppe::SIMPLE, QStringLiteral("perdue.pdf"));
        ThreadReleveAbonne* releve = Trel::instance()->getThreadReleveAbonne();
        // Gone before the button, or once the run has picked up, before the
        // window writes the letters (its handler is queued after this one).
        QMetaObject::Connection pendantReleve;
        if (pendant)
            pendantReleve = connect(
                releve, &ThreadReleveAbonne::releveTerminee, this, [&disque] { disque.debrancher(); },
                Qt::DirectConnection);
        else
            QVERIFY(disque.debrancher());
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopUpReleve"));
        repondeur.controlerSur(ControleEcran::GRAND);
        if (pendant) {
            FinVue vue;
            QVERIFY(relever(repondeur, vue));
        } else {
            m_assistant->getUi().pushButtonLancerReleve->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!repondeur.boites().isEmpty(), DELAI_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!releve->isRunning(), DELAI_MS);
        disconnect(pendantReleve);
        const QStringList dessous =
            QDir(disque.pointMontage()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(disque.rebrancher());
        QCOMPARE(dessous, QStringList());
        const RepondeurModal::Boite boite = repondeur.boites().first();
        QCOMPARE(boite.titre, titre);
        for (const QString& mot : {QDir::toNativeSeparators(destination), QStringLiteral("n'est plus accessible"),
                                   attente, QStringLiteral("Rebranchez")})
            QVERIFY2(boite.texte.contains(mot), qPrintable(mot + QStringLiteral(" ? ") + boite.texte));
        QVERIFY2(!boite.texte.contains(QStringLiteral("contactez le support")), qPrintable(boite.texte));
        QCOMPARE(boite.problemes, QStringList());
        // Where the box says: still at the operator, or picked up and kept
        // in the list.
        QCOMPARE(enAttente().contains(numero), !pendant);
        bool listee = false;
        for (int i = 0; i < session()->getReceptions()->rowCount(); ++i) {
            const Operation* recue = session()->getReceptions()->getOperation(i);
            listee = listee || (recue && recue->estRelevee() && recue->getNumero() == numero);
        }
        QCOMPARE(listee, pendant);

        // The disk back, the next pickup writes it there.
        EnregistreurUrl urls;
        FinVue vue;
        QVERIFY(relever(vue));
        QTRY_COMPARE_WITH_TIMEOUT(lire(destination + QStringLiteral("/%1/perdue.pdf").arg(numero)),
                                  QByteArray("%PDF-1.4 perdue.pdf"), DELAI_MS);
        QCOMPARE(enAttente(), QList<qint64>());
    }

    // Mended fault: a letter picked up that the destination's disk would
    // not take (full) met the generic "Erreur … contactez le support" box,
    // once per letter, which said nothing of where it waits. One box names
    // the folder and the cause, says the letters wait in the received
    // letters to be written at the next pickup, and what to do.
    void ecritureRefuseeDite()
    {
        const QString destination = nouvelleDestination();
        const qint64 numero = deposer(Enveloppe::SIMPLE, QStringLiteral("pleine.pdf"));
        auto plein = std::make_unique<SystemeFichiersPlein>(destination + QLatin1Char('/') + QString::number(numero));
        if (!plein->estMonte())
            QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + plein->raison()));
        QVERIFY(plein->remplir());
        EnregistreurUrl urls;
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopUpReleve"));
        repondeur.controlerSur(ControleEcran::GRAND);
        FinVue vue;
        QVERIFY(relever(repondeur, vue));
        QVERIFY(vue.vue);
        const QList<RepondeurModal::Boite> boites = repondeur.boitesSauf(QStringLiteral("DialogFinReleve"));
        QCOMPARE(boites.size(), 1);
        const RepondeurModal::Boite boite = boites.first();
        QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
        for (const QString& mot : {QDir::toNativeSeparators(destination), QStringLiteral("est plein"),
                                   QStringLiteral("vos courriers reçus"), QStringLiteral("Libérez de la place")})
            QVERIFY2(boite.texte.contains(mot), qPrintable(mot + QStringLiteral(" ? ") + boite.texte));
        QVERIFY2(!boite.texte.contains(QStringLiteral("contactez le support")), qPrintable(boite.texte));
        QCOMPARE(boite.problemes, QStringList());
        // Picked up: kept in the list, to be written at the next pickup.
        QCOMPARE(enAttente().contains(numero), false);
        // Room made (the full disk taken away).
        plein.reset();
        FinVue suivante;
        QVERIFY(relever(suivante));
        QTRY_COMPARE_WITH_TIMEOUT(lire(destination + QStringLiteral("/%1/pleine.pdf").arg(numero)),
                                  QByteArray("%PDF-1.4 pleine.pdf"), DELAI_MS);
    }

    void tailleEcran_data()
    {
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<int>("nonEnregistres");
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT}) {
            QTest::addRow("%s, tous enregistres", qPrintable(ControleEcran::nom(ecran))) << ecran << 0;
            QTest::addRow("%s, 8 non enregistres", qPrintable(ControleEcran::nom(ecran))) << ecran << 8;
            QTest::addRow("%s, 5000 non enregistres", qPrintable(ControleEcran::nom(ecran))) << ecran << 5000;
        }
    }

    // The box fits either screen, its list scrolling however many letters
    // it names, and no text is cut.
    void tailleEcran()
    {
        QFETCH(QSize, ecran);
        QFETCH(int, nonEnregistres);
        BilanReleve bilan(m_dossier->fichier(QStringLiteral("Documents/Mes Courriers")));
        for (int i = 0; i < 42; ++i)
            bilan.ajouterEnregistre();
        for (int i = 0; i < nonEnregistres; ++i)
            bilan.ajouterNonEnregistre(1000000000 + i, i % 3 == 0);
        DialogFinReleve boite(bilan);
        const QStringList problemes = ControleEcran::premiereOuverture(&boite, ecran);
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QLatin1Char('\n'))));
        const QStringList coupes = ControleEcran::textesCoupes(&boite);
        QVERIFY2(coupes.isEmpty(), qPrintable(coupes.join(QLatin1Char('\n'))));
        QVERIFY(ControleEcran::capturer(&boite, QStringLiteral("fin-de-releve-%1-%2").arg(ControleEcran::nom(ecran)).arg(nonEnregistres)));
        boite.hide();
    }
};

QTEST_MAIN(TestFenetreReleve)
#include "tst_FenetreReleve.moc"
