// The migration program's stand-in, run as the session runs it: one argument,
// the per-subscriber settings folder; exit code 0 on success.
#include "DossierDonneesTest.h"
#include "FichierInamovible.h"

#include "model/Profil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <memory>

namespace
{
// Builds a contacts store as it lies on disk: the header in QDataStream's QString encoding, then
// the payload bytes appended raw, so a migrated file can be compared byte for byte with one
// rebuilt here.
QByteArray magasin(const QString& entete, const QByteArray& suite)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << entete;
    octets += suite;
    return octets;
}

// Payload of two Profil records named Martin and Durand, preceded by their count as a qint32;
// every call yields the same bytes, so the expected file can be rebuilt after the program ran.
QByteArray deuxContacts()
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << qint32(2);
    for (const char* nom : {"Martin", "Durand"}) {
        Profil profil;
        profil.setNom(QString::fromLatin1(nom));
        flux << profil;
    }
    return octets;
}
} // namespace

class TestMigration : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString dossierAbonne() const { return m_dossier->fichier(QStringLiteral("abonne")); }

    // Returns the program's exit code, or -1 after 20 s without finishing or on a crash, a value
    // no row expects.
    int lancer(const QStringList& arguments)
    {
        QProcess processus;
        processus.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Migration.exe"), arguments);
        if (!processus.waitForFinished(20000) || processus.exitStatus() != QProcess::NormalExit)
            return -1;
        return processus.exitCode();
    }

    QByteArray lire(const QString& relatif) const
    {
        // A missing file reads as an empty array, which is how codesDeSortie checks that no store
        // was created.
        QFile fichier(m_dossier->fichier(relatif));
        return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Each test and each data row gets a fresh folder, so no file left by one case is migrated by
    // the next.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void ancienneVersionMigree()
    {
        const QByteArray ancien = magasin(QStringLiteral("VERSION_2.3.9.1"), deuxContacts());
        m_dossier->ecrireFichier(QStringLiteral("abonne/contacts.dat"), ancien);
        QCOMPARE(lancer({dossierAbonne()}), 0);
        QCOMPARE(lire(QStringLiteral("abonne/contacts.dat")), magasin(QStringLiteral("VERSION_2.4.5.36"), deuxContacts()));
        // The store as it was before migration is kept beside it, byte for byte, under the
        // .avant-migration suffix.
        QCOMPARE(lire(QStringLiteral("abonne/contacts.dat.avant-migration")), ancien);
    }

    void dossierDeSauvegardeDesParametres()
    {
        {
            // The inner block destroys the QSettings before the program starts, so the ini file is
            // on disk by then.
            QSettings parametres(dossierAbonne() + QStringLiteral("/ConfigurationAbonneQV.ini"), QSettings::IniFormat);
            parametres.setValue(QStringLiteral("Preferences/Emplacement_Sauvegarde"),
                                m_dossier->fichier(QStringLiteral("ailleurs")));
        }
        m_dossier->ecrireFichier(QStringLiteral("ailleurs/contacts.dat"),
                                 magasin(QStringLiteral("VERSION_2.2"), deuxContacts()));
        QCOMPARE(lancer({dossierAbonne()}), 0);
        // Only the new header is checked: the store is found through the saved location, not in
        // the subscriber folder.
        QVERIFY(lire(QStringLiteral("ailleurs/contacts.dat")).startsWith(magasin(QStringLiteral("VERSION_2.4.5.36"), {})));
    }

    void codesDeSortie_data()
    {
        QTest::addColumn<QByteArray>("contenu");  // null: no contacts store
        QTest::addColumn<int>("code");
        QTest::newRow("rien a migrer") << QByteArray() << 0;
        QTest::newRow("deja a jour") << magasin(QStringLiteral("VERSION_2.4.1"), deuxContacts()) << 0;
        QTest::newRow("illisible") << QByteArray("pas un magasin de contacts") << 2;
        QTest::newRow("version illisible") << magasin(QStringLiteral("VERSION_deux.quatre"), deuxContacts()) << 2;
        // Mended fault: a newer store was rewritten to this release's header.
        QTest::newRow("version plus recente") << magasin(QStringLiteral("VERSION_9.1.0.0"), deuxContacts()) << 4;
        QTest::newRow("mineure plus recente") << magasin(QStringLiteral("VERSION_2.10"), deuxContacts()) << 4;
    }

    void codesDeSortie()
    {
        QFETCH(QByteArray, contenu);
        QFETCH(int, code);
        // Created here because a null row writes no file, and the program still needs its folder.
        QDir().mkpath(dossierAbonne());
        if (!contenu.isNull())
            m_dossier->ecrireFichier(QStringLiteral("abonne/contacts.dat"), contenu);
        QCOMPARE(lancer({dossierAbonne()}), code);
        // Whatever the exit code, a store that is not migrated stays unchanged, and none appears
        // where there was none.
        QCOMPARE(lire(QStringLiteral("abonne/contacts.dat")), contenu.isNull() ? QByteArray() : contenu);
    }

    // An older store that cannot be swapped (immutable) stays as it was, and
    // nothing of the attempt stays beside it (a mended fault: the new file
    // was left as "contacts.dat.migration").
    void magasinInamovible()
    {
        const QByteArray ancien = magasin(QStringLiteral("VERSION_2.3.9.1"), deuxContacts());
        m_dossier->ecrireFichier(QStringLiteral("dessous.dat"), ancien);
        m_dossier->ecrireFichier(QStringLiteral("abonne/contacts.dat"), ancien);
        // Mounts dessous.dat over contacts.dat so the store cannot be replaced; without root the
        // mount fails and the test is skipped.
        FichierInamovible inamovible(m_dossier->fichier(QStringLiteral("dessous.dat")),
                                     m_dossier->fichier(QStringLiteral("abonne/contacts.dat")));
        if (!inamovible.estMonte())
            QSKIP("monter un fichier sur un autre demande les droits de root");
        QCOMPARE(lancer({dossierAbonne()}), 3);
        QCOMPARE(lire(QStringLiteral("abonne/contacts.dat")), ancien);
        // Hidden files are listed too, so no temporary or backup file may remain beside the store.
        QCOMPARE(QDir(dossierAbonne()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("contacts.dat")});
    }

    // Without its folder argument the program exits with 1.
    void sansArgument() { QCOMPARE(lancer({}), 1); }
};

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_Migration.moc"
