// The files a session reads its letters from, held past the descriptors a
// process keeps: a store stays held whatever their number; a file never
// written back (a received letter) may be let go, and is then read by name
// only as the very bytes read; and what each costs in memory while it is held.
#include "DossierDonneesTest.h"
#include "SauvegardeMemeSeconde.h"

#include "outils/DossierMobile.h"
#include "outils/FichierTenu.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTest>

#include <future>
#include <memory>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_ASAN 1
#endif
#ifdef QUORVANE_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace
{
// Bytes the allocator has handed out and not taken back.
qint64 octetsAlloues()
{
#ifdef QUORVANE_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 etat = mallinfo2();
    return qint64(etat.uordblks) + qint64(etat.hblkhd);
#endif
}

// What `fichier` reads from `position`, or "illisible".
QByteArray lire(const FichierTenu& fichier, qint64 position, qint64 taille)
{
    QByteArray octets(qsizetype(taille), Qt::Uninitialized);
    const qint64 lus = fichier.lire(position, octets.data(), taille);
    if (lus < 0)
        return "illisible";
    octets.truncate(qsizetype(lus));
    return octets;
}

// A letter of `taille` bytes whose every byte says which it is.
QByteArray lettre(char marque, qsizetype taille)
{
    QByteArray octets(taille, marque);
    octets.replace(0, 9, "%PDF-1.4 ");
    return octets;
}
} // namespace

class TestFichierTenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // As many files held as the process may hold before it lets any go.
    std::vector<std::shared_ptr<FichierTenu>> m_autres;

    QString creer(const QString& nom, const QByteArray& octets)
    {
        m_dossier->ecrireFichier(nom, octets);
        return m_dossier->fichier(nom);
    }

    void tenirLeMaximum()
    {
        const QString autre = creer(QStringLiteral("autre.dat"), "autre");
        while (int(m_autres.size()) < FichierTenu::MAXIMUM_TENUS)
            m_autres.push_back(FichierTenu::ouvrir(autre, FichierTenu::Tenue::Permanente));
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }

    void cleanup()
    {
        m_autres.clear();
        m_dossier.reset();
    }

    // Mended fault: past the files held, a store too was read again by its
    // name, checked by device, node, size and modification time only. Two
    // saves of the same length by another program within a second reused
    // the node and passed: the session read another store's bytes as its
    // letters. A store is held whatever the number of files held; a file
    // let go is read only when its whole content is the bytes read.
    void autreSauveDansLaMemeSeconde_data()
    {
        QTest::addColumn<bool>("magasin");  // Permanente, else Relachable
        QTest::addColumn<QString>("apres");
        QTest::addColumn<bool>("tenu");
        QTest::addColumn<QByteArray>("lu");
        const QByteArray lue = lettre('L', 3000).mid(1000, 100);
        QTest::newRow("magasin, sauve deux fois dans la seconde")
            << true << QStringLiteral("meme seconde") << true << lue;
        QTest::newRow("lettre recue relachee, intacte") << false << QString() << false << lue;
        QTest::newRow("lettre recue relachee, recopiee a l'identique")
            << false << QStringLiteral("identique") << false << lue;
        QTest::newRow("lettre recue relachee, sauvee deux fois dans la seconde")
            << false << QStringLiteral("meme seconde") << false << QByteArray("illisible");
        QTest::newRow("lettre recue relachee, coupee") << false << QStringLiteral("coupee") << false
                                                       << QByteArray("illisible");
    }
    void autreSauveDansLaMemeSeconde()
    {
        QFETCH(bool, magasin);
        QFETCH(QString, apres);
        QFETCH(bool, tenu);
        QFETCH(QByteArray, lu);
        tenirLeMaximum();
        const QByteArray octets = lettre('L', 3000);
        const QString chemin = creer(QStringLiteral("lettre.qvdoc"), octets);
        const std::shared_ptr<FichierTenu> fichier = FichierTenu::ouvrir(
            chemin, magasin ? FichierTenu::Tenue::Permanente : FichierTenu::Tenue::Relachable);
        QVERIFY(fichier);
        fichier->relacher();
        QCOMPARE(fichier->estTenu(), tenu);

        if (apres == QLatin1String("meme seconde")) {
            QString erreur;
            const bool memeNoeud = SauvegardeMemeSeconde::sauver(chemin, lettre('X', 3000), &erreur);
            QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
            if (!memeNoeud)
                qInfo("le systeme de fichiers n'a pas rendu le noeud remplace");
        } else if (apres == QLatin1String("identique")) {
            QVERIFY(QFile::remove(chemin));
            creer(QStringLiteral("lettre.qvdoc"), octets);
        } else if (apres == QLatin1String("coupee")) {
            QFile enPlace(chemin);
            QVERIFY(enPlace.resize(2000));
        }
        // From two threads at once, as the sending thread and a screen read.
        auto ailleurs = std::async(std::launch::async, [&fichier] { return lire(*fichier, 1000, 100); });
        QCOMPARE(lire(*fichier, 1000, 100), lu);
        QCOMPARE(ailleurs.get(), lu);
        if (lu != "illisible")
            QCOMPARE(fichier->condensat(), QCryptographicHash::hash(octets, QCryptographicHash::Sha256));
    }

    void lettreRelacheeDansUnDossierDeplace_data()
    {
        QTest::addColumn<bool>("suivi");
        QTest::newRow("deplacement suivi") << true;
        QTest::newRow("deplacement non suivi") << false;
    }

    // A received letter's file named through its folder, let go: the folder
    // moved whole (another program's move of the save folder) and the move
    // followed, the letter is read where it now is, as the very bytes read,
    // and named there; not followed, it is read at its old name, where
    // nothing is. The folder knows its files for as long as they are read.
    void lettreRelacheeDansUnDossierDeplace()
    {
        QFETCH(bool, suivi);
        tenirLeMaximum();
        const QByteArray octets = lettre('D', 5000);
        creer(QStringLiteral("ancien/lettre.qvdoc"), octets);
        const auto dossier = std::make_shared<DossierMobile>(m_dossier->fichier(QStringLiteral("ancien")));
        std::shared_ptr<FichierTenu> fichier =
            FichierTenu::ouvrir(dossier, QStringLiteral("lettre.qvdoc"), FichierTenu::Tenue::Relachable);
        QVERIFY(fichier);
        QVERIFY(fichier->relacher());
        QVERIFY(QDir().rename(m_dossier->fichier(QStringLiteral("ancien")), m_dossier->fichier(QStringLiteral("nouveau"))));
        if (suivi)
            dossier->deplacer(m_dossier->fichier(QStringLiteral("nouveau")));
        QCOMPARE(fichier->chemin(),
                 m_dossier->fichier(suivi ? QStringLiteral("nouveau/lettre.qvdoc") : QStringLiteral("ancien/lettre.qvdoc")));
        QCOMPARE(lire(*fichier, 1000, 100), suivi ? octets.mid(1000, 100) : QByteArray("illisible"));
        QCOMPARE(dossier->fichiers().size(), 1);
        fichier.reset();
        QCOMPARE(dossier->fichiers().size(), 0);
    }

    // A letter larger than a read, let go: read again by name in blocks, as
    // a copy reads it, each block from the file once shown whole.
    void grandeLettreRelacheeLueParBlocs()
    {
        tenirLeMaximum();
        const QByteArray octets = lettre('G', 3 * 1024 * 1024 + 17);
        const QString chemin = creer(QStringLiteral("grande.qvdoc"), octets);
        const std::shared_ptr<FichierTenu> fichier = FichierTenu::ouvrir(chemin, FichierTenu::Tenue::Relachable);
        QVERIFY(fichier);
        QVERIFY(fichier->relacher());
        QByteArray relu;
        for (qint64 position = 0; position < octets.size(); position += 1 << 20)
            relu += lire(*fichier, position, 1 << 20);
        QCOMPARE(relu.size(), octets.size());
        QVERIFY(relu == octets);
    }

    // Mended fault: each file read as a stream kept its 64 KB read-ahead
    // block for as long as it was held (the whole session): ten thousand
    // received letters cost 600 MB. What a held file costs now is its own
    // object, whatever was read through it.
    void memoireDesFichiersLus()
    {
        constexpr int NOMBRE = 400;
        std::vector<QString> chemins;
        for (int i = 0; i < NOMBRE; ++i)
            chemins.push_back(creer(QStringLiteral("lettres/%1.qvdoc").arg(i), lettre('M', 43 * 1024)));
        std::vector<std::shared_ptr<FichierTenu>> tenus;
        tenus.reserve(NOMBRE);
        const qint64 avant = octetsAlloues();
        for (const QString& chemin : chemins) {
            tenus.push_back(FichierTenu::ouvrir(chemin, FichierTenu::Tenue::Permanente));
            QVERIFY(tenus.back());
            // As a loader reads a record: field by field, then a skip over
            // the contents.
            QDataStream flux(tenus.back().get());
            qint32 champ = 0;
            flux >> champ;
            QVERIFY(tenus.back()->skip(40 * 1024) == 40 * 1024);
            flux >> champ;
            QCOMPARE(flux.status(), QDataStream::Ok);
        }
        const qint64 parFichier = (octetsAlloues() - avant) / NOMBRE;
        qInfo("%lld octets par fichier tenu", parFichier);
        QVERIFY2(parFichier < 4 * 1024, qPrintable(QStringLiteral("%1 octets par fichier tenu").arg(parFichier)));
    }
};

QTEST_GUILESS_MAIN(TestFichierTenu)
#include "tst_FichierTenu.moc"
