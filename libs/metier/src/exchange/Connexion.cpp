/*
 * Frames Echange messages over the channel Connexion_base provides. envoyer writes the type, size,
 * digest and payload; recevoir reads them back into a new Echange. Both go through envoyerDonnees
 * and recevoirDonnees, which turn the base layer's ExceptionsQuorvaneSecure into
 * ExceptionsQuorvane. tailleTotale and tailleTraitee carry the progress of the frame under way:
 * they are reset to -1 at each start and read by getProgression from another thread. m_aRouvrir
 * and the address saved by connecter let the next envoyer replace a channel left half-written or
 * closed by the peer.
 */
#include "exchange/Connexion.h"

#include "exchange/ConnexionListener.h"
#include "exchange/Echange.h"
#include "exchange/TamponCondense.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/ExceptionsQuorvaneSecure.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <utility>

namespace {

const QString SEPARATEUR = QStringLiteral("\n-------------------------------");

// Both helpers throw a newly allocated exception with code SERVICE_COUPURE. The first throws it as
// ExceptionsOpenSSL with one text, the second as ExceptionsQuorvane with the given texts.
[[noreturn]] void coupure(const QString& texte)
{
    QStringList parametres{texte};
    throw new ExceptionsOpenSSL(CodeErreur::SERVICE_COUPURE, &parametres);
}

[[noreturn]] void coupureQuorvane(const QStringList& parametres)
{
    throw new ExceptionsQuorvane(CodeErreur::SERVICE_COUPURE, &parametres);
}

[[noreturn]] void convertir(ExceptionsQuorvaneSecure* e)
{
    // The code and texts are copied out before the exception is freed, then thrown again as
    // ExceptionsQuorvane under the same code.
    const QStringList parametres = *e->getParametres();
    const int code = e->getCode();
    delete e;
    throw new ExceptionsQuorvane(code, &parametres);
}

QString finDeTraitement(const char* methode, int traitee, int totale)
{
    return QString::fromLatin1(methode) + QStringLiteral(" - En fin de traitement, la taille traitee =  ")
           + QString::number(traitee) + QStringLiteral(" est differente de la taille totale passee en parametre = ")
           + QString::number(totale);
}

}  // namespace

Connexion::Connexion()
    : tailleTotale(-1), tailleTraitee(-1), m_listeners(new QList<ConnexionListener*>)
{
    bool ok = false;
    const uint timeout =
        ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME).toUInt(&ok);
    // A setting that does not parse as an unsigned number, or that exceeds INT_MAX, leaves
    // m_timeout as it was.
    if (ok && timeout <= uint(INT_MAX))
        m_timeout = int(timeout);
}

Connexion::~Connexion()
{
    delete m_listeners;
}

void Connexion::connecter(const QString& adresse, bool appliquerTimeout)
{
    // Kept so that rouvrir can open the same channel again with the same time-out choice.
    m_adresse = adresse;
    m_appliquerTimeout = appliquerTimeout;
    QRecursiveMutex& mutex = getMutexConnexion();
    mutex.lock();
    try {
        Connexion_base::connecter(adresse, appliquerTimeout);
    } catch (ExceptionsQuorvaneSecure* e) {
        // The mutex is locked by hand, so each path unlocks it before leaving, the throwing ones
        // included. A failed certificate check (SSL_GET_VERIFY_RESULT) comes out as
        // CLIENT_CORROMPU; every other code is unchanged.
        mutex.unlock();
        QStringList parametres = *e->getParametres();
        const int code = e->getCode() == CodeErreurSecure::SSL_GET_VERIFY_RESULT ? int(CodeErreur::CLIENT_CORROMPU)
                                                                                  : e->getCode();
        delete e;
        throw new ExceptionsOpenSSL(code, &parametres);
    } catch (...) {
        mutex.unlock();
        throw;
    }
    mutex.unlock();
}

int Connexion::envoyerDonnees(const void* donnees, int taille)
{
    try {
        return Connexion_base::envoyerDonnees(donnees, taille);
    } catch (ExceptionsQuorvaneSecure* e) {
        // convertir always throws, so no value is needed after it.
        convertir(e);
    }
}

int Connexion::recevoirDonnees(void* tampon, int taille)
{
    try {
        return Connexion_base::recevoirDonnees(tampon, taille);
    } catch (ExceptionsQuorvaneSecure* e) {
        convertir(e);
    }
}

void Connexion::ajouterListener(ConnexionListener* listener)
{
    Trace::tracer(QStringLiteral("Connexion - Ajout d'un listener de progression"));
    m_listeners->append(listener);
}

void Connexion::notifierListeners()
{
    // Null entries in the list are skipped.
    for (ConnexionListener* listener : *m_listeners) {
        if (listener)
            listener->progressionModifiee();
    }
}

double Connexion::getProgression() const
{
    // Read while the transfer's thread moves on: the count done first, so a
    // new exchange's total never meets the previous one's count unseen.
    const int traitee = tailleTraitee;
    const int totale = tailleTotale;
    if (totale == -1 || traitee == -1)
        return -1.0;
    // A zero-byte payload never completes (its one block fails); 0/0 would be
    // NaN in the progress lists.
    if (totale == 0)
        return 0.0;
    // For example, 1536 of 2048 bytes gives 75; the clamp keeps any value outside 0..100 out of
    // the views.
    return std::clamp(double(traitee) / double(totale) * 100.0, 0.0, 100.0);
}

void Connexion::rouvrir()
{
    Trace::tracer(QStringLiteral("Connexion::envoyer - connexion fermee par le serveur, nouvelle connexion vers ")
                  + m_adresse);
    // Nothing is sent on the way out: the peer has gone.
    Connexion_base::deconnecter();
    // The base's deconnecter is called by name, so an override that sends a goodbye, as
    // ConnexionClient's does, does not run on a channel the peer has left.
    connecter(m_adresse, m_appliquerTimeout);
}

void Connexion::avantLesDerniersOctets(const std::function<void()>& avantLaFin)
{
    try {
        avantLaFin();
    } catch (...) {
        // The frame stays incomplete on the channel, so the next envoyer must start on a new one.
        m_aRouvrir = true;
        throw;
    }
    // The caller's step (the record of the deposit, synced to the disk) may
    // take a while, and the peer may have left meanwhile: the last bytes
    // written now would go where nobody reads them.
    if (fermeParLePair()) {
        m_fermeeAvantLaFin = true;
        m_aRouvrir = true;
        coupure(QStringLiteral("Connexion::envoyer - connexion fermee par le serveur avant les derniers octets"));
    }
}

void Connexion::envoyer(Echange* echange, const std::function<void()>& avantLaFin)
{
    m_fermeeAvantLaFin = false;
    // std::exchange clears the flag as it reads it. A channel that is not connected is not probed
    // for a closure.
    if (std::exchange(m_aRouvrir, false) || (estConnecte() && fermeParLePair()))
        rouvrir();
    tailleTotale = -1;
    tailleTraitee = -1;

    uchar mot[4];
    // The type goes out as four little-endian bytes; a short write fails the message.
    qToLittleEndian<qint32>(echange->getType(), mot);
    if (envoyerDonnees(mot, 4) != 4)
        coupure(QStringLiteral("Connexion::envoyer - La taille lue associee au type(4 bytes) est differente de la "
                               "taille ecrite dans le buffer "));

    const QString erreurTaille = QStringLiteral(
        "Connexion::envoyer - La taille (4 bytes) lue associee a la taille des donnees  est differente de la taille "
        "ecrite dans le buffer");
    QBuffer* donnees = echange->getDonnees();
    if (!donnees) {
        tailleTotale = -1;
        qToLittleEndian<qint32>(tailleTotale, mot);
        // The last byte waits for the caller's word (see avantLaFin).
        const int avant = avantLaFin ? 3 : 4;
        if (envoyerDonnees(mot, avant) != avant)
            coupure(erreurTaille);
        if (avantLaFin)
            avantLesDerniersOctets(avantLaFin);
        // With avantLaFin, the fourth byte of the size word goes only after the call.
        // viderEmission then pushes every byte out before success is traced.
        if ((avant < 4 && envoyerDonnees(mot + 3, 1) != 1) || !viderEmission())
            coupure(erreurTaille);
        Trace::tracer(QStringLiteral("echange envoye ") + Echange::typeToString(echange->getType())
                      + QStringLiteral(" (vide)") + SEPARATEUR);
        return;
    }

    tailleTotale = int(donnees->size());
    qToLittleEndian<qint32>(tailleTotale, mot);
    if (envoyerDonnees(mot, 4) != 4)
        coupure(erreurTaille);

    const QByteArray* hash = echange->getHashCode();
    // The write must report exactly 64 bytes for the digest.
    if (envoyerDonnees(hash->constData(), int(hash->size())) != 64)
        coupure(QStringLiteral("Connexion::envoyer - La taille lue associe au hascode(64 bytes) est differente de la "
                               "taille ecrite dans le buffer"));

    if (donnees->isOpen()) {
        Trace::tracer(QStringLiteral("Connexion::envoyer - donnees deja en ouverture"));
        donnees->close();
    }
    donnees->open(QIODevice::ReadOnly);
    // Closes the buffer on every way out of envoyer, a throw included.
    struct Fermeture
    {
        QBuffer* tampon;
        ~Fermeture() { tampon->close(); }
    } fermeture{donnees};

    const QByteArray& contenu = donnees->buffer();
    tailleTraitee = 0;
    do {
        // Sent from the count actually written, so a short write would resend
        // the rest rather than skip it.
        int bloc = qMin(TAILLE_BUFFER, tailleTotale - tailleTraitee);
        // The last byte waits for the caller's word (see avantLaFin).
        if (avantLaFin && tailleTraitee + bloc == tailleTotale) {
            // Example with avantLaFin and 2500 bytes: blocks of 1024 and 1024, then 451 instead of
            // 452. The loop comes back with one byte left, calls avantLaFin, then sends that byte.
            // A one-byte payload calls it before any payload byte goes out.
            if (bloc == 1) {
                avantLesDerniersOctets(avantLaFin);
            } else {
                bloc -= 1;
            }
        }
        const int ecrits = envoyerDonnees(contenu.constData() + tailleTraitee, bloc);
        // A write of nothing fails the message rather than looping for ever; a short one is
        // continued on the next turn.
        if (ecrits < 1)
            coupure(erreurTaille);
        tailleTraitee += ecrits;
        notifierListeners();
    } while (tailleTraitee < tailleTotale);

    if (tailleTraitee != tailleTotale)
        coupureQuorvane({finDeTraitement("Connexion::envoyer", tailleTraitee, tailleTotale)});
    // The blocks may still sit in the channel's send buffer: a frame is sent
    // once they have reached the socket.
    if (!viderEmission())
        coupure(erreurTaille);

    Trace::tracer(QStringLiteral("echange envoye ") + Echange::typeToString(echange->getType()) + QStringLiteral(" (")
                  + QString::number(tailleTraitee) + QStringLiteral(" octets)") + SEPARATEUR);
}

Echange* Connexion::recevoir()
{
    notifierListeners();
    tailleTotale = -1;
    tailleTraitee = -1;

    uchar mot[4];
    if (recevoirDonnees(mot, 4) != 4)
        coupure(QStringLiteral("Connexion::recevoir - La taille retournee de la lecture du type (4 bytes) est "
                               "differente de la taille lue par le service SSL_read"));
    const int type = qFromLittleEndian<qint32>(mot);
    const QString nomType = Echange::typeToString(type);
    // A type Echange cannot name is rejected before any further byte is read.
    if (nomType == Echange::TYPE_INCONNU)
        coupure(QStringLiteral("Connexion::recevoir - REJET type inconnu=") + QString::number(type));

    if (recevoirDonnees(mot, 4) != 4)
        coupure(QStringLiteral("Connexion::recevoir - La taille retournee des donnees (4 bytes) est differente de la "
                               "taille lue par le service SSL_read"));
    tailleTotale = qFromLittleEndian<qint32>(mot);
    // Sizes below -1 are refused; -1 means the frame ends here, with no digest and no payload.
    if (tailleTotale < -1)
        coupure(QStringLiteral("Connexion::recevoir - REJET tailleTotale invalide=") + QString::number(tailleTotale));

    if (tailleTotale == -1) {
        Trace::tracer(QStringLiteral("echange recu ") + nomType + QStringLiteral(" (vide)") + SEPARATEUR
                      + QLatin1Char('\n'));
        Echange* echange = new Echange(type, nullptr);
        Trace::tracer(echange->toString());
        return echange;
    }

    const QString lectureEnEchec = QStringLiteral("Connexion::recevoir - Lecture de donnees en echec");
    QByteArray hashRecu(64, '\0');
    // The digest comes before the payload and is kept to be compared once the whole payload is in.
    if (recevoirDonnees(hashRecu.data(), 64) != 64)
        coupure(lectureEnEchec);

    // Digested block by block as it arrives, while the peer is still sending,
    // rather than in a pass of its own once the last block is in.
    std::unique_ptr<QBuffer> donnees(new TamponCondense);
    if (!donnees->open(QIODevice::WriteOnly))
        coupure(QStringLiteral("Connexion::recevoir - qBuffer open(WriteOnly) en echec"));
    // nothrow new lets a failed allocation become the usual SERVICE_COUPURE exception instead of
    // std::bad_alloc.
    std::unique_ptr<char[]> bloc(new (std::nothrow) char[TAILLE_BUFFER]);
    if (!bloc)
        coupure(QStringLiteral("Connexion::recevoir - malloc(TAILLE_BUFFER) en echec"));

    tailleTraitee = 0;
    do {
        // Never asks for more than the frame still holds, so the next frame's bytes stay in the
        // channel for the next recevoir.
        const int lus = recevoirDonnees(bloc.get(), qMin(TAILLE_BUFFER, tailleTotale - tailleTraitee));
        if (lus < 1)
            coupure(lectureEnEchec);
        tailleTraitee += lus;
        notifierListeners();
        const qint64 ecrits = donnees->write(bloc.get(), lus);
        if (ecrits != lus)
            coupure(QStringLiteral("Connexion::recevoir - La taille lue = ") + QString::number(lus)
                    + QStringLiteral(" est differente de la taille ecrite dans le buffer"));
    } while (tailleTraitee < tailleTotale);

    if (tailleTraitee != tailleTotale)
        coupureQuorvane({finDeTraitement("Connexion::recevoir", tailleTraitee, tailleTotale)});

    Trace::tracer(QStringLiteral("echange recu ") + nomType + QStringLiteral(" (") + QString::number(donnees->size())
                  + QStringLiteral(" octets)") + SEPARATEUR);
    donnees->close();
    bloc.reset();

    // The buffer's unique_ptr lets go only once the Echange exists, so a throw while building it
    // still frees the buffer.
    std::unique_ptr<Echange> echange(new Echange(type, donnees.get()));
    donnees.release();
    if (!echange->comparerHashCodes(hashRecu)) {
        // Progress falls back to 0. The computed digest is read before the message is freed, since
        // it comes from the message.
        tailleTraitee = 0;
        const QString calcule = QString::fromLatin1(echange->getHashCode()->toHex());
        echange.reset();
        coupureQuorvane({QStringLiteral("Connexion::recevoir - comparerHashCodes retourne FAUX"),
                         QStringLiteral("HasCode recu=") + QString::fromLatin1(hashRecu.toHex())
                             + QStringLiteral(" HasCode calcule=") + calcule});
    }
    // Listeners hear the finished count once more, after the digest check has passed.
    notifierListeners();
    return echange.release();
}
