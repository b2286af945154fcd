#pragma once

#include "DossierDonneesTest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

// Replays a committed fuzz corpus as ordinary test rows: every input goes
// through its fuzz entry point in a throw-away data folder, which is also the
// process's temporary folder (the entry points put their work files there).
//
// Typical use:
//     std::unique_ptr<RejeuCorpusFuzz> m_rejeu;
//     void init() { m_rejeu = std::make_unique<RejeuCorpusFuzz>(); }
//     void cleanup() { m_rejeu.reset(); }
//     void entree_data() { RejeuCorpusFuzz::ajouterColonnes(); RejeuCorpusFuzz::ajouterCorpus(...); }
//     void entree() { QFETCH(QString, fichier); QFETCH(quintptr, cible);
//                     QCOMPARE(m_rejeu->rejouer(fichier, cible), 0); ... }
class RejeuCorpusFuzz
{
public:
    using Cible = int (*)(const uint8_t*, size_t);

    RejeuCorpusFuzz();
    ~RejeuCorpusFuzz();

    RejeuCorpusFuzz(const RejeuCorpusFuzz&) = delete;
    RejeuCorpusFuzz& operator=(const RejeuCorpusFuzz&) = delete;

    // The columns "fichier" (QString) and "cible" (quintptr, the entry point).
    static void ajouterColonnes();
    // One row per file of `dossier` (relative to the source tree) that matches
    // `filtres` (all files when empty), named "<dossier>/<file>". An empty
    // folder fails the data function.
    static void ajouterCorpus(const QString& dossier, const QStringList& filtres, Cible cible);

    // The entry point's result on the file's bytes; -1 when it cannot be read.
    int rejouer(const QString& fichier, quintptr cible) const;
    // What is left in the temporary folder under names matching `motif`.
    QStringList restes(const QString& motif) const;

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    QByteArray m_tmpdirAvant;
};
