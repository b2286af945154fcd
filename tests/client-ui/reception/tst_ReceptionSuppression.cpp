// Received letters deleted on a disk that refuses the removal (the rest of
// the deletions is in tst_Reception.cpp).
#include "tst_Reception.h"

#include "CleUsbExt4.h"

void TestReception::supprimerPlusieursRefuse_data()
{
    QTest::addColumn<QString>("maniere");
    QTest::newRow("disque en lecture seule") << QStringLiteral("lecture seule");
    QTest::newRow("dossier immuable") << QStringLiteral("immuable");
    // The mount still reads "rw" and the folder's rights allow writing: only
    // the system's answer (EROFS) says the disk refuses (a mended fault: "l'écriture
    // dans le dossier … a échoué").
    QTest::newRow("ext4 passe en lecture seule sur erreur") << QStringLiteral("ext4 en erreur");
}

// Received letters deleted while the disk refuses their removal: told at
// once, naming what stays and what follows; every later save tries again,
// and removes them once the disk takes it. (Mended: the rows left, nothing
// was said, and the next start listed them again.)
void TestReception::supprimerPlusieursRefuse()
{
    QFETCH(QString, maniere);
    if (::geteuid() != 0)
        QSKIP("un disque qui refuse le retrait demande les droits de root");
    std::unique_ptr<CleUsbExt4> disque;
    if (maniere == QStringLiteral("ext4 en erreur")) {
        disque = std::make_unique<CleUsbExt4>(session()->getRepertoireReleve());
        if (!disque->estMonte())
            QSKIP(qPrintable(QStringLiteral("pas de disque ext4 : ") + disque->raison()));
    }
    for (const QString& nom : {QStringLiteral("un.pdf"), QStringLiteral("deux.pdf"), QStringLiteral("trois.pdf")})
        deposer(10, nom);
    QCOMPARE(relever(), 3);
    QStringList fichiers;
    for (int ligne = 0; ligne < receptions()->rowCount(); ++ligne)
        fichiers << QFileInfo(session()->getRepertoireReleve() + QLatin1Char('/')
                              + receptions()->getOperation(ligne)->getEnveloppe()->getNomFichier())
                        .absoluteFilePath();
    std::unique_ptr<DossierLectureSeule> lecture;
    std::unique_ptr<FichierImmuable> immuable;
    if (maniere == QStringLiteral("lecture seule")) {
        lecture = std::make_unique<DossierLectureSeule>(session()->getRepertoireReleve());
        QVERIFY(lecture->estMonte());
    } else if (maniere == QStringLiteral("immuable")) {
        immuable = std::make_unique<FichierImmuable>(session()->getRepertoireReleve());
        QVERIFY(immuable->estPose());
    } else {
        QVERIFY2(disque->tomberEnErreur(), qPrintable(disque->raison()));
    }
    selectionner({0, 1, 2});
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    repondeur.appuyer(QStringLiteral("OK"));
    onglet()->on_SupprimerCourrier();
    QCOMPARE(receptions()->rowCount(), 0);
    QCOMPARE(repondeur.boites().size(), 2);
    const RepondeurModal::Boite boite = repondeur.boites().at(1);
    QCOMPARE(boite.titre, QStringLiteral("Suppression impossible"));
    QCOMPARE(boite.icone, QMessageBox::Warning);
    QVERIFY2(boite.texte.startsWith(
                 QStringLiteral("Ce que vous avez supprimé n'a pas pu être retiré du disque : le dossier %1 n'accepte "
                                "pas l'écriture. Ces fichiers y restent :\n - ")
                     .arg(QDir::toNativeSeparators(QFileInfo(session()->getRepertoireReleve()).absoluteFilePath()))),
             qPrintable(boite.texte));
    for (const QString& fichier : std::as_const(fichiers)) {
        QVERIFY2(boite.texte.contains(QDir::toNativeSeparators(fichier) + QStringLiteral(" (courrier reçu supprimé)")),
                 qPrintable(boite.texte));
        QVERIFY2(QFileInfo::exists(fichier), qPrintable(fichier));
    }
    QVERIFY2(boite.texte.contains(QStringLiteral("ce qu'ils contiennent sera de nouveau listé au prochain démarrage")),
             qPrintable(boite.texte));
    QCOMPARE(session()->getRetraitsEnAttente().size(), 3);

    // The disk takes it again: the next save removes them.
    lecture.reset();
    immuable.reset();
    if (disque)
        QVERIFY2(disque->rebrancherAilleurs(), qPrintable(disque->raison()));
    session()->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    QTRY_VERIFY(!session()->enregistrementEnCours());
    QCOMPARE(repondeur.boites().size(), 2);
    QVERIFY(session()->getRetraitsEnAttente().isEmpty());
    for (const QString& fichier : std::as_const(fichiers))
        QVERIFY2(!QFileInfo::exists(fichier), qPrintable(fichier));
}
