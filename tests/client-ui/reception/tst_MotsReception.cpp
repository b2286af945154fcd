// Trel's receiving tab on the sandbox operator (real TLS on loopback), the
// save folder on a real ext4 disk (an image through a loop device: root)
// that fails with EIO on every access, as a dying USB key does: a pickup
// there tells why its letters were not written, where they wait and what to
// do, in a box that fits 1366 x 768 and on each row left in failure; once
// the disk is repaired, the next pickup writes them.
#include "CleUsbExt4.h"
#include "DisqueAmovible.h"
#include "MotDePasseTest.h"
#include "ReleveBacASable.h"
#include "SupportEcrans.h"

#include "Images.h"
#include "TabReception.h"
#include "ThreadReleveAbonne.h"
#include "Trel.h"
#include "panelEnveloppe.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QTest>

#include <memory>

namespace
{
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
constexpr int DELAI_MS = 60000;

QString decrire(const QList<RepondeurModal::Boite>& boites)
{
    QStringList lignes;
    for (const RepondeurModal::Boite& boite : boites)
        lignes << boite.titre + QStringLiteral(" : ") + boite.texte + QLatin1Char(' ')
                      + boite.problemes.join(QStringLiteral(" ; "));
    return lignes.join(QLatin1Char('\n'));
}
} // namespace

class TestMotsReception : public QObject, public ReleveBacASable
{
    Q_OBJECT

    Trel* m_fenetre = nullptr;
    QList<int> m_resultats;

    static Session* session() { return Trel::getSession(); }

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

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerReleve();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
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
            session()->reinitialiser();
        }
    }

    // Mended fault: a pickup onto a failing disk left its rows "Echec" with
    // no reason, and no word said the letters still wait at the operator.
    void releveSurDisqueEnPanne()
    {
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-cle"));
        QVERIFY(QDir().mkpath(sauvegarde));
        CleUsbExt4 cle(sauvegarde);
        if (!cle.estMonte())
            QSKIP(qPrintable(cle.raison()));
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        session()->setEmplacementSauvegarde(sauvegarde);
        session()->getReceptions()->vider();
        m_fenetre->initialiser();
        QList<qint64> numeros;
        for (int i = 0; i < 2; ++i)
            numeros << deposer(10, QStringLiteral("panne-%1.pdf").arg(i));

        QVERIFY2(cle.tomberEnPanne(), qPrintable(cle.raison()));
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopUpReleve"));
        repondeur.controlerSur(ControleEcran::GRAND);
        relever();
        QList<RepondeurModal::Boite> boites;
        const auto titree = [&boites]() -> qsizetype {
            for (qsizetype i = 0; i < boites.size(); ++i)
                if (boites.at(i).titre == QStringLiteral("Relève incomplète"))
                    return i;
            return -1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT((boites = repondeur.boites(), titree() >= 0), qPrintable(decrire(boites)), DELAI_MS);
        const RepondeurModal::Boite boite = boites.at(titree());
        for (const QString& mot : {QDir::toNativeSeparators(session()->getRepertoireReleve()),
                                   QStringLiteral("entrée-sortie"), QStringLiteral("en attente chez Quorvane"),
                                   QStringLiteral("relevez de nouveau")})
            QVERIFY2(boite.texte.contains(mot), qPrintable(mot + QStringLiteral(" ? ") + decrire({boite})));
        QVERIFY2(!boite.texte.contains(QStringLiteral("contactez le support")), qPrintable(decrire({boite})));
        QCOMPARE(boite.problemes, QStringList());
        // Not acknowledged: the operator keeps both.
        QCOMPARE(enAttente(numeros), 2);
        // Each row in failure says why, and where its letter waits.
        int echecs = 0;
        for (int i = 0; i < session()->getReceptions()->rowCount(); ++i) {
            const Operation* ligne = session()->getReceptions()->getOperation(i);
            if (!ligne || ligne->getProgression() != Operation::ECHEC)
                continue;
            ++echecs;
            const QString mots = panelEnveloppe::motsDeLaLigne(*ligne);
            QVERIFY2(mots.contains(QStringLiteral("entrée-sortie")) && mots.contains(QStringLiteral("chez Quorvane")),
                     qPrintable(mots));
        }
        QCOMPARE(echecs, 2);

        // Repaired: the next pickup writes them.
        QVERIFY2(cle.rebrancherAilleurs(), qPrintable(cle.raison()));
        session()->getReceptions()->vider();
        RepondeurModal apres;
        apres.ignorer(QStringLiteral("PopUpReleve"));
        QCOMPARE(relever(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(enAttente(numeros), 0, DELAI_MS);
        session()->attendreEnregistrements();
        session()->reinitialiser();
    }

    // Mended fault: Trel's "Extraire" into a folder whose disk went met the
    // generic "Erreur … contactez le support" box. The box names the folder,
    // says the letters stay in the list and what to do, and fits 1366 x 768;
    // nothing is written beneath the mount point, and the letters are
    // extracted there once the disk is back.
    void extractionDossierPerdu()
    {
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-extraction"));
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        session()->setEmplacementSauvegarde(sauvegarde);
        session()->getReceptions()->vider();
        m_fenetre->initialiser();
        for (int i = 0; i < 2; ++i)
            deposer(10, QStringLiteral("extraite-%1.pdf").arg(i));
        QCOMPARE(relever(), 2);
        DisqueAmovible disque(m_dossier->fichier(QStringLiteral("cle-extraction")));
        if (!disque.estBranche())
            QSKIP(qPrintable(disque.raison()));
        const QString cible = disque.pointMontage();
        session()->exigerExtractionAccessible(cible);
        QVERIFY(disque.debrancher());

        TabReception* onglet = m_fenetre->getTabReception();
        QItemSelectionModel* selection = onglet->getSelectionModel();
        selection->clearSelection();
        for (int ligne = 0; ligne < 2; ++ligne)
            selection->select(session()->getReceptions()->index(ligne, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EnregistreurUrl urls;
        RepondeurModal repondeur;
        repondeur.controlerSur(ControleEcran::GRAND);
        repondeur.repondreFichier(cible);
        onglet->getUi().pushButtonExtraire->click();
        QTRY_COMPARE_WITH_TIMEOUT(repondeur.boitesSauf(QStringLiteral("QFileDialog")).size(), 1, DELAI_MS);
        const QStringList dessous = QDir(cible).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(disque.rebrancher());
        QCOMPARE(dessous, QStringList());
        const RepondeurModal::Boite boite = repondeur.boitesSauf(QStringLiteral("QFileDialog")).first();
        QCOMPARE(boite.titre, QStringLiteral("Extraction impossible"));
        for (const QString& mot : {QDir::toNativeSeparators(cible), QStringLiteral("n'est plus accessible"),
                                   QStringLiteral("restent dans la liste"), QStringLiteral("Rebranchez")})
            QVERIFY2(boite.texte.contains(mot), qPrintable(mot + QStringLiteral(" ? ") + decrire({boite})));
        QVERIFY2(!boite.texte.contains(QStringLiteral("contactez le support")), qPrintable(decrire({boite})));
        QCOMPARE(boite.problemes, QStringList());
        QCOMPARE(session()->getReceptions()->rowCount(), 2);

        // Back: extracted there.
        RepondeurModal apres;
        apres.repondreFichier(cible);
        onglet->getUi().pushButtonExtraire->click();
        QTRY_COMPARE_WITH_TIMEOUT(QDir(cible).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2, DELAI_MS);
        session()->attendreEnregistrements();
        session()->reinitialiser();
    }
};

QTEST_MAIN(TestMotsReception)
#include "tst_MotsReception.moc"
