#include "DossierDonneesTest.h"

#include "CiblesFuzzContacts.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

// Replays the committed fuzz corpora of the contact-file readers: every input
// must be read to its end without a fault (the sanitizer build checks memory).
class TestCorpusFuzzContacts : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    QByteArray m_tmpdirAvant;

    enum class Cible { Xls, Csv };

    static void ajouterCorpus(const QString& dossier, const QStringList& filtres, Cible cible)
    {
        const QDir corpus(qEnvironmentVariable("QUORVANE_SOURCE_DIR") + u'/' + dossier);
        const QStringList fichiers = corpus.entryList(filtres, QDir::Files, QDir::Name);
        QVERIFY2(!fichiers.isEmpty(), qPrintable(corpus.path()));
        for (const QString& nom : fichiers)
            QTest::newRow(qPrintable(dossier + u'/' + nom)) << corpus.filePath(nom) << int(cible);
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // The targets write their input to the temporary folder: keep it ours.
        m_tmpdirAvant = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_dossier->chemin().toLocal8Bit());
    }

    void cleanup()
    {
        qputenv("TMPDIR", m_tmpdirAvant);
        m_dossier.reset();
    }

    void entreeRelue_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<int>("cible");
        ajouterCorpus(QStringLiteral("tools/fuzz-contacts/corpus/xls"), {}, Cible::Xls);
        ajouterCorpus(QStringLiteral("tools/fuzz-contacts/corpus/csv"), {}, Cible::Csv);
        // The real workbooks of the reader's tests seed the fuzzer too.
        ajouterCorpus(QStringLiteral("tests/contacts/donnees"), {QStringLiteral("*.xls")}, Cible::Xls);
    }

    void entreeRelue()
    {
        QFETCH(QString, fichier);
        QFETCH(int, cible);

        QFile entree(fichier);
        QVERIFY(entree.open(QIODevice::ReadOnly));
        const QByteArray octets = entree.readAll();
        const auto* donnees = reinterpret_cast<const uint8_t*>(octets.constData());
        const int resultat = Cible(cible) == Cible::Xls ? fuzzerFichierXls(donnees, size_t(octets.size()))
                                                        : fuzzerFichierCsv(donnees, size_t(octets.size()));
        QCOMPARE(resultat, 0);
        QCOMPARE(QDir(m_dossier->chemin()).entryList({QStringLiteral("fuzz-contacts-*")}, QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCorpusFuzzContacts)
#include "tst_CorpusFuzzContacts.moc"
