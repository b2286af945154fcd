#include "RejeuCorpusFuzz.h"

#include "CiblesFuzzAutomatisation.h"

#include <QTest>

#include <memory>

// Replays the committed fuzz corpus of the automation's input files: every
// input gives a map or a coded error (311 for the malformed, the too deep and
// the endlessly expanding), never a fault, and every path it gives stays in its
// folder (the sanitizer build checks memory).
class TestCorpusFuzzAutomatisation : public QObject
{
    Q_OBJECT

    std::unique_ptr<RejeuCorpusFuzz> m_rejeu;

private Q_SLOTS:
    void init() { m_rejeu = std::make_unique<RejeuCorpusFuzz>(); }
    void cleanup() { m_rejeu.reset(); }

    void entreeRelue_data()
    {
        RejeuCorpusFuzz::ajouterColonnes();
        RejeuCorpusFuzz::ajouterCorpus(QStringLiteral("tools/fuzz-automatisation/corpus/entree"), {}, fuzzerEntreeXml);
    }

    void entreeRelue()
    {
        QFETCH(QString, fichier);
        QFETCH(quintptr, cible);
        QCOMPARE(m_rejeu->rejouer(fichier, cible), 0);
        QCOMPARE(m_rejeu->restes(QStringLiteral("fuzz-automatisation-*")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCorpusFuzzAutomatisation)
#include "tst_CorpusFuzzAutomatisation.moc"
