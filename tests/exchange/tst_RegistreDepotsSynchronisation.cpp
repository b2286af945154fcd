// The record of the deposits on a disk that refuses to sync its files
// (SQLite's "I/O error in sync", through the observed file layer): what the
// record could not keep is told as a write refused, naming its folder and
// saying the disk did not confirm it, whichever call met it first, a
// reading included (a record made at its first reading writes it).
#include "RegistreDepotsTest.h"
#include "VfsObservee.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>

using Appel = std::function<void(RegistreDepots&)>;
Q_DECLARE_METATYPE(Appel)

class TestRegistreDepotsSynchronisation : public RegistreDepotsTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { VfsObservee::installer(); }

    void syncRefusee_data()
    {
        const IdentiteLettre lettre = IdentiteLettre::nouvelle();
        QTest::addColumn<bool>("dejaFait");
        QTest::addColumn<Appel>("appel");
        QTest::newRow("premiere lecture des lettres envoyees")
            << false << Appel([lettre](RegistreDepots& r) { r.etatsDe({lettre}); });
        QTest::newRow("premiere lecture des lettres recues")
            << false << Appel([](RegistreDepots& r) { r.recuesDe({42}); });
        QTest::newRow("premiere ecriture")
            << false << Appel([lettre](RegistreDepots& r) { r.noter(lettre, RegistreDepots::REMIS); });
        QTest::newRow("ecriture d'un registre deja fait")
            << true << Appel([lettre](RegistreDepots& r) { r.noter(lettre, RegistreDepots::REMIS); });
        QTest::newRow("suppression d'un registre deja fait")
            << true << Appel([lettre](RegistreDepots& r) { r.noterSuppressions({lettre}); });
    }

    // Mended fault: a sync refused while a reading made the record was told
    // "Impossible de lire le fichier", as if the record were damaged, and
    // said only that the disk "refused the operation".
    void syncRefusee()
    {
        QFETCH(bool, dejaFait);
        QFETCH(Appel, appel);
        if (dejaFait)
            registreFait(dossierRegistre(), IdentiteLettre::nouvelle());
        const QString dossier = dossierRegistre();
        VfsObservee::echouerSi([](const QByteArray&) { return true; });
        const auto retablir = qScopeGuard([] { VfsObservee::echouerSi({}); });
        std::unique_ptr<ExceptionsQuorvane> erreur;
        {
            RegistreDepots registre(dossier);
            try {
                appel(registre);
            } catch (ExceptionsQuorvane* e) {
                erreur.reset(e);
            }
        }
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), int(CodeErreur::FICHIER_ECRIRE));
        const QString texte = erreur->getMessageTexte();
        QVERIFY2(texte.startsWith(QStringLiteral("Impossible d'écrire dans le fichier : registre des dépôts, dans le "
                                                 "dossier ")
                                  + QDir::toNativeSeparators(dossier)),
                 qPrintable(texte));
        QVERIFY2(texte.contains(QStringLiteral("n'a pas confirmé")), qPrintable(texte));
    }
};

QTEST_GUILESS_MAIN(TestRegistreDepotsSynchronisation)
#include "tst_RegistreDepotsSynchronisation.moc"
