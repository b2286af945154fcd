#include "CiblesFuzzEchanges.h"

#include "exchange/Batch.h"
#include "exchange/Connexion.h"
#include "exchange/Echange.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/FluxQuorvane.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

namespace
{
// The input as it is, without a copy, so that the sanitizers see any read past it.
QByteArray brut(const uint8_t* octets, size_t taille)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(octets), qsizetype(taille));
}

// A property every input must keep: its failure is a fault of the reader.
void exiger(bool condition, const char* propriete)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz-echanges: %s\n", propriete);
    std::abort();
}

// Runs `corps`; a coded exception is a refused input, not a fault.
template <typename Corps>
bool sansException(Corps&& corps)
{
    try {
        corps();
        return true;
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return false;
    }
}

// Reads from `device` with `lecteur`, as the programs read a payload or a
// file: through a QDataStream on an open device.
template <typename Lecteur>
bool lireDepuis(QIODevice& device, Lecteur&& lecteur)
{
    return sansException([&] {
        QDataStream flux(&device);
        lecteur(flux);
    });
}

// The input as an open read-only device, as a received payload is; it must
// outlive what is read from it (contents are read lazily).
class Entree
{
public:
    Entree(const uint8_t* octets, size_t taille)
    {
        m_tampon.setData(brut(octets, taille));
        m_tampon.open(QIODevice::ReadOnly);
    }

    template <typename Lecteur>
    bool lire(Lecteur&& lecteur)
    {
        return lireDepuis(m_tampon, std::forward<Lecteur>(lecteur));
    }

private:
    QBuffer m_tampon;
};

template <typename Ecrivain>
QByteArray ecrire(Ecrivain&& ecrivain)
{
    QBuffer tampon;
    tampon.open(QIODevice::WriteOnly);
    {
        QDataStream flux(&tampon);
        ecrivain(flux);
    }
    tampon.close();
    return tampon.data();
}

// A folder of this process's own under the temporary folder, removed at the end
// of the input.
class DossierEntree
{
public:
    explicit DossierEntree(const char* nom)
        : m_chemin(QDir::tempPath()
                   + QStringLiteral("/fuzz-echanges-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(nom)))
    {
        QDir(m_chemin).removeRecursively();
        QDir().mkpath(m_chemin);
    }
    ~DossierEntree() { QDir(m_chemin).removeRecursively(); }

    DossierEntree(const DossierEntree&) = delete;
    DossierEntree& operator=(const DossierEntree&) = delete;

    const QString& chemin() const { return m_chemin; }

private:
    QString m_chemin;
};

// What the programs do with an envelope they have read: show it, name its file,
// take its proofs apart, write it to a store and read that back, extract its
// files.
void exercerEnveloppe(Enveloppe& recue)
{
    sansException([&] { (void)recue.toString(); });
    sansException([&] { (void)recue.getNomFichier(); });
    for (int type = Preuve::ORIGINE; type <= Preuve::CACHET_NON_RELEVE; ++type) {
        sansException([&] { delete recue.getDonneesASigner(type); });
    }
    for (const Preuve* preuve : *recue.getPreuves())
        sansException([&] { (void)preuve->getEmpreinte(); });

    // The reception store: written from the slices of the device read, read
    // back from the file's bytes. The stream form read back is a fixed point.
    QByteArray premiere;
    if (!sansException([&] { premiere = ecrire([&](QDataStream& flux) { flux << recue; }); }))
        return;
    QBuffer stockee;
    stockee.setData(premiere);
    stockee.open(QIODevice::ReadOnly);
    Enveloppe relue;
    exiger(lireDepuis(stockee, [&](QDataStream& flux) { flux >> relue; }), "an envelope written is read back");
    exiger(sansException([&] { relue.chargerEnMemoire(); }), "an envelope read back loads its contents");
    QByteArray seconde;
    exiger(sansException([&] { seconde = ecrire([&](QDataStream& flux) { flux << relue; }); }),
           "an envelope read back is written");
    exiger(premiere == seconde, "an envelope read back writes the same bytes");

    Document* document = relue.getDocument();
    if (document->estDetache())
        return;
    const DossierEntree dossier("extraction");
    QStringList noms;
    if (!sansException([&] { noms = document->extraireCourrierEtPiecesJointes(QDir(dossier.chemin())); }))
        return;
    const QStringList presents = QDir(dossier.chemin()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& nom : noms) {
        exiger(!nom.contains(QLatin1Char('/')) && !nom.contains(QLatin1Char('\\')), "extracted names are plain names");
        // Looked up the way the programs open it: a name that is no valid
        // UTF-16 reaches the disk in the same encoding both times.
        exiger(QFileInfo::exists(dossier.chemin() + u'/' + nom), "extracted files land in the folder given");
    }
    exiger(presents.size() == noms.size(), "extraction writes only the files it names");
}

// The receiving side of a connection fed from the input: every read of the
// channel gets what it asks for while the input lasts, then the channel is shut.
class ConnexionOctets : public Connexion
{
public:
    explicit ConnexionOctets(const QByteArray& octets) : m_octets(octets) {}

    int recevoirDonnees(void* tampon, int taille) override
    {
        const int n = int(qMin<qsizetype>(taille, m_octets.size() - m_lus));
        if (n > 0)
            std::memcpy(tampon, m_octets.constData() + m_lus, size_t(n));
        m_lus += n;
        return n;
    }
    int envoyerDonnees(const void*, int taille) override { return taille; }
    bool resteDesOctets() const { return m_lus < m_octets.size(); }

private:
    QByteArray m_octets;
    qsizetype m_lus = 0;
};
} // namespace

int fuzzerEnveloppe(const uint8_t* octets, size_t taille)
{
    Entree source(octets, taille);
    Enveloppe recue;
    if (source.lire([&](QDataStream& flux) { flux >> recue; }))
        exercerEnveloppe(recue);
    return 0;
}

int fuzzerBatch(const uint8_t* octets, size_t taille)
{
    const DossierEntree dossier("batch");
    {
        QFile fichier(dossier.chemin() + u'/' + Batch::FICHIER);
        if (!fichier.open(QIODevice::WriteOnly) || fichier.write(brut(octets, taille)) != qint64(taille))
            return 0;
    }
    Session session;
    session.setEmplacementSauvegarde(dossier.chemin());
    Batch batch(&session);
    if (!sansException([&] { batch.charger(); }))
        return 0;

    // What the mass-sending window shows of a loaded batch.
    (void)batch.getProgression();
    (void)batch.getCompteur();
    (void)batch.getContactCourant();
    (void)batch.getContactPrecedent();
    (void)batch.getCreditsNecessaires();
    sansException([&] { (void)batch.getEnveloppe()->toString(); });

    // Saved and loaded again, a batch keeps its bytes.
    QByteArray premiere;
    if (!sansException([&] { premiere = ecrire([&](QDataStream& flux) { flux << batch; }); }))
        return 0;
    exiger(sansException([&] { batch.sauver(); }), "a loaded batch is saved");
    Batch relu(&session);
    exiger(sansException([&] { relu.charger(); }), "a saved batch is loaded");
    const QByteArray seconde = ecrire([&](QDataStream& flux) { flux << relu; });
    exiger(premiere == seconde, "a batch loaded again writes the same bytes");
    return 0;
}

int fuzzerTrame(const uint8_t* octets, size_t taille)
{
    ConnexionOctets connexion(brut(octets, taille));
    // Replies follow one another on one channel until the server shuts it.
    while (connexion.resteDesOctets()) {
        const bool lue = sansException([&] {
            std::unique_ptr<Echange> echange(connexion.recevoir());
            (void)echange->toString();
            (void)connexion.getProgression();
        });
        if (!lue)
            break;
    }
    return 0;
}

int fuzzerReponseLogin(const uint8_t* octets, size_t taille)
{
    Entree charge(octets, taille);
    Session session;
    if (charge.lire([&](QDataStream& flux) { flux >> session; })) {
        (void)session.getProfil()->toString();
        (void)session.getProfilCertificat()->toString();
    }
    return 0;
}

int fuzzerReponseLocalisations(const uint8_t* octets, size_t taille)
{
    Entree charge(octets, taille);
    charge.lire([](QDataStream& flux) { (void)Session::lireLocalisations(flux); });
    return 0;
}

int fuzzerReponseInscription(const uint8_t* octets, size_t taille)
{
    Entree charge(octets, taille);
    Destinataire inscrit;
    if (charge.lire([&](QDataStream& flux) {
            FluxQuorvane::fixerVersion(flux);
            flux >> inscrit;
        }))
        (void)inscrit.toString();
    return 0;
}

int fuzzerReponseReleveInvite(const uint8_t* octets, size_t taille)
{
    Entree charge(octets, taille);
    Profil identite;
    QString texte;
    if (charge.lire([&](QDataStream& flux) {
            FluxQuorvane::fixerVersion(flux);
            flux >> identite >> texte;
        }))
        (void)identite.toString();
    return 0;
}

void preparerProcessusFuzz()
{
    // Lives as long as the process; libFuzzer ends it with exit().
    static QTemporaryDir racine;
    if (!racine.isValid()) {
        std::fprintf(stderr, "fuzz-echanges: no temporary folder\n");
        std::abort();
    }
    const QByteArray chemin = QFile::encodeName(racine.path());
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, chemin);
    QStandardPaths::setTestModeEnabled(true);

    const int signaux[] = {SIGFPE, SIGILL, SIGSEGV, SIGABRT, SIGINT, SIGTERM, SIGHUP};
    struct sigaction avant[std::size(signaux)];
    for (size_t i = 0; i < std::size(signaux); ++i)
        sigaction(signaux[i], nullptr, &avant[i]);
    delete new ExceptionsQuorvane(0, nullptr);
    for (size_t i = 0; i < std::size(signaux); ++i)
        sigaction(signaux[i], &avant[i], nullptr);
}
