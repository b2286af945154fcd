/*
 * Compares a client session signing and depositing letters to a sandbox operator with an
 * in-process reference: CMS signing of the same envelopes plus raw TLS sending of the same frames.
 * executer starts the operator process and waits for it to log its address. It builds payloads
 * with chargesDepot and times them through ClientTlsBrut in transfertTlsBrut. Then it opens a
 * logged-in session, sends the same letters, and reports the synced record accesses VfsObservee
 * saw, plus the record timed alone by coutRegistre. For one big letter it reruns this executable
 * with --enfant-gros. deposerGrosseLettre prints time and peak memory on a line starting with
 * MARQUE_MESURE, which the parent parses.
 */
#include "BancDepot.h"

#include "../ChargeMachine.h"
#include "../MemoireProcessus.h"

#include "DossierDonneesTest.h"
#include "PkiTest.h"
#include "TrameOperateur.h"
#include "VfsObservee.h"

#include "exchange/ModelListeOperation.h"
#include "outils/Trace.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/IdentiteLettre.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace
{
// The same login goes into the session and into every reference payload, so both send identical
// fields.
const QString LOGIN = QStringLiteral("abonne@exemple.fr");
// The password field as the login dialog fills it: SHA-512 of "secret", the
// sandbox accounts' password, in lower-case hexadecimal.
const QByteArray MOT_DE_PASSE =
    QCryptographicHash::hash(QByteArrayLiteral("secret"), QCryptographicHash::Sha512).toHex();
const QString COURRIEL_DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
// Frame type the reference sends for each envelope.
constexpr qint32 CS_ENVELOPPE = 105;
// The only reply type the reference accepts. Any other counts as failure.
constexpr qint32 SC_ENVELOPPE_OK = 203;

// Deterministic filler cycling through 23 letters from 'A': byte 25 is 'A' + 2, 'C'. Session and
// reference thus sign equal content.
QByteArray contenu(qint64 octets)
{
    QByteArray donnees(octets, '\0');
    for (qint64 i = 0; i < octets; ++i)
        donnees[i] = char('A' + i % 23);
    return donnees;
}

// A raw TLS client: the same frames as the session sends, written whole.
class ClientTlsBrut
{
public:
    // Releases only what connecter managed to create: the TLS session first, then the socket, then
    // the context.
    ~ClientTlsBrut()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_socket >= 0)
            ::close(m_socket);
        SSL_CTX_free(m_contexte);
    }

    bool connecter(const QString& adresse)
    {
        m_contexte = SSL_CTX_new(TLS_client_method());
        if (!m_contexte || SSL_CTX_load_verify_locations(m_contexte, qPrintable(PkiTest::chemin("ac/racine.crt")), nullptr) != 1)
            return false;
        // The handshake fails unless the operator's chain leads to the test root loaded just
        // above.
        SSL_CTX_set_verify(m_contexte, SSL_VERIFY_PEER, nullptr);
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in cible{};
        cible.sin_family = AF_INET;
        cible.sin_port = htons(quint16(adresse.section(QLatin1Char(':'), 1).toUInt()));
        inet_pton(AF_INET, qPrintable(adresse.section(QLatin1Char(':'), 0, 0)), &cible.sin_addr);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&cible), sizeof cible) != 0)
            return false;
        m_ssl = SSL_new(m_contexte);
        SSL_set_fd(m_ssl, m_socket);
        return SSL_connect(m_ssl) == 1;
    }

    // `bloc` bytes per SSL_write: a TLS record carries at most 16 KB, so
    // larger writes go out in full records.
    bool ecrire(const QByteArray& octets, int bloc)
    {
        // Loops until the whole frame is written, at most bloc bytes per call. A 100,000-byte
        // frame with bloc 1024 takes 98 calls: 97 full and one of 672 bytes. A non-positive return
        // aborts.
        qint64 ecrits = 0;
        while (ecrits < octets.size()) {
            const int n = SSL_write(m_ssl, octets.constData() + ecrits, int(std::min<qint64>(octets.size() - ecrits, bloc)));
            if (n <= 0)
                return false;
            ecrits += n;
        }
        return true;
    }

    bool lire(TrameOperateur& trame)
    {
        // A single SSL_read may return fewer bytes than asked, so it loops until n arrive. A close
        // or error returns false.
        const auto lireExactement = [this](char* tampon, int n) {
            int lus = 0;
            while (lus < n) {
                const int r = SSL_read(m_ssl, tampon + lus, n - lus);
                if (r <= 0)
                    return false;
                lus += r;
            }
            return true;
        };
        return TrameOperateur::lire(lireExactement, trame, 1 << 20).ok;
    }

private:
    SSL_CTX* m_contexte = nullptr;
    SSL* m_ssl = nullptr;
    int m_socket = -1;
};

// The sandbox operator as a process of its own; its log goes to a file.
class OperateurBacASable
{
public:
    explicit OperateurBacASable(const QString& journal)
    {
        // Standard output goes to the file the constructor then polls. Standard error is
        // discarded.
        m_processus.setStandardOutputFile(journal);
        m_processus.setStandardErrorFile(QProcess::nullDevice());
        m_processus.start(QStringLiteral(QUORVANE_SERVEUR_TEST),
                          {QStringLiteral("--certificat"), PkiTest::chemin("serveur/chaine.pem"), QStringLiteral("--cle"),
                           PkiTest::chemin("serveur/serveur.key"), QStringLiteral("--delai-lecture"), QStringLiteral("300"),
                           QStringLiteral("--certificat-expediteur"), PkiTest::chemin("utilisateurs/clair.pem")});
        // Polls the log up to 100 times, 50 ms apart, for the line announcing the listening
        // address, and keeps the text after "sur ". If the line never appears, adresse() stays
        // empty; executer checks for that.
        for (int essai = 0; essai < 100 && m_adresse.isEmpty(); ++essai) {
            QThread::msleep(50);
            QFile fichier(journal);
            if (fichier.open(QIODevice::ReadOnly))
                for (const QByteArray& ligne : fichier.readAll().split('\n'))
                    if (ligne.contains("a l'ecoute sur "))
                        m_adresse = QString::fromUtf8(ligne.mid(ligne.indexOf("sur ") + 4)).trimmed();
        }
    }
    // Asks the operator to stop, then waits up to 5 s.
    ~OperateurBacASable()
    {
        m_processus.terminate();
        m_processus.waitForFinished(5000);
    }
    QString adresse() const { return m_adresse; }

private:
    QProcess m_processus;
    QString m_adresse;
};

// The client side as a program has it: a data folder with the installation's
// security material, the operator as the only front-end, a subscriber session.
std::unique_ptr<Session> ouvrirSession(const DossierDonneesTest& dossier, const QString& adresse)
{
    // The order matters: security material is installed, then the factory is pointed at it and
    // initialised with the client identity, then the front-end list is written and named, and only
    // then is the session built.
    PkiTest::installer(dossier.chemin());
    OpenSSLFactory::setRepertoireCertificats(dossier.chemin());
    const QByteArray identite = PkiTest::lire(QStringLiteral("client/identite.pem"));
    OpenSSLFactory::init(identite.constData(), "");
    dossier.ecrireFichier(QStringLiteral("config/serveurs.ini"),
                          "[Serveurs_Frontaux]\nAdresse_IP\\1=" + adresse.toUtf8() + '\n');
    ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                        CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, QStringLiteral("300"), CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"),
                                        CONFIGURATION_SYSTEME);
    auto session = std::make_unique<Session>();
    session->setAbonne(true);
    session->setUtilisateur(LOGIN, MOT_DE_PASSE.constData(), false);
    session->setEmplacementSauvegarde(dossier.fichier(QStringLiteral("sauvegarde")));
    // With preparations not saved and the list emptied, only the letters added afterwards are
    // sent.
    session->setSauverPreparations(false);
    session->getPreparations()->vider();
    session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    // In Trel a sending starts from a logged-in session: the login, an
    // exchange of its own, is made before the clock starts, as the reference
    // has none.
    try {
        session->demanderAuthentification();
    } catch (ExceptionsQuorvane* e) {
        std::fprintf(stderr, "bench-depot-lettres: connexion %d %s\n", e->getCode(),
                     qPrintable(e->getParametres()->join(" / ")));
        delete e;
        return nullptr;
    }
    return session;
}

Destinataire destinataireBanc()
{
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    destinataire.setPrenom(QStringLiteral("Eloise"));
    destinataire.setEmail(COURRIEL_DESTINATAIRE);
    return destinataire;
}

// Signs and sends every preparation of the session; seconds, or -1 when one failed.
double signerEtEnvoyer(Session& session)
{
    // The clock runs from launch until wait() returns. A letter not REUSSI then turns the whole
    // result into -1, even though the time was taken.
    QElapsedTimer chrono;
    chrono.start();
    try {
        session.lancerSignatureEtEnvoi(PkiTest::chemin(QStringLiteral("utilisateurs/clair.pem")), "");
    } catch (ExceptionsQuorvane* e) {
        std::fprintf(stderr, "bench-depot-lettres: %d %s\n", e->getCode(), qPrintable(e->getParametres()->join(" / ")));
        delete e;
        return -1;
    }
    session.wait();
    const double secondes = double(chrono.nsecsElapsed()) / 1e9;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
        const Operation* operation = session.getPreparations()->getOperation(i);
        if (operation->getProgression() != Operation::REUSSI) {
            if (const ExceptionsQuorvane* e = operation->getErreur())
                std::fprintf(stderr, "bench-depot-lettres: lettre %d: %d %s\n", i, e->getCode(),
                             qPrintable(e->getParametres()->join(" / ")));
            return -1;
        }
    }
    return secondes;
}

// What the record of the deposits costs a letter, timed alone on the disk
// the programs use (the data folder, not a memory file system): the synced
// commit that must come before the frame's last byte, and the outcome's,
// which is not synced. Milliseconds per letter: {synced, outcome}.
std::pair<double, double> coutRegistre(const QString& dossier, int lettres)
{
    // One lookup before the clock, so the first timed call is not also the record's first use.
    RegistreDepots registre(dossier);
    registre.etatDe(IdentiteLettre::nouvelle());
    QList<IdentiteLettre> identites;
    // Identities are made before timing, so only the record's calls are measured.
    for (int i = 0; i < lettres; ++i)
        identites << IdentiteLettre::nouvelle();
    QElapsedTimer chrono;
    qint64 nsRemise = 0;
    qint64 nsIssue = 0;
    for (int i = 0; i < lettres; ++i) {
        RegistreDepots::Constat avant;
        chrono.start();
        registre.noterRemise(identites.at(i), false, avant);
        nsRemise += chrono.nsecsElapsed();
        chrono.start();
        // A distinct value per letter (1000, 1001, …).
        registre.noter(identites.at(i), RegistreDepots::DEPOSE, 1000 + i);
        nsIssue += chrono.nsecsElapsed();
    }
    // Nanoseconds to milliseconds per letter: 2,000,000,000 ns over 1000 letters gives 2 ms.
    return {double(nsRemise) / 1e6 / lettres, double(nsIssue) / 1e6 / lettres};
}

// The child's measures go on a line of their own: the trace log also prints
// on the standard output.
const QByteArray MARQUE_MESURE = "mesure-grosse-lettre ";
} // namespace

// Builds each payload as the frame body the session sends: an envelope with its origin proof, then
// login and password hash, serialised with QDataStream. Only hashing and signing are timed;
// building and serialising the envelope are not. The certificate and key are read once and freed
// after the loop.
QList<QByteArray> BancDepot::chargesDepot(int nombre, qint64 octets, double& secondesSignature)
{
    X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
    EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
    Profil expediteur;
    expediteur.setNom(QStringLiteral("Dupont"));
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    destinataire.setEmail(COURRIEL_DESTINATAIRE);
    const QByteArray donnees = contenu(octets);

    QList<QByteArray> charges;
    qint64 nsSignature = 0;
    QElapsedTimer chrono;
    for (int i = 0; i < nombre; ++i) {
        // Every letter has the same content; only its name differs.
        const Fichier courrier(QStringLiteral("lettre-%1.pdf").arg(i), donnees);
        Enveloppe enveloppe(Enveloppe::SIMPLE, Enveloppe::LETTRE, &expediteur, destinataire, courrier, {},
                            MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        std::unique_ptr<QBuffer> aSigner(enveloppe.getDonneesASigner(Preuve::ORIGINE));
        chrono.start();
        const QByteArray condensat = OpenSSLFactory::creerHashcode(aSigner.get());
        bool bioCree = false;
        PKCS7* origine = OpenSSLFactory_base::signerCondensat(condensat, certificat, cle, bioCree);
        nsSignature += chrono.nsecsElapsed();
        enveloppe.ajouterPreuve(Preuve::ORIGINE, origine);

        QByteArray charge;
        QDataStream flux(&charge, QIODevice::WriteOnly);
        flux << enveloppe << LOGIN << MOT_DE_PASSE.constData();
        charges << charge;
    }
    X509_free(certificat);
    EVP_PKEY_free(cle);
    secondesSignature = double(nsSignature) / 1e9;
    return charges;
}

// The clock covers connecting and the TLS handshake too. Each frame waits for its reply before the
// next is written. Any failure returns -1.
double BancDepot::transfertTlsBrut(const QString& adresse, const QList<QByteArray>& charges, int bloc)
{
    // The frames are made before the clock starts: the reference sends from
    // its buffers, as a lean client would, and copies nothing on the way.
    QList<QByteArray> trames;
    trames.reserve(charges.size());
    for (const QByteArray& charge : charges)
        trames << TrameOperateur(CS_ENVELOPPE, charge).octets();
    ClientTlsBrut client;
    QElapsedTimer chrono;
    chrono.start();
    if (!client.connecter(adresse))
        return -1;
    for (const QByteArray& trame : trames) {
        TrameOperateur reponse;
        if (!client.ecrire(trame, bloc) || !client.lire(reponse) || reponse.type != SC_ENVELOPPE_OK)
            return -1;
    }
    return double(chrono.nsecsElapsed()) / 1e9;
}

int BancDepot::executer(int lettres, int tailleKo, int grosMo, bool traces)
{
    // The operator is a server of its own, whose disk is not the user's:
    // its log goes to a memory file system where there is one, so that the
    // record's syncs to the user's disk do not wait on its writes, nor its
    // writes on them.
    const QString memoire = QStringLiteral("/dev/shm");
    // A memory file system is used when /dev/shm is a writable directory; otherwise the system
    // temporary folder.
    QTemporaryDir dossier(QFileInfo(memoire).isDir() && QFileInfo(memoire).isWritable()
                              ? memoire + QStringLiteral("/bench-operateur-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/bench-operateur-XXXXXX"));
    OperateurBacASable operateur(dossier.filePath(QStringLiteral("operateur.log")));
    if (operateur.adresse().isEmpty()) {
        std::fprintf(stderr, "bench-depot-lettres: l'operateur de bac a sable ne demarre pas\n");
        return 1;
    }

    // Before any session opens the record: its syncs to the disk are timed.
    VfsObservee::installer();
    std::printf("%s\n", ChargeMachine::texte().constData());
    double secondesSignature = 0;
    double secondesPetites = -1;
    // Kilobytes to bytes: 10 KB gives 10240-byte letters.
    const QList<QByteArray> charges = chargesDepot(lettres, qint64(tailleKo) * 1024, secondesSignature);
    const double secondesTls = transfertTlsBrut(operateur.adresse(), charges);
    // Example: 0.8 s signing plus 0.4 s TLS for 1000 letters gives 1.2 s, about 833 letters per
    // second.
    const double base = secondesSignature + secondesTls;
    std::printf("%d lettres de %d Ko\n", lettres, tailleKo);
    std::printf("  reference en processus: signature CMS %.3f s + TLS brut %.3f s = %.3f s, %.0f lettres/s\n",
                secondesSignature, secondesTls, base, lettres / base);
    {
        // This scope ends the session and removes its data folder before the big-letter part.
        DossierDonneesTest donnees;
        Trace::setActive(traces);
        auto session = ouvrirSession(donnees, operateur.adresse());
        if (!session)
            return 1;
        const QByteArray contenuLettre = contenu(qint64(tailleKo) * 1024);
        // The same names and content as the reference payloads.
        for (int i = 0; i < lettres; ++i)
            session->ajouterPreparationDocument(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataireBanc(),
                                                Fichier(QStringLiteral("lettre-%1.pdf").arg(i), contenuLettre), {},
                                                MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                                Enveloppe::SIMPLE);
        // Clears what login and preparation produced, so the counts below cover the sending alone.
        VfsObservee::oublier();
        secondesPetites = signerEtEnvoyer(*session);
        std::printf("  session (signature et depot): %.3f s, %.0f lettres/s, %.2f x la reference\n", secondesPetites,
                    lettres / secondesPetites, secondesPetites / base);
        int synchronisations = 0;
        qint64 nsSynchronisations = 0;
        // Counts the observed accesses whose ecriture flag is false and sums their time. The
        // difference below is the session's time without them.
        for (const VfsObservee::Synchronisation& acces : VfsObservee::synchronisations())
            if (!acces.ecriture) {
                ++synchronisations;
                nsSynchronisations += acces.nanosecondes;
            }
        const double secondesRegistre = double(nsSynchronisations) / 1e9;
        std::printf("  registre des depots pendant l'envoi, sur le disque : %d ecritures synchronisees, %.3f s, "
                    "%.3f ms par lettre ; la session sans elles : %.3f s, %.2f x la reference\n",
                    synchronisations, secondesRegistre, secondesRegistre * 1000 / lettres,
                    secondesPetites - secondesRegistre, (secondesPetites - secondesRegistre) / base);
        // A subfolder of the same data folder, so the record sits on the same disk as the
        // session's.
        const auto [msRemise, msIssue] = coutRegistre(donnees.fichier(QStringLiteral("registre-seul")), lettres);
        std::printf("  registre des depots, seul, sur le disque : remise notee et synchronisee %.3f ms par lettre, "
                    "issue %.3f ms\n",
                    msRemise, msIssue);
    }
    std::fflush(stdout);

    double secondesSignatureGros = 0;
    // 100 MB gives one letter of 104,857,600 bytes.
    const QList<QByteArray> gros = chargesDepot(1, qint64(grosMo) * 1024 * 1024, secondesSignatureGros);
    const double secondesGrosTls = transfertTlsBrut(operateur.adresse(), gros);
    // The same frame in one record per 1,024-byte block, as the session's
    // channel writes it: what those 100,000 records cost the two ends.
    const double secondesGrosBlocs = transfertTlsBrut(operateur.adresse(), gros, 1024);
    std::printf("1 lettre de %d Mo\n", grosMo);
    std::printf("  reference en processus: TLS brut %.3f s, %.1f Mo/s (en blocs de 1024 octets : %.3f s, %.2f x)\n",
                secondesGrosTls, grosMo / secondesGrosTls, secondesGrosBlocs, secondesGrosBlocs / secondesGrosTls);
    std::fflush(stdout);

    // The big letter in a process of its own, so that its peak memory is the
    // deposit's alone.
    QProcess enfant;
    // The child gets the operator's address and the size. Its own DossierDonneesTest and session
    // start from nothing.
    enfant.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--enfant-gros"), operateur.adresse(), QStringLiteral("--gros-mo"), QString::number(grosMo)});
    enfant.waitForFinished(-1);
    QStringList mesures;
    // Trace lines also reach standard output, so only lines starting with the marker are read; the
    // last one wins.
    for (const QByteArray& ligne : enfant.readAllStandardOutput().split('\n'))
        if (ligne.startsWith(MARQUE_MESURE))
            mesures = QString::fromUtf8(ligne.mid(MARQUE_MESURE.size())).trimmed().split(QLatin1Char(' '));
    // Exactly three fields and positive seconds are required. A child that failed prints -1 and
    // stops the run here.
    if (mesures.size() != 3 || mesures.at(0).toDouble() <= 0) {
        std::printf("  session: echec (code %d: %s)\n", enfant.exitCode(), enfant.readAllStandardError().constData());
        return 1;
    }
    const double secondes = mesures.at(0).toDouble();
    // VmHWM is in kB. 307,200 kB is 300 MB, which is 3.00 times a 100 MB letter.
    const double picMo = mesures.at(1).toDouble() / 1024;
    const double departMo = mesures.at(2).toDouble() / 1024;
    std::printf("  session (signature et depot): %.3f s, %.1f Mo/s, %.2f x le TLS brut; memoire de pointe du "
                "processus %.0f Mo (%.2f x la lettre; %.0f Mo avant l'envoi, %.2f x la lettre au-dela)\n",
                secondes, grosMo / secondes, secondes / secondesGrosTls, picMo, picMo / grosMo, departMo,
                (picMo - departMo) / grosMo);
    std::printf("Rapports (session / reference ; objectifs 1.2, 1.2 et 1.5) : %d x %d Ko %.2f ; %d Mo temps %.2f, "
                "memoire de pointe %.2f x la lettre\n%s\n",
                lettres, tailleKo, secondesPetites / base, grosMo, secondes / secondesGrosTls, picMo / grosMo,
                ChargeMachine::texte().constData());
    return 0;
}

int BancDepot::deposerGrosseLettre(const QString& adresse, int mo)
{
    DossierDonneesTest donnees;
    const QString chemin = donnees.fichier(QStringLiteral("grosse-lettre.pdf"));
    {
        // Written on disk in 1 MiB blocks, so the letter is added by path rather than held in
        // memory as the small letters are.
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray bloc = contenu(1024 * 1024);
        for (int i = 0; i < mo; ++i)
            fichier.write(bloc);
    }
    auto session = ouvrirSession(donnees, adresse);
    if (!session)
        return 1;
    session->ajouterPreparationFichiers(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataireBanc(), chemin, {},
                                        MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
    // Read after the file is written and the session opened. The printed pair separates the peak
    // before sending from the peak reached during it.
    const long depart = memoireProcessusKo("VmHWM");
    const double secondes = signerEtEnvoyer(*session);
    std::printf("%s%.3f %ld %ld\n", MARQUE_MESURE.constData(), secondes, memoireProcessusKo("VmHWM"), depart);
    std::fflush(stdout);
    // Succeeds only when the sending returned a positive time.
    return secondes > 0 ? 0 : 1;
}
