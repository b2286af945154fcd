/*
 * Points TMPDIR at a fresh test data folder while the object lives and puts the earlier value back
 * in the destructor, so the entry points' work files land where restes() can list them.
 * ajouterCorpus turns each matching corpus file into a data row that carries the entry point as an
 * integer. rejouer reads that file and calls the pointer on its bytes.
 */
#include "RejeuCorpusFuzz.h"

#include <QDir>
#include <QFile>
#include <QTest>

RejeuCorpusFuzz::RejeuCorpusFuzz()
    : m_dossier(std::make_unique<DossierDonneesTest>()), m_tmpdirAvant(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", m_dossier->chemin().toLocal8Bit());
}

RejeuCorpusFuzz::~RejeuCorpusFuzz()
{
    qputenv("TMPDIR", m_tmpdirAvant);
}

void RejeuCorpusFuzz::ajouterColonnes()
{
    QTest::addColumn<QString>("fichier");
    QTest::addColumn<quintptr>("cible");
}

void RejeuCorpusFuzz::ajouterCorpus(const QString& dossier, const QStringList& filtres, Cible cible)
{
    const QDir corpus(qEnvironmentVariable("QUORVANE_SOURCE_DIR") + u'/' + dossier);
    const QStringList fichiers = corpus.entryList(filtres, QDir::Files, QDir::Name);
    // QVERIFY2 returns from this function when it fails, so a missing or empty folder adds no
    // rows, and the folder's path is the message.
    QVERIFY2(!fichiers.isEmpty(), qPrintable(corpus.path()));
    for (const QString& nom : fichiers)
        QTest::newRow(qPrintable(dossier + u'/' + nom)) << corpus.filePath(nom) << reinterpret_cast<quintptr>(cible);
}

int RejeuCorpusFuzz::rejouer(const QString& fichier, quintptr cible) const
{
    QFile entree(fichier);
    if (!entree.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray octets = entree.readAll();
    // The entry point travels through the row as a quintptr, because the column holds an integer,
    // and is cast back to a function pointer here.
    return reinterpret_cast<Cible>(cible)(reinterpret_cast<const uint8_t*>(octets.constData()), size_t(octets.size()));
}

QStringList RejeuCorpusFuzz::restes(const QString& motif) const
{
    // Hidden and system entries are listed too, so leftover dot-files also count.
    return QDir(m_dossier->chemin()).entryList({motif}, QDir::AllEntries | QDir::Hidden | QDir::System);
}
