// The remembered password goes to the desktop's credential store (a real
// Secret Service: the "trousseau" test fixture starts a private one), never to
// a settings file. Keeping it in clear in the settings is a deliberate deviation
// that these tests guard against.
#include "CoffreTest.h"
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"
#include "RechercheOctets.h"

#include "exchange/CoffreIdentifiants.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// The wait of these tests, and how long the late store holds each call: well
// past the wait, so the request is given up before its answer comes.
constexpr int DELAI_COURT_MS = 200;
constexpr int RETENUE_MS = 1000;

// The late store (tools/coffre-lent) on the tests' private session bus, under
// a name of its own: the real store of that bus stays in place for the others.
class CoffreLent
{
public:
    CoffreLent()
        : m_nom(QStringLiteral("org.quorvane.CoffreLent.p%1").arg(QCoreApplication::applicationPid()))
    {
        m_processus.start(QStringLiteral(QUORVANE_COFFRE_LENT), {m_nom, QString::number(RETENUE_MS)});
        while (m_processus.waitForReadyRead(10000)) {
            m_sortie += m_processus.readAllStandardOutput();
            if (m_sortie.contains("pret\n"))
                return;
        }
    }
    ~CoffreLent()
    {
        // Its standard input closing ends it.
        m_processus.closeWriteChannel();
        if (!m_processus.waitForFinished(10000))
            m_processus.kill();
        m_processus.waitForFinished();
    }

    bool estPret() const { return m_sortie.contains("pret\n"); }
    QString nom() const { return m_nom; }
    QByteArray erreurs() { return m_processus.readAllStandardError(); }

private:
    QString m_nom;
    QProcess m_processus;
    QByteArray m_sortie;
};

// The secret of the late-store tests, kept masked (each byte XOR MASQUE) so
// that this program holds its plain bytes only where the code under test put
// them.
constexpr char MASQUE = 0x5a;
constexpr char SECRET_MASQUE[] = {'i' ^ MASQUE, 'k' ^ MASQUE, '4' ^ MASQUE, 'v' ^ MASQUE, 'Q' ^ MASQUE, '9' ^ MASQUE,
                                  '-' ^ MASQUE, 'p' ^ MASQUE, 'Z' ^ MASQUE, '7' ^ MASQUE, 'x' ^ MASQUE, 'w' ^ MASQUE,
                                  'E' ^ MASQUE, '2' ^ MASQUE, '-' ^ MASQUE, 'o' ^ MASQUE, 'J' ^ MASQUE, '8' ^ MASQUE};
constexpr int TAILLE_SECRET = int(sizeof SECRET_MASQUE);

// How many times the secret's plain bytes lie in this process's writable
// memory (heap, stacks, anonymous mappings), read through /proc/self/mem.
int occurrencesDuSecretEnMemoire()
{
    QFile cartes(QStringLiteral("/proc/self/maps"));
    if (!cartes.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lignes = cartes.readAll().split('\n');
    const int memoire = ::open("/proc/self/mem", O_RDONLY);
    if (memoire < 0)
        return -1;
    int occurrences = 0;
    std::vector<char> tampon(1 << 20);
    for (const QByteArray& ligne : lignes) {
        const QList<QByteArray> champs = ligne.simplified().split(' ');
        if (champs.size() < 5 || !champs.at(1).startsWith("rw"))
            continue;
        const QList<QByteArray> bornes = champs.at(0).split('-');
        const quint64 debut = bornes.value(0).toULongLong(nullptr, 16);
        const quint64 fin = bornes.value(1).toULongLong(nullptr, 16);
        // The sanitizers' shadow memory: huge and never holding the data.
        if (fin - debut > (quint64(1) << 30))
            continue;
        for (quint64 a = debut; a < fin; a += tampon.size() - TAILLE_SECRET) {
            const std::size_t taille = std::min<quint64>(tampon.size(), fin - a);
            const ssize_t lu = ::pread(memoire, tampon.data(), taille, off_t(a));
            if (lu < TAILLE_SECRET)
                break;
            // The candidates by their first byte (memchr, at the memory's
            // speed): a byte by byte loop took seconds per scan of the
            // sanitizers' heap, tens of seconds on a loaded machine.
            const char* const debutTampon = tampon.data();
            const char* const finCandidats = debutTampon + lu - TAILLE_SECRET + 1;
            for (const char* candidat = debutTampon; candidat < finCandidats; ++candidat) {
                candidat = static_cast<const char*>(
                    std::memchr(candidat, char(SECRET_MASQUE[0] ^ MASQUE), std::size_t(finCandidats - candidat)));
                if (candidat == nullptr)
                    break;
                int j = 1;
                while (j < TAILLE_SECRET && char(candidat[j] ^ MASQUE) == SECRET_MASQUE[j])
                    ++j;
                if (j == TAILLE_SECRET)
                    ++occurrences;
            }
            if (taille < tampon.size())
                break;
        }
    }
    std::fill(tampon.begin(), tampon.end(), 0);
    ::close(memoire);
    return occurrences;
}

// Counts the secret in memory each time a credential-store request is about
// to be deleted (its deferred deletion), once its answer has come.
class GuetteurFinDeDemande : public QObject
{
public:
    QStringList releves;

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        if (evenement->type() == QEvent::DeferredDelete && objet->inherits("QKeychain::Job"))
            releves << QString::number(occurrencesDuSecretEnMemoire());
        return false;
    }
};
} // namespace

class TestCoffreIdentifiants : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Every file under the temporary home and data folder that holds `octets`.
    QStringList fichiersContenant(const QByteArray& octets) const
    {
        return RechercheOctets::fichiersContenant({m_dossier->home(), m_dossier->chemin()}, octets);
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void allerRetour()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QUORVANE_EXIGER_COFFRE();
        const QString login = QStringLiteral("coffre.aller.retour@exemple.fr");
        QCOMPARE(CoffreIdentifiants::enregistrer(login, "s3cret-a"), CoffreIdentifiants::Reussi);
        QByteArray lu;
        QCOMPARE(CoffreIdentifiants::lire(login, lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("s3cret-a"));

        QCOMPARE(CoffreIdentifiants::enregistrer(login, "s3cret-b"), CoffreIdentifiants::Reussi);
        QCOMPARE(CoffreIdentifiants::lire(login, lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("s3cret-b"));
        QCOMPARE(fichiersContenant("s3cret-b"), QStringList());

        QCOMPARE(CoffreIdentifiants::effacer(login), CoffreIdentifiants::Reussi);
        QCOMPARE(CoffreIdentifiants::lire(login, lu), CoffreIdentifiants::Absent);
        QVERIFY(lu.isEmpty());
    }

    void loginsSepares()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QUORVANE_EXIGER_COFFRE();
        QCOMPARE(CoffreIdentifiants::enregistrer(QStringLiteral("un@exemple.fr"), "premier"),
                 CoffreIdentifiants::Reussi);
        QCOMPARE(CoffreIdentifiants::enregistrer(QStringLiteral("deux@exemple.fr"), "second"),
                 CoffreIdentifiants::Reussi);
        QByteArray lu;
        QCOMPARE(CoffreIdentifiants::lire(QStringLiteral("un@exemple.fr"), lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("premier"));
        QCOMPARE(CoffreIdentifiants::lire(QStringLiteral("trois@exemple.fr"), lu), CoffreIdentifiants::Absent);
        CoffreIdentifiants::effacer(QStringLiteral("un@exemple.fr"));
        CoffreIdentifiants::effacer(QStringLiteral("deux@exemple.fr"));
    }

    // The store answers after the wait gave up (its own prompt left open,
    // then cancelled): the given-up request lives on until that late answer,
    // which changes nothing. The next request, which the library queues behind
    // it, gets its own answer. A given-up request used to be destroyed while
    // the store still held it, and its late answer crashed the program.
    void reponseTardive_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("enregistrer") << QStringLiteral("enregistrer");
        QTest::newRow("lire") << QStringLiteral("lire");
        QTest::newRow("effacer") << QStringLiteral("effacer");
    }

    void reponseTardive()
    {
        QFETCH(QString, operation);
        const QString login = QStringLiteral("coffre.lent@exemple.fr");
        if (ProcessusEnfant::estEnfant()) {
            QString erreur;
            QByteArray lu;
            CoffreIdentifiants::setDelaiMs(DELAI_COURT_MS);
            CoffreIdentifiants::Resultat premier = CoffreIdentifiants::Reussi;
            if (operation == QStringLiteral("enregistrer"))
                premier = CoffreIdentifiants::enregistrer(login, "tardif", &erreur);
            else if (operation == QStringLiteral("lire"))
                premier = CoffreIdentifiants::lire(login, lu, &erreur);
            else
                premier = CoffreIdentifiants::effacer(login, &erreur);
            std::printf("premier=%d (%s)\n", int(premier), qPrintable(erreur));
            std::fflush(stdout);
            // Long enough for the first late answer and then its own.
            CoffreIdentifiants::setDelaiMs(CoffreIdentifiants::DELAI_MS);
            const CoffreIdentifiants::Resultat second = CoffreIdentifiants::lire(login, lu, &erreur);
            std::printf("second=%d (%s)\n", int(second), qPrintable(erreur));
            return;
        }
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("aucun bus de session prive (scripts/trousseau-test.sh)");
        CoffreLent coffre;
        if (!coffre.estPret())
            QSKIP(qPrintable(QStringLiteral("coffre lent non demarre: ") + QString::fromLocal8Bit(coffre.erreurs())));
        // libsecret talks to the Secret Service under this name instead of the usual one.
        qputenv("SECRET_SERVICE_BUS_NAME", coffre.nom().toUtf8());
        // Freed memory is filled (by the allocator, or by the sanitizer's), so
        // that a late answer reaching a deleted request crashes every time;
        // the sanitizer then reports where.
        qputenv("MALLOC_PERTURB_", "190");
        const ResultatEnfant r =
            ProcessusEnfant::lancer(QStringLiteral("reponseTardive:") + QLatin1String(QTest::currentDataTag()),
                                    ProcessusEnfant::DELAI_MS,
                                    QStringLiteral("detect_leaks=0:max_free_fill_size=65536:free_fill_byte=190"));
        qunsetenv("MALLOC_PERTURB_");
        qunsetenv("SECRET_SERVICE_BUS_NAME");
        const bool normale = r.termine && r.statut == QProcess::NormalExit && r.code == 0;
        if (!normale)
            std::fprintf(stderr, "enfant: termine=%d statut=%d code=%d\n%s\n%s\n", int(r.termine), int(r.statut), r.code,
                         r.sortie.constData(), r.erreurs.constData());
        QVERIFY(normale);
        QVERIFY2(r.sortie.contains("premier=2 (le coffre de mots de passe ne repond pas)\n"), r.sortie.constData());
        // The store numbers the calls it held: the first went to the given-up
        // request, the second comes after its answer.
        QVERIFY2(r.sortie.contains("second=2 (") && r.sortie.contains("demande 2 refusee"), r.sortie.constData());
    }

    // A password write the store answers late is given up; the request keeps
    // the password, and once the late answer has come no copy of it is left
    // in the program's memory (a mended fault: the request's copy was freed
    // unwiped). Freed memory is not filled here, so that what stays shows.
    void secretAbandonneEfface()
    {
        if (ProcessusEnfant::estEnfant()) {
            qunsetenv("MALLOC_PERTURB_");
            const QString login = QStringLiteral("coffre.lent.efface@exemple.fr");
            std::vector<char> secret(TAILLE_SECRET + 1, 0);
            for (int i = 0; i < TAILLE_SECRET; ++i)
                secret[std::size_t(i)] = char(SECRET_MASQUE[i] ^ MASQUE);
            CoffreIdentifiants::setDelaiMs(DELAI_COURT_MS);
            // The scan sees this program's own plain copy: it can find one.
            std::printf("controle=%d\n", occurrencesDuSecretEnMemoire());
            // The memory is looked at when the answered request is about to
            // go, before its blocks are freed and maybe reused.
            GuetteurFinDeDemande guetteur;
            QCoreApplication::instance()->installEventFilter(&guetteur);
            const CoffreIdentifiants::Resultat premier = CoffreIdentifiants::enregistrer(login, secret.data());
            volatile char* effacable = secret.data();
            for (std::size_t i = 0; i < secret.size(); ++i)
                effacable[i] = 0;
            std::printf("premier=%d\n", int(premier));
            std::printf("en attente=%d\n", occurrencesDuSecretEnMemoire());
            // The library queues this one behind the given-up write: it ends
            // after the late answer to the write has come.
            CoffreIdentifiants::setDelaiMs(CoffreIdentifiants::DELAI_MS);
            QByteArray lu;
            std::printf("second=%d\n", int(CoffreIdentifiants::lire(login, lu)));
            QCoreApplication::instance()->removeEventFilter(&guetteur);
            std::printf("a la fin de la demande=%s\n", qPrintable(guetteur.releves.join(QLatin1Char(','))));
            std::printf("en memoire=%d\n", occurrencesDuSecretEnMemoire());
            std::fflush(stdout);
            return;
        }
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("aucun bus de session prive (scripts/trousseau-test.sh)");
        CoffreLent coffre;
        if (!coffre.estPret())
            QSKIP(qPrintable(QStringLiteral("coffre lent non demarre: ") + QString::fromLocal8Bit(coffre.erreurs())));
        qputenv("SECRET_SERVICE_BUS_NAME", coffre.nom().toUtf8());
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("secretAbandonneEfface"));
        qunsetenv("SECRET_SERVICE_BUS_NAME");
        QVERIFY2(r.termine && r.code == 0, r.erreurs.constData());
        QVERIFY2(r.sortie.contains("premier=2\n") && r.sortie.contains("second=2\n"), r.sortie.constData());
        QVERIFY2(r.sortie.contains("controle=") && !r.sortie.contains("controle=0\n"), r.sortie.constData());
        QVERIFY2(r.sortie.contains("en attente=") && !r.sortie.contains("en attente=0\n"), r.sortie.constData());
        QVERIFY2(r.sortie.contains("a la fin de la demande=0\n") && r.sortie.contains("en memoire=0\n"),
                 r.sortie.constData());
    }

    // Without a reachable store nothing is kept anywhere, in clear or not. The
    // child has a data folder of its own: it checks its files itself.
    void coffreInjoignable()
    {
        if (ProcessusEnfant::estEnfant()) {
            const CoffreIdentifiants::Resultat r
                = CoffreIdentifiants::enregistrer(QStringLiteral("sans.coffre@exemple.fr"), "jamais-en-clair");
            QByteArray lu;
            const CoffreIdentifiants::Resultat l = CoffreIdentifiants::lire(QStringLiteral("sans.coffre@exemple.fr"), lu);
            printf("enregistrer=%d lire=%d fichiers=%d\n", int(r), int(l),
                   int(fichiersContenant("jamais-en-clair").size()));
            return;
        }
        const QByteArray avant = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dossier->chemin().toUtf8() + "/aucun-bus");
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("coffreInjoignable"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", avant);
        QVERIFY(r.termine);
        QVERIFY2(r.sortie.contains("enregistrer=2 lire=2 fichiers=0"), r.sortie.constData());
    }
};

QTEST_GUILESS_MAIN(TestCoffreIdentifiants)
#include "tst_CoffreIdentifiants.moc"
