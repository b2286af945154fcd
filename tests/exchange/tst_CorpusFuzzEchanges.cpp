#include "DossierDonneesTest.h"

#include "CiblesFuzzEchanges.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

// Replays the committed fuzz corpora of the readers of the operator's bytes and
// of the files read back: every input must be read, or refused with a coded
// exception, without a fault (the sanitizer build checks memory).
class TestCorpusFuzzEchanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    QByteArray m_tmpdirAvant;

    using Cible = int (*)(const uint8_t*, size_t);

    static void ajouterCorpus(const QString& nom, Cible cible)
    {
        const QDir corpus(qEnvironmentVariable("QUORVANE_SOURCE_DIR") + QStringLiteral("/tools/fuzz-echanges/corpus/")
                          + nom);
        const QStringList fichiers = corpus.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!fichiers.isEmpty(), qPrintable(corpus.path()));
        for (const QString& fichier : fichiers)
            QTest::newRow(qPrintable(nom + u'/' + fichier))
                << corpus.filePath(fichier) << reinterpret_cast<quintptr>(cible);
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // The targets write into the temporary folder: keep it ours.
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
        QTest::addColumn<quintptr>("cible");
        ajouterCorpus(QStringLiteral("enveloppe"), fuzzerEnveloppe);
        ajouterCorpus(QStringLiteral("batch"), fuzzerBatch);
        ajouterCorpus(QStringLiteral("trame"), fuzzerTrame);
        ajouterCorpus(QStringLiteral("reponse_login"), fuzzerReponseLogin);
        ajouterCorpus(QStringLiteral("reponse_localisations"), fuzzerReponseLocalisations);
        ajouterCorpus(QStringLiteral("reponse_inscription"), fuzzerReponseInscription);
        ajouterCorpus(QStringLiteral("reponse_releve_invite"), fuzzerReponseReleveInvite);
    }

    void entreeRelue()
    {
        QFETCH(QString, fichier);
        QFETCH(quintptr, cible);

        QFile entree(fichier);
        QVERIFY(entree.open(QIODevice::ReadOnly));
        const QByteArray octets = entree.readAll();
        const int resultat = reinterpret_cast<Cible>(cible)(reinterpret_cast<const uint8_t*>(octets.constData()),
                                                             size_t(octets.size()));
        QCOMPARE(resultat, 0);
        QCOMPARE(QDir(m_dossier->chemin()).entryList({QStringLiteral("fuzz-echanges-*")}, QDir::AllEntries),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCorpusFuzzEchanges)
#include "tst_CorpusFuzzEchanges.moc"
