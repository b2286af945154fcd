// The crash callback of the client programs, in child processes: a signal
// becomes a traced fatal error, shown by the main window, and the process
// ends with status 1.
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"
#include "RepondeurModal.h"

#include "Trel.h"
#include "signalHandler.h"

#include "outils/GestionnaireSignaux.h"

#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

class TestSignalHandler : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // In the child: the program's crash callback, its main window, and a line
    // "BOITE|<title>|<icon>" on the standard output for each box shown.
    void preparerEnfant()
    {
        enregistrerCallbackSignal(signalHandler);
        Trel::instance();
        auto* repondeur = new RepondeurModal(this);
        repondeur->setAuPassage([](const RepondeurModal::Boite& boite) {
            std::printf("BOITE|%s|%d\n", qPrintable(boite.titre), int(boite.icone));
            std::fflush(stdout);
        });
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void segfaultSurLeFilInterface()
    {
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            QTimer::singleShot(0, [] { std::raise(SIGSEGV); });
            QTest::qWait(20000);
            return;
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("segfaultSurLeFilInterface"));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.erreurs.contains("Signal recu: 11 - SIGSEGV - segmentation fault"), r.erreurs.constData());
        QVERIFY2(r.sortie.contains(" > ExceptionsQuorvane 102 <"), r.sortie.constData());
        QVERIFY(r.sortie.contains("main:signalHandler\tsignal recu : SIGSEGV - segmentation fault"));
        QVERIFY(r.sortie.contains("BOITE|Erreur|" + QByteArray::number(int(QMessageBox::Critical))));
    }

    void sigtermSurUnAutreFil()
    {
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            // raise() delivers the signal to the calling thread.
            std::thread fil([] { std::raise(SIGTERM); });
            fil.detach();
            QTest::qWait(20000);
            return;
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("sigtermSurUnAutreFil"));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 1);
        QVERIFY(r.erreurs.contains("Signal recu: 15 - SIGTERM - commande kill recue"));
        QVERIFY2(r.sortie.contains("main:signalHandler\tsignal recu : SIGTERM - commande kill recue"),
                 r.sortie.constData());
        QVERIFY(!r.sortie.contains("BOITE"));
    }
};

QTEST_MAIN(TestSignalHandler)
#include "tst_signalHandler.moc"
