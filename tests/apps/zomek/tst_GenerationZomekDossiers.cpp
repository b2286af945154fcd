// The user's folders beside the program's own, and the working folder's
// parts gone with their disk: what a generation writes, and where, and
// what it says.
#include "tst_GenerationZomek.h"

#include "DisqueExt4.h"
#include "TextesRecus.h"

#include <QScopeGuard>

// Last, after every generation of the run: the letters and images went into
// the program's own numbered folders beside the user's link and folder,
// which stay byte for byte as they were, and the clean-up empties the
// program's letters folder (a mended fault: the letters went through the
// link into the user's folder, and were never removed).
void TestGenerationZomek::dossiersDeLUtilisateur()
{
    const QString courriers = m_temporaire + QStringLiteral("/0courriers");
    QCOMPARE(m_fenetre->getRepertoireCourriers(), courriers);
    QCOMPARE(m_fenetre->getRepertoireImages(), m_temporaire + QStringLiteral("/0images"));
    const auto nettoyer = [this] {
        for (int i = preparations()->rowCount() - 1; i >= 0; --i)
            session()->supprimerPreparation(preparations()->getOperation(i));
        m_fenetre->nettoyer();
    };
    nettoyer();
    QCOMPARE(QDir(courriers).entryList(QDir::Files | QDir::Hidden), QStringList{DossierTravail::MARQUE});
    const QString lot = ecrireLotTest(QStringLiteral("dernier-lot.pdf"), pagesLot(true));
    decouperSurPhrase(PHRASE);
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
    {
        RepondeurModal repondeur;
        m_fenetre->messageRecu(lot);
        QTRY_VERIFY(!m_fenetre->estOccupe());
    }
    QCOMPARE(preparations()->rowCount(), 5);
    QCOMPARE(QDir(courriers).entryList(QDir::Files).size(), 5);
    nettoyer();
    QCOMPARE(QDir(courriers).entryList(QDir::Files | QDir::Hidden), QStringList{DossierTravail::MARQUE});
    QTRY_VERIFY_WITH_TIMEOUT(!DossierTravail::nettoyagesEnCours(), 60000);
    QStringList apres = photographierDossier(m_courriersUtilisateur) + photographierDossier(m_temporaire);
    apres.removeIf([](const QString& ligne) {
        return ligne.startsWith(QStringLiteral("0courriers")) || ligne.startsWith(QStringLiteral("0images"));
    });
    QCOMPARE(apres, m_avantUtilisateur);
}

void TestGenerationZomek::dossiersImpossibles()
{
    // The setting names a folder inside a file: nothing can be made there.
    const QString base = dossierTest(QStringLiteral("impossible"));
    {
        QFile fichier(base + QStringLiteral("/un-fichier"));
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write("fichier");
    }
    const QString regle = base + QStringLiteral("/un-fichier/travail");
    regler(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, regle);
    const auto retablir = qScopeGuard([this] { regler(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, m_temporaire); });
    {
        RepondeurModal repondeur;
        m_fenetre->initialiser();
        QVERIFY(repondeur.boites().isEmpty());
    }
    QCOMPARE(QStringList({m_fenetre->getRepertoireCourriers(), m_fenetre->getRepertoireImages()}),
             QStringList({QString(), QString()}));
    const QString lot = ecrireLotTest(QStringLiteral("lot-impossible.pdf"), {pageCourrier({QStringLiteral("A")}, PHRASE, QString(), {0})},
                                      {image(1)});
    const int avant = preparations()->rowCount();
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("QProgressDialog"));
    repondeur.repondreFichier(lot);
    options().pushButtonExtraireImages->click();
    decouperSurPhrase(PHRASE);
    m_fenetre->messageRecu(lot);
    QTRY_VERIFY(!m_fenetre->estOccupe());
    const QStringList textes = repondeur.textesDe(QStringLiteral("QMessageBox"));
    QCOMPARE(textes.size(), 2);
    for (const QString& texte : textes) {
        QVERIFY2(texte.contains(QStringLiteral("Impossible d'écrire dans le fichier")), qPrintable(texte));
        QVERIFY2(texte.contains(QStringLiteral(" n'a pas pu être créé.")), qPrintable(texte));
    }
    QVERIFY2(textes.at(0).contains(regle + QStringLiteral("/images")), qPrintable(textes.at(0)));
    QVERIFY2(textes.at(1).contains(regle + QStringLiteral("/courriers")), qPrintable(textes.at(1)));
    QCOMPARE(preparations()->rowCount(), avant);
    QVERIFY(!QFileInfo::exists(regle));
}

// Mended fault: the working folder's disk gone, the image extraction made
// its folder again beneath the mount point and wrote there; the handed
// text's treatment failed in words that named no folder and the text left
// the queue, lost. Mended too: both boxes were the generic "Erreur … Si le
// problème persiste, contactez le support Quorvane"; each now names the
// folder, says that the batch stays as it was and what brings the folder
// back, and fits 1366 x 768.
void TestGenerationZomek::dossierTravailDebranche_data()
{
    QTest::addColumn<bool>("racine");
    QTest::newRow("dossier de travail a la racine du disque") << true;
    QTest::newRow("dossier de travail sur le disque") << false;
}

void TestGenerationZomek::dossierTravailDebranche()
{
    QFETCH(bool, racine);
    DisqueExt4 disque(dossierTest(QStringLiteral("cle-travail")));
    if (!disque.estMonte())
        QSKIP(qPrintable(disque.raison()));
    const QString point = disque.pointMontage();
    const QString regle = racine ? point : point + QStringLiteral("/travail");
    regler(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, regle);
    const auto retablir = qScopeGuard([this] { regler(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, m_temporaire); });
    {
        RepondeurModal repondeur;
        m_fenetre->initialiser();
    }
    QVERIFY2(m_fenetre->getRepertoireCourriers().startsWith(regle + u'/'), qPrintable(m_fenetre->getRepertoireCourriers()));
    const QString lot = ecrireLotTest(QStringLiteral("lot-debranche.pdf"),
                                      {pageCourrier({QStringLiteral("A")}, PHRASE, QString(), {0})}, {image(1)});
    decouperSurPhrase(PHRASE);
    const int avant = preparations()->rowCount();
    const dev_t peripherique = disque.peripherique();

    QVERIFY(disque.debrancher());
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("QProgressDialog"));
    repondeur.controlerSur(ControleEcran::GRAND);
    repondeur.repondreFichier(lot);
    options().pushButtonExtraireImages->click();
    m_fenetre->messageRecu(lot);
    QTRY_VERIFY(!m_fenetre->estOccupe());
    const QStringList textes = repondeur.textesDe(QStringLiteral("QMessageBox"));
    QCOMPARE(textes.size(), 2);
    QVERIFY2(textes.at(0).contains(DossierEtabli::texteInaccessible(m_fenetre->getRepertoireImages())), qPrintable(textes.at(0)));
    QVERIFY2(textes.at(1).contains(DossierEtabli::texteInaccessible(m_fenetre->getRepertoireCourriers())),
             qPrintable(textes.at(1)));
    const QList<RepondeurModal::Boite> boites = repondeur.boitesSauf(QStringLiteral("QFileDialog"));
    QCOMPARE(boites.size(), 2);
    const QStringList titres{QStringLiteral("Extraction des images impossible"), QStringLiteral("Génération impossible")};
    for (qsizetype i = 0; i < boites.size(); ++i) {
        const RepondeurModal::Boite& boite = boites.at(i);
        QCOMPARE(boite.titre, titres.at(i));
        for (const QString& mot : {QDir::toNativeSeparators(lot), QStringLiteral("reste tel quel"),
                                   QStringLiteral("Rebranchez")})
            QVERIFY2(boite.texte.contains(mot), qPrintable(mot + QStringLiteral(" ? ") + boite.texte));
        QVERIFY2(!boite.texte.contains(QStringLiteral("contactez le support")), qPrintable(boite.texte));
        QCOMPARE(boite.problemes, QStringList());
    }
    QCOMPARE(preparations()->rowCount(), avant);
    QCOMPARE(QDir(point).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(m_fenetre->getTextesRecus()->textes(), QStringList{lot});

    QVERIFY(disque.rebrancher());
    QVERIFY(disque.peripherique() != peripherique);
    m_fenetre->traiterMessages();
    QTRY_VERIFY(!m_fenetre->estOccupe());
    QCOMPARE(preparations()->rowCount(), avant + 1);
    QTRY_COMPARE(m_fenetre->getTextesRecus()->textes(), QStringList());
    m_fenetre->traiterMessages();
    QTRY_VERIFY(!m_fenetre->estOccupe());
    QCOMPARE(preparations()->rowCount(), avant + 1);
    viderPreparations();
}
