#include "RejeuCorpusFuzz.h"

#include "CiblesFuzzContacts.h"

#include <QTest>

#include <memory>

// Replays the committed fuzz corpora of the contact-file readers: every input
// must be read to its end without a fault (the sanitizer build checks memory).
class TestCorpusFuzzContacts : public QObject
{
    Q_OBJECT

    std::unique_ptr<RejeuCorpusFuzz> m_rejeu;

private Q_SLOTS:
    void init() { m_rejeu = std::make_unique<RejeuCorpusFuzz>(); }
    void cleanup() { m_rejeu.reset(); }

    void entreeRelue_data()
    {
        RejeuCorpusFuzz::ajouterColonnes();
        RejeuCorpusFuzz::ajouterCorpus(QStringLiteral("tools/fuzz-contacts/corpus/xls"), {}, fuzzerFichierXls);
        RejeuCorpusFuzz::ajouterCorpus(QStringLiteral("tools/fuzz-contacts/corpus/csv"), {}, fuzzerFichierCsv);
        // The real workbooks of the reader's tests seed the fuzzer too.
        RejeuCorpusFuzz::ajouterCorpus(QStringLiteral("tests/contacts/donnees"), {QStringLiteral("*.xls")},
                                       fuzzerFichierXls);
    }

    void entreeRelue()
    {
        QFETCH(QString, fichier);
        QFETCH(quintptr, cible);
        QCOMPARE(m_rejeu->rejouer(fichier, cible), 0);
        QCOMPARE(m_rejeu->restes(QStringLiteral("fuzz-contacts-*")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCorpusFuzzContacts)
#include "tst_CorpusFuzzContacts.moc"
