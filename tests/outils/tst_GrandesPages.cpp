#include "outils/GrandesPages.h"

#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{
constexpr qint64 MO = 1024 * 1024;

// Fresh memory of its own for each case, so that no page of it was ever
// written before the case runs.
class Memoire
{
public:
    explicit Memoire(qint64 taille) : m_taille(taille)
    {
        void* p = ::mmap(nullptr, size_t(taille), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_debut = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~Memoire()
    {
        if (m_debut)
            ::munmap(m_debut, size_t(m_taille));
    }
    char* debut() const { return m_debut; }

    // Pages of [debut, debut + taille) the system holds in memory.
    qint64 pagesPresentes(qint64 decalage, qint64 taille) const
    {
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> etat(size_t((taille + page - 1) / page));
        if (::mincore(m_debut + decalage, size_t(taille), etat.data()) != 0)
            return -1;
        qint64 presentes = 0;
        for (unsigned char e : etat)
            presentes += e & 1;
        return presentes;
    }

private:
    char* m_debut = nullptr;
    qint64 m_taille;
};

// Whether this system faults pages in on request (Linux 5.14 and later).
bool preremplissagePossible()
{
    Memoire essai(4096);
    return essai.debut() && ::madvise(essai.debut(), 4096, MADV_POPULATE_WRITE) == 0;
}
} // namespace

class TestGrandesPages : public QObject
{
    Q_OBJECT

private slots:
    // The second thread brings every whole page of a large buffer in, and
    // nothing is started for a small one.
    void preremplissage_data()
    {
        QTest::addColumn<qint64>("taille");
        QTest::addColumn<bool>("lance");
        QTest::newRow("24 Mo") << 24 * MO << true;
        QTest::newRow("sous le seuil") << GrandesPages::SEUIL - 4096 << false;
    }
    void preremplissage()
    {
        QFETCH(qint64, taille);
        QFETCH(bool, lance);
        if (!preremplissagePossible())
            QSKIP("this system does not fault pages in on request");
        Memoire memoire(taille);
        QVERIFY(memoire.debut());
        QCOMPARE(memoire.pagesPresentes(0, taille), 0);
        GrandesPages::Preremplissage preremplissage(memoire.debut(), taille);
        QCOMPARE(preremplissage.estLance(), lance);
        preremplissage.attendre();
        const qint64 pages = taille / ::sysconf(_SC_PAGESIZE);
        QCOMPARE(memoire.pagesPresentes(0, taille), lance ? pages : 0);
    }

    // The buffer is written from its start while its pages are brought in from
    // its end: every byte written stays as written, and the pages the writer
    // never reached are still zero.
    void ecritureSimultanee()
    {
        if (!preremplissagePossible())
            QSKIP("this system does not fault pages in on request");
        const qint64 taille = 64 * MO;
        const qint64 ecrits = 40 * MO;
        Memoire memoire(taille);
        QVERIFY(memoire.debut());
        {
            GrandesPages::Preremplissage preremplissage(memoire.debut(), taille);
            QVERIFY(preremplissage.estLance());
            for (qint64 i = 0; i < ecrits; i += 4096)
                std::memset(memoire.debut() + i, int('A' + (i / 4096) % 23), 4096);
        }
        for (qint64 i = 0; i < ecrits; i += 4096) {
            const char attendu = char('A' + (i / 4096) % 23);
            const char* page = memoire.debut() + i;
            if (page[0] != attendu || page[4095] != attendu || std::memchr(page, 0, 4096))
                QFAIL(qPrintable(QStringLiteral("page a %1 changee").arg(i)));
        }
        const std::vector<char> zeros(4096, 0);
        for (qint64 i = ecrits; i < taille; i += 4096)
            if (std::memcmp(memoire.debut() + i, zeros.data(), 4096) != 0)
                QFAIL(qPrintable(QStringLiteral("page a %1 ecrite").arg(i)));
    }
};

QTEST_APPLESS_MAIN(TestGrandesPages)
#include "tst_GrandesPages.moc"
