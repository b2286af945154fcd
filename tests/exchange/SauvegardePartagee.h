#pragma once

// The fixture of the tests where programs of one user share a save folder, on
// the sandbox operator (OperateurConnecte): each row's own save folder and a
// session on it, and another program of the same user on that folder. The
// other program is this test program run again as the child of the current
// row (ProcessusEnfant's mark), with the parent's operator, user and save
// folder; it says where it stands in lines of its own on its standard output,
// and is killed (SIGKILL) as a crash leaves a program. A test case derives
// from it after QObject, as from OperateurConnecte.
#include "JournalOperateur.h"
#include "OperateurConnecte.h"
#include "ProcessusEnfant.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

class SauvegardePartagee : public OperateurConnecte
{
public:
    std::unique_ptr<Session> m_session;
    QString m_sauvegarde;
    // The user's home the programs share when it is not this process's own
    // (moved onto a disk of the test's): the child's settings too.
    QString m_maisonPartagee;
    int m_numero = 0;

    // A login of the sender on `sauvegarde`, with its loads.
    static std::unique_ptr<Session> ouvrirSession(const QString& sauvegarde)
    {
        auto session = sessionAbonne(EXPEDITEUR);
        session->setSauverPreparations(true);
        // The login read the stores of the folder the settings name; a
        // folder of the test's own is read here.
        if (QFileInfo(session->getEmplacementSauvegarde()).absoluteFilePath() != QFileInfo(sauvegarde).absoluteFilePath()) {
            session->setEmplacementSauvegarde(sauvegarde);
            session->getPreparations()->vider();
            session->chargerFichiers();
        }
        return session;
    }

    // init: the operator (the sender with 1,000 credits, and the recipient),
    // then a save folder of the row's own and a login on it. False when the
    // operator did not start.
    bool ouvrirSauvegardeNeuve()
    {
        if (!demarrerOperateur(expediteurEtDestinataire(1000)))
            return false;
        m_sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(++m_numero));
        m_session = ouvrirSession(m_sauvegarde);
        return true;
    }

    // cleanup: the session gone before its operator.
    void fermerSauvegarde()
    {
        m_session.reset();
        arreterOperateur();
    }

    // --- Another program of the same user -------------------------------------

    // The child, its session on `sauvegarde`; `role` says what it does
    // (QV_ROLE). It runs the current test function, and row when there is one.
    std::unique_ptr<QProcess> lancerProgramme(const QString& sauvegarde, const QString& role = QString()) const
    {
        auto enfant = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_ENFANT"), QStringLiteral("1"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("QV_OPERATEUR"), m_serveur->adresse());
        env.insert(QStringLiteral("QV_SAUVEGARDE"), sauvegarde);
        env.insert(QStringLiteral("QV_HOME"), m_maisonPartagee.isEmpty() ? m_dossier->home() : m_maisonPartagee);
        env.insert(QStringLiteral("QV_ROLE"), role);
        enfant->setProcessEnvironment(env);
        enfant->setChildProcessModifier([] {
            struct rlimit sansCore = {0, 0};
            setrlimit(RLIMIT_CORE, &sansCore);
        });
        QString cas = QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag() && *QTest::currentDataTag())
            cas += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
        enfant->start(QCoreApplication::applicationFilePath(), {cas, QStringLiteral("-nocrashhandler")});
        return enfant;
    }

    // In the child: its own data folder, the parent's operator, user (whose
    // settings folder holds the record of the deposits) and save folder, and
    // a login on that folder.
    std::unique_ptr<Session> sessionDuProgramme()
    {
        m_dossier->partagerUtilisateur(qEnvironmentVariable("QV_HOME"));
        JournalOperateur::declarerFrontaux(*m_dossier, {qEnvironmentVariable("QV_OPERATEUR")});
        m_sauvegarde = qEnvironmentVariable("QV_SAUVEGARDE");
        return ouvrirSession(m_sauvegarde);
    }

    // In the child: a line of its own, flushed at once for the parent that
    // waits for it.
    static void dire(const QString& texte)
    {
        std::printf("\n%s\n", texte.toUtf8().constData());
        std::fflush(stdout);
    }

    // Waits for the child's line `texte` (false at its end or after two
    // minutes); what it printed meanwhile is added to `sortie`.
    static bool attendreLigne(QProcess& enfant, const QByteArray& texte, QByteArray& sortie)
    {
        QDeadlineTimer echeance(ProcessusEnfant::DELAI_MS);
        while (!echeance.hasExpired()) {
            sortie += enfant.readAllStandardOutput();
            if (sortie.contains("\n" + texte + "\n"))
                return true;
            if (enfant.state() == QProcess::NotRunning)
                return false;
            enfant.waitForReadyRead(100);
        }
        return false;
    }

    // Waits for the child's next line starting with `debut` (or its end): the
    // line without its start, `sortie` kept from that line's end on; null
    // when none came.
    static QString prochaineLigne(QProcess& enfant, const QByteArray& debut, QByteArray& sortie)
    {
        QDeadlineTimer echeance(ProcessusEnfant::DELAI_MS);
        while (!echeance.hasExpired()) {
            sortie += enfant.readAllStandardOutput();
            const qsizetype trouve = sortie.indexOf("\n" + debut);
            if (trouve >= 0) {
                const qsizetype fin = sortie.indexOf('\n', trouve + 1);
                if (fin > 0) {
                    const QString ligne = QString::fromUtf8(sortie.mid(trouve + 1 + debut.size(), fin - trouve - 1 - debut.size()));
                    sortie.remove(0, fin);
                    return ligne;
                }
            }
            if (enfant.state() == QProcess::NotRunning)
                return QString();
            enfant.waitForReadyRead(100);
        }
        return QString();
    }

    // The child ended as a crash ends it, if it still runs.
    static void tuer(QProcess& enfant)
    {
        if (ProcessusEnfant::signaler(enfant, SIGKILL))
            enfant.waitForFinished();
    }
};
