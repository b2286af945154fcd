#pragma once

// The first login of a process is the one a user gets: later ones find the
// heap's pages already given by the system and Qt's caches, fonts and style
// ready. A benchmark that measures it runs each round in a fresh child of its
// own program, which measures once and writes its figures, one "measure\tms"
// line each, into the file named after --resultat-tour; the parent reads them
// back. The child's standard output (the trace log) goes nowhere, its errors
// to the parent's.

#include "Mediane.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace ProcessusParTour
{
inline QCommandLineOption option()
{
    return {QStringLiteral("resultat-tour"), QStringLiteral("(internal) one round in this process, figures to <file>"),
            QStringLiteral("fichier")};
}

using Figures = std::vector<std::pair<QByteArray, double>>;

// In the child: one figure into the parent's file.
inline void noter(const QString& fichier, const char* mesure, double ms)
{
    QFile sortie(fichier);
    if (!sortie.open(QIODevice::WriteOnly | QIODevice::Append))
        qFatal("figures impossibles a ecrire dans %s", qPrintable(fichier));
    sortie.write(QByteArray(mesure) + '\t' + QByteArray::number(ms, 'f', 3) + '\n');
}

// In the parent: `tours` children of this program, one after the other, each
// given `arguments` and its own file; every round's figures in order, each
// printed as it comes.
inline std::vector<Figures> executer(int tours, const QStringList& arguments)
{
    QTemporaryDir dossier;
    if (!dossier.isValid())
        qFatal("dossier des figures impossible");
    std::vector<Figures> resultats;
    for (int tour = 0; tour < tours; ++tour) {
        const QString fichier = dossier.filePath(QStringLiteral("tour-%1").arg(tour));
        QProcess enfant;
        enfant.setProgram(QCoreApplication::applicationFilePath());
        enfant.setArguments(arguments + QStringList{QStringLiteral("--resultat-tour"), fichier});
        enfant.setStandardOutputFile(QProcess::nullDevice());
        enfant.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        enfant.start();
        if (!enfant.waitForFinished(-1) || enfant.exitStatus() != QProcess::NormalExit || enfant.exitCode() != 0)
            qFatal("tour %d : processus en echec", tour + 1);
        QFile lu(fichier);
        if (!lu.open(QIODevice::ReadOnly))
            qFatal("tour %d : aucune figure", tour + 1);
        Figures figures;
        for (const QByteArray& ligne : lu.readAll().split('\n')) {
            const qsizetype tab = ligne.indexOf('\t');
            if (tab > 0)
                figures.emplace_back(ligne.left(tab), ligne.mid(tab + 1).toDouble());
        }
        std::printf("tour %d (processus neuf) :\n", tour + 1);
        for (const auto& [mesure, ms] : figures)
            std::printf("  %-50s %8.1f ms\n", mesure.constData(), ms);
        std::fflush(stdout);
        resultats.push_back(std::move(figures));
    }
    return resultats;
}

// "measure   median ms [min-max]" for every measure of the rounds, in the
// first round's order.
inline void afficherMedianes(const std::vector<Figures>& tours)
{
    if (tours.empty())
        return;
    for (const auto& premiere : tours.front()) {
        const QByteArray& mesure = premiere.first;
        std::vector<double> valeurs;
        for (const Figures& figures : tours)
            for (const auto& [autre, ms] : figures)
                if (autre == mesure)
                    valeurs.push_back(ms);
        afficherMediane(mesure.constData(), valeurs);
    }
}
} // namespace ProcessusParTour
