// Received letters deleted on a disk that refuses the removal (the rest of
// the deletions is in tst_Reception.cpp).
#include "tst_Reception.h"

#include "CleUsbExt4.h"

#include "exchange/RegistreDepots.h"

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
    QVERIFY2(boite.texte.contains(QStringLiteral(
                 "\n\nAucun programme ne listera de nouveau ce que vous avez supprimé, même après un redémarrage : ces "
                 "fichiers restent simplement sur le disque jusqu'à ce qu'il en accepte le retrait.")),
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

void TestReception::supprimeesRefuseesPuisRedemarrage_data()
{
    QTest::addColumn<QString>("maniere");
    QTest::addColumn<QString>("registre");
    QTest::addColumn<bool>("extraites");
    const QString lisible = QStringLiteral("lisible");
    QTest::newRow("dossier immuable") << QStringLiteral("immuable") << lisible << false;
    QTest::newRow("disque en lecture seule") << QStringLiteral("lecture seule") << lisible << false;
    QTest::newRow("extraites, dossier immuable") << QStringLiteral("immuable") << lisible << true;
    // The letters' fate unknown: the files alone tell, and nothing the user
    // may still want is hidden.
    QTest::newRow("dossier immuable, registre endommagé, mis de côté")
        << QStringLiteral("immuable") << QStringLiteral("endommagé") << false;
    QTest::newRow("dossier immuable, registre illisible")
        << QStringLiteral("immuable") << QStringLiteral("illisible") << false;
}

// Received letters deleted (or extracted) while the disk refuses their removal, then the
// program ends and starts again with the files still there: the record holds
// them deleted, and the next start lists none of them; their removal is
// still the user's act, tried again until the disk takes it. (Mended: the
// next start listed them again, as new letters on the disk.)
void TestReception::supprimeesRefuseesPuisRedemarrage()
{
    QFETCH(QString, maniere);
    QFETCH(QString, registre);
    QFETCH(bool, extraites);
    const bool registreLisible = registre == QStringLiteral("lisible");
    if (::geteuid() != 0)
        QSKIP("un disque qui refuse le retrait demande les droits de root");
    const QString dossier = session()->getRepertoireReleve();
    QVERIFY(QDir(dossier).removeRecursively());
    for (const QString& nom : {QStringLiteral("un.pdf"), QStringLiteral("deux.pdf"), QStringLiteral("trois.pdf")})
        deposer(10, nom);
    QCOMPARE(relever(), 3);
    QTRY_COMPARE(receptions()->rowCount(), 3);
    QStringList fichiers;
    for (int ligne = 0; ligne < receptions()->rowCount(); ++ligne) {
        const Enveloppe* enveloppe = receptions()->getOperation(ligne)->getEnveloppe();
        fichiers << QFileInfo(dossier + QLatin1Char('/') + enveloppe->getNomFichier()).absoluteFilePath();
    }
    const auto nettoyage = qScopeGuard([this] {
        RepondeurModal repondeur;
        connecter();
    });
    std::unique_ptr<DossierLectureSeule> lecture;
    std::unique_ptr<FichierImmuable> immuable;
    if (maniere == QStringLiteral("lecture seule")) {
        lecture = std::make_unique<DossierLectureSeule>(dossier);
        QVERIFY(lecture->estMonte());
    } else {
        immuable = std::make_unique<FichierImmuable>(dossier);
        QVERIFY(immuable->estPose());
    }
    if (extraites) {
        const QString destination =
            m_dossier->fichier(QStringLiteral("extraits-%1").arg(QFileInfo(fichiers.first()).fileName()));
        QVERIFY(QDir().mkpath(destination));
        RepondeurModal repondeur;
        while (receptions()->rowCount() > 0) {
            bool deja = false;
            Trel::instance()->extraireCourrier(receptions()->getOperation(0), destination, false, &deja);
            QVERIFY(!deja);
        }
        QCOMPARE(session()->getRetraitsEnAttente().size(), 3);
    } else {
        selectionner({0, 1, 2});
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Yes"));
        repondeur.appuyer(QStringLiteral("OK"));
        onglet()->on_SupprimerCourrier();
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Suppression impossible"));
    }
    QCOMPARE(receptions()->rowCount(), 0);
    for (const QString& fichier : std::as_const(fichiers))
        QVERIFY2(QFileInfo::exists(fichier), qPrintable(fichier));

    // The record damaged: set aside (a new one knows nothing of the
    // letters), or, its folder refusing writes, not read at all.
    std::unique_ptr<DossierLectureSeule> registreFige;
    if (!registreLisible) {
        const QString base = session()->getRegistreDepots()->cheminCourant();
        const QDir dossierRegistre = QFileInfo(base).absoluteDir();
        for (const QString& chemin : {base, base + QStringLiteral("-wal"), base + QStringLiteral("-shm")}) {
            QFile::remove(chemin);
            QFile endommage(chemin);
            QVERIFY(endommage.open(QIODevice::WriteOnly));
            endommage.write(QByteArray(8192, 'x'));
        }
        if (registre == QStringLiteral("illisible")) {
            registreFige = std::make_unique<DossierLectureSeule>(dossierRegistre.absolutePath());
            QVERIFY(registreFige->estMonte());
        }
    }

    // The program ends and starts again, the disk still refusing.
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("OK"));
    session()->reinitialiser();
    session()->setAbonne(true);
    session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
    m_fenetre->initialiser();
    for (const QString& fichier : std::as_const(fichiers))
        QVERIFY2(QFileInfo::exists(fichier), qPrintable(fichier));
    if (!registreLisible) {
        QCOMPARE(receptions()->rowCount(), 3);
        return;
    }
    QCOMPARE(receptions()->rowCount(), 0);
    // Still the user's act: the disk takes it again, and the next save
    // removes them.
    lecture.reset();
    immuable.reset();
    session()->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    QTRY_VERIFY(!session()->enregistrementEnCours());
    QVERIFY(session()->getRetraitsEnAttente().isEmpty());
    for (const QString& fichier : std::as_const(fichiers))
        QVERIFY2(!QFileInfo::exists(fichier), qPrintable(fichier));
    // And the next start lists nothing either.
    session()->reinitialiser();
    session()->setAbonne(true);
    session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
    m_fenetre->initialiser();
    QCOMPARE(receptions()->rowCount(), 0);
}
