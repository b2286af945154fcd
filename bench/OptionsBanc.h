#pragma once

// The options the list benchmarks share: how many letters, how many rounds
// and, as each one needs, the folder on the disk for their files and the
// file of a round run in a process of its own (ProcessusParTour). A
// benchmark with options of its own adds them to the parser between
// ajouter() and lire(). Counts are at least one.

#include "ProcessusParTour.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>

struct OptionsBanc
{
    enum Avec { SANS = 0, DOSSIER = 1, PROCESSUS_NEUF = 2 };

    int lettres = 0;
    int tours = 0;
    QString dossier;  // DOSSIER
    QString resultat; // PROCESSUS_NEUF: set in a round's own process

    static void ajouter(QCommandLineParser& parseur, const QString& quellesLettres, int lettres, int tours, int avec)
    {
        parseur.addOption({QStringLiteral("lettres"), quellesLettres, QStringLiteral("n"), QString::number(lettres)});
        parseur.addOption({QStringLiteral("tours"),
                           avec & PROCESSUS_NEUF ? QStringLiteral("rounds, each in a fresh process (median)")
                                                 : QStringLiteral("rounds (median)"),
                           QStringLiteral("n"), QString::number(tours)});
        if (avec & DOSSIER)
            parseur.addOption({QStringLiteral("dossier"), QStringLiteral("folder on the disk for the files"),
                               QStringLiteral("chemin"), QStringLiteral("/var/tmp")});
        if (avec & PROCESSUS_NEUF)
            parseur.addOption(ProcessusParTour::option());
        parseur.addHelpOption();
    }

    static int nombre(const QCommandLineParser& parseur, const QString& nom, int plancher = 1)
    {
        return std::max(plancher, parseur.value(nom).toInt());
    }

    // After the parser's process().
    static OptionsBanc lire(const QCommandLineParser& parseur, int avec)
    {
        OptionsBanc options;
        options.lettres = nombre(parseur, QStringLiteral("lettres"));
        options.tours = nombre(parseur, QStringLiteral("tours"));
        if (avec & DOSSIER)
            options.dossier = parseur.value(QStringLiteral("dossier"));
        if (avec & PROCESSUS_NEUF)
            options.resultat = parseur.value(ProcessusParTour::option());
        return options;
    }

    // A benchmark with no option of its own.
    static OptionsBanc lire(QCoreApplication& application, const QString& quellesLettres, int lettres, int tours,
                            int avec)
    {
        QCommandLineParser parseur;
        ajouter(parseur, quellesLettres, lettres, tours, avec);
        parseur.process(application);
        return lire(parseur, avec);
    }
};
