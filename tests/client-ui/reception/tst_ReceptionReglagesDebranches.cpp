// Trel's window while the disk holding the user's settings folder (the
// settings, the subscriber's file that names the save folder, the record of
// the letters' fate) is pulled out under it, the save folder chosen by the
// user on that disk or on another one, letters waiting at the sandbox
// operator (real TLS on loopback):
//  - "Relever le Courrier" is refused in a box that names the folder ("…
//    n'est plus accessible"), nothing is written beneath the mount point, and
//    the operator still lists every letter waiting (none acknowledged);
//  - logged out, the login again is refused in the folder's words: no
//    setting is read as absent, no default folder taken;
//  - once the disk is back (through the same loop device, or another one:
//    another device number), the user's save folder is still the setting, and
//    a pickup brings the letters there.
// Mended faults: the login again read every setting as absent and took a
// default save folder beneath the mount point.
#include "CleUsbExt4.h"
#include "ReleveBacASable.h"
#include "SupportEcrans.h"

#include "DialogLogin.h"
#include "DialogPreferences.h"
#include "Images.h"
#include "PopUpReleve.h"
#include "TabReception.h"
#include "ThreadReleveAbonne.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/DossierEtabli.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <memory>

namespace
{
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
constexpr int DELAI_MS = 60000;

// What lies in `dossier`, hidden entries included, each with its size and
// time: beneath an unplugged disk's mount point, the same before and after
// means nothing was written there.
QStringList inventaire(const QString& dossier)
{
    QStringList entrees;
    QDirIterator parcours(dossier, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (parcours.hasNext()) {
        const QFileInfo entree(parcours.next());
        entrees << entree.filePath() + QLatin1Char(' ') + QString::number(entree.size()) + QLatin1Char(' ')
                       + QString::number(entree.lastModified().toMSecsSinceEpoch());
    }
    entrees.sort();
    return entrees;
}
} // namespace

class TestReceptionReglagesDebranches : public QObject, public ReleveBacASable
{
    Q_OBJECT

    Trel* m_fenetre = nullptr;
    std::unique_ptr<CleUsbExt4> m_disque;
    QString m_reglages;
    QList<int> m_resultats;

    Session* session() const { return Trel::getSession(); }

    // The save folder's setting as the subscriber's file on the disk holds it.
    QString reglageSurLeDisque() const
    {
        QSettings fichier(ConfigurationQuorvane::getCheminAbonne(DESTINATAIRE)
                              + QStringLiteral("/ConfigurationAbonneQV.ini"),
                          QSettings::IniFormat);
        return fichier.value(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE).toString();
    }

    // The login dialog filled and its "OK" pressed, as the user does.
    void saisirConnexion()
    {
        DialogLogin* login = m_fenetre->getDialogLogin();
        login->remplir();
        login->show();
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditCompte"), DESTINATAIRE));
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditPassword"), QStringLiteral("secret")));
        login->getUi().pushButtonOk->click();
    }

    // Presses "Relever le Courrier": the run's result once the interface
    // thread has it.
    int relever()
    {
        const int avant = int(m_resultats.size());
        m_fenetre->getTabReception()->getUi().pushButtonReleverCourrier->click();
        if (!QTest::qWaitFor([&] { return m_resultats.size() > avant; }, DELAI_MS))
            return -1000;
        if (!QTest::qWaitFor([&] { return !m_fenetre->getThreadReleveAbonne()->isRunning(); }, DELAI_MS))
            return -1001;
        return m_resultats.last();
    }

    int enAttente(const QList<qint64>& numeros) const
    {
        int n = 0;
        for (qint64 numero : numeros)
            n += m_bac.bureau->lettre(numero)->etat == BureauPosteTest::ETAT_A_RELEVER ? 1 : 0;
        return n;
    }

    static qsizetype titree(const QList<RepondeurModal::Boite>& boites, const QString& titre)
    {
        for (qsizetype i = 0; i < boites.size(); ++i)
            if (boites.at(i).titre == titre)
                return i;
        return -1;
    }

    static QString titres(const QList<RepondeurModal::Boite>& boites)
    {
        QStringList lignes;
        for (const RepondeurModal::Boite& boite : boites)
            lignes << boite.titre + QStringLiteral(" : ") + boite.texte;
        return lignes.join(QLatin1Char('\n'));
    }

    // The boxes answered, without the pickup's popup.
    static QList<RepondeurModal::Boite> messages(const RepondeurModal& repondeur)
    {
        return repondeur.boitesSauf(QStringLiteral("PopUpReleve"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerReleve();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        // The settings folder on a disk of its own from the start, as a user
        // whose home is on a removable disk.
        m_reglages = QDir::cleanPath(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR));
        m_disque = std::make_unique<CleUsbExt4>(m_reglages);
        if (!m_disque->estMonte())
            QSKIP(qPrintable(m_disque->raison()));
        Trace::setActive(true);
        chargerImages();
        m_fenetre = Trel::instance();
        connect(m_fenetre->getThreadReleveAbonne(), &ThreadReleveAbonne::releveTerminee, this,
                [this](int n, ExceptionsQuorvane*) { m_resultats << n; });
    }

    void cleanupTestCase()
    {
        if (m_fenetre) {
            m_fenetre->hide();
            m_fenetre->getDialogLogin()->hide();
            session()->reinitialiser();
        }
        m_disque.reset();
    }

    // A row that failed midway leaves the next one a disk plugged in and
    // nobody logged in.
    void cleanup()
    {
        if (!m_disque->estMonte())
            QVERIFY2(m_disque->rebrancher(false), qPrintable(m_disque->raison()));
        m_fenetre->hide();
        m_fenetre->getDialogLogin()->hide();
        session()->reinitialiser();
        session()->getReceptions()->vider();
    }

    void releveReglagesDebranches_data()
    {
        QTest::addColumn<bool>("sauvegardeSurLeDisque");
        QTest::addColumn<bool>("ailleurs");
        QTest::newRow("sauvegarde choisie sur le disque des reglages") << true << false;
        QTest::newRow("sauvegarde choisie sur un autre disque") << false << false;
        QTest::newRow("sauvegarde sur le disque des reglages, rebranche sous un autre peripherique") << true << true;
    }

    void releveReglagesDebranches()
    {
        QFETCH(bool, sauvegardeSurLeDisque);
        QFETCH(bool, ailleurs);
        const QString nom = QStringLiteral("choisi-%1").arg(m_resultats.size());
        const QString choisi = sauvegardeSurLeDisque ? m_reglages + QLatin1Char('/') + nom
                                                     : m_dossier->fichier(QStringLiteral("ailleurs/") + nom);
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopUpReleve"));
        saisirConnexion();
        QTRY_VERIFY_WITH_TIMEOUT(m_fenetre->isVisible(), DELAI_MS);
        // The user's choice in the preferences: the settings name it.
        repondeur.agir([&choisi](QWidget* dialogue) {
            qobject_cast<DialogPreferences*>(dialogue)->getUi().widgetEmplacementSauvegarde->setChemin(choisi);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        m_fenetre->on_ActionPreferences();
        QCOMPARE(session()->getEmplacementSauvegarde(), choisi);
        QCOMPARE(reglageSurLeDisque(), choisi);
        // Those an earlier row picked up, into its own folder, which the
        // move brought here.
        const int recues = session()->getReceptions()->rowCount();
        QList<qint64> numeros;
        for (int i = 0; i < 3; ++i)
            numeros << deposer(10, QStringLiteral("reglages-%1.pdf").arg(i));

        QVERIFY2(m_disque->debrancher(), qPrintable(m_disque->raison()));
        const QStringList dessous = inventaire(m_reglages);
        const qsizetype avantReleveRefusee = messages(repondeur).size();

        // The pickup: refused in the folder's words, nothing taken.
        const int resultat = relever();
        QList<RepondeurModal::Boite> boites;
        QTRY_VERIFY2(titree(boites = messages(repondeur), QStringLiteral("Relève impossible")) >= 0,
                     qPrintable(titres(boites)));
        QCOMPARE(boites.size(), avantReleveRefusee + 1);
        const RepondeurModal::Boite refus = boites.last();
        QVERIFY2(refus.texte.contains(QStringLiteral("n'est plus accessible"))
                     && refus.texte.contains(QDir::toNativeSeparators(m_reglages)),
                 qPrintable(refus.titre + QStringLiteral(" : ") + refus.texte));
        QVERIFY2(!refus.texte.contains(QStringLiteral("contactez le support")), qPrintable(refus.texte));
        QCOMPARE(resultat, -1);
        QCOMPARE(session()->getReceptions()->rowCount(), recues);
        QCOMPARE(enAttente(numeros), 3);
        QCOMPARE(inventaire(m_reglages), dessous);

        // Logged out anyway (the settings are not saved), then in again:
        // refused in the folder's words, the login dialog left up.
        repondeur.appuyer(QStringLiteral("Oui"));
        repondeur.appuyer(QStringLiteral("Yes"));
        m_fenetre->on_ActionDeconnecter();
        QTRY_VERIFY(!m_fenetre->isVisible());
        saisirConnexion();
        // A box is recorded as the responder answers it, which may come
        // after the call that ran it returned: looked for by its title.
        QTRY_VERIFY2(titree(boites = messages(repondeur), QStringLiteral("Connexion impossible")) >= 0,
                     qPrintable(titres(boites)));
        const RepondeurModal::Boite connexion = boites.at(titree(boites, QStringLiteral("Connexion impossible")));
        QVERIFY2(connexion.texte.contains(DossierEtabli::texteInaccessible(m_reglages)), qPrintable(connexion.texte));
        QVERIFY(!m_fenetre->isVisible());
        QVERIFY(m_fenetre->getDialogLogin()->isVisible());
        QCOMPARE(session()->getEmplacementSauvegarde(), QString());
        QCOMPARE(inventaire(m_reglages), dessous);
        QCOMPARE(enAttente(numeros), 3);

        // The disk back: the user's folder still the setting, and the letters
        // picked up into it.
        QVERIFY2(m_disque->rebrancher(ailleurs), qPrintable(m_disque->raison()));
        QCOMPARE(reglageSurLeDisque(), choisi);
        saisirConnexion();
        QTRY_VERIFY_WITH_TIMEOUT(m_fenetre->isVisible(), DELAI_MS);
        QCOMPARE(session()->getEmplacementSauvegarde(), choisi);
        const qsizetype avantReleve = messages(repondeur).size();
        QCOMPARE(relever(), 3);
        QCOMPARE(messages(repondeur).size(), avantReleve);
        QCOMPARE(session()->getReceptions()->rowCount(), recues + 3);
        QTRY_COMPARE(enAttente(numeros), 0);
        int listees = 0;
        for (int i = 0; i < session()->getReceptions()->rowCount(); ++i) {
            const Operation* recue = session()->getReceptions()->getOperation(i);
            QVERIFY(recue->getEnveloppe());
            if (!numeros.contains(recue->getEnveloppe()->getNumero()))
                continue;
            ++listees;
            QVERIFY(QFileInfo::exists(session()->getRepertoireReleve() + QLatin1Char('/')
                                      + recue->getEnveloppe()->getNomFichier()));
        }
        QCOMPARE(listees, 3);
        QVERIFY(session()->getRepertoireReleve().startsWith(choisi + QLatin1Char('/')));

        repondeur.appuyer(QStringLiteral("Oui"));
        m_fenetre->on_ActionDeconnecter();
        QTRY_VERIFY(!m_fenetre->isVisible());
        m_fenetre->getDialogLogin()->hide();
    }
};

QTEST_MAIN(TestReceptionReglagesDebranches)
#include "tst_ReceptionReglagesDebranches.moc"
