#include "exchange/JournalDepots.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/FluxQuorvane.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutexLocker>
#include <QSaveFile>
#include <QtEndian>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const QString JournalDepots::NOM = QStringLiteral("depots.journal");

namespace
{
const QByteArray MAGIE = QByteArrayLiteral("QVJD");
constexpr quint8 VERSION = 1;
// Options the sending itself adds to a letter (the account's overdraft
// right): the letter is the same before and after.
constexpr int OPTIONS_DU_DEPOT = 0x1;

// Digests what is written to it.
class PuitsEmpreinte : public QIODevice
{
public:
    PuitsEmpreinte() : m_contexte(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_contexte || EVP_DigestInit_ex(m_contexte.get(), EVP_sha256(), nullptr) != 1)
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("JournalDepots - SHA-256")});
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }
    QByteArray empreinte()
    {
        QByteArray resultat(EVP_MAX_MD_SIZE, '\0');
        unsigned int taille = 0;
        EVP_DigestFinal_ex(m_contexte.get(), reinterpret_cast<unsigned char*>(resultat.data()), &taille);
        resultat.resize(int(taille));
        return resultat;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* donnees, qint64 taille) override
    {
        return EVP_DigestUpdate(m_contexte.get(), donnees, size_t(taille)) == 1 ? taille : -1;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_contexte;
};

QByteArray sha256(const QByteArray& octets)
{
    PuitsEmpreinte puits;
    puits.write(octets);
    return puits.empreinte();
}

// What the pre-key and the key share: nothing that a sending, a store or the
// shared folder changes (the sender's account number, the proofs, the
// operator's number, the states, the options the sending adds).
void ecrireEntete(QDataStream& flux, const Enveloppe& enveloppe)
{
    flux << qint32(enveloppe.getNature()) << qint32(enveloppe.getNiveauService())
         << *enveloppe.getDestinataireOriginal();
    const Document* document = enveloppe.getDocument();
    qint64 tailles = 0;
    qint32 nombre = 0;
    if (document && !document->estDetache()) {
        if (const Fichier* courrier = document->getCourrier()) {
            tailles += courrier->getTaille();
            ++nombre;
        }
        for (const Fichier* piece : *document->getPiecesJointes()) {
            tailles += piece ? piece->getTaille() : 0;
            ++nombre;
        }
    }
    flux << nombre << tailles;
}

quint64 prefixeDe(const QByteArray& empreinteEntete)
{
    return qFromBigEndian<quint64>(empreinteEntete.constData());
}
} // namespace

quint64 JournalDepots::prefixe(const Enveloppe& enveloppe)
{
    PuitsEmpreinte puits;
    QDataStream flux(&puits);
    FluxQuorvane::fixerVersion(flux);
    ecrireEntete(flux, enveloppe);
    return prefixeDe(puits.empreinte());
}

JournalDepots::Cle JournalDepots::cle(const Enveloppe& enveloppe)
{
    Cle cle;
    cle.prefixe = prefixe(enveloppe);
    PuitsEmpreinte puits;
    QDataStream flux(&puits);
    FluxQuorvane::fixerVersion(flux);
    ecrireEntete(flux, enveloppe);
    const int options = (enveloppe.getOptions() | enveloppe.getDestinataireEnrichi()->getOptions()) & ~OPTIONS_DU_DEPOT;
    flux << qint64(enveloppe.getNumeroParent()) << qint32(options) << qint32(enveloppe.getDelaiPapier())
         << *enveloppe.getInfosCourrierHybride();
    if (enveloppe.getNature() == Enveloppe::LETTRE_T_ALLER || enveloppe.getNature() == Enveloppe::LETTRE_T_RETOUR)
        flux << *enveloppe.getDateLimite() << qint32(enveloppe.getNiveauServiceRetour());
    // The files' names, sizes and bytes and the metadata, in the letter's own
    // stream form.
    flux << *enveloppe.getDocument();
    if (flux.status() != QDataStream::Ok)
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_LIRE,
                                     QStringList{QStringLiteral("JournalDepots::cle"), QStringLiteral("lettre illisible")});
    cle.empreinte = puits.empreinte();
    return cle;
}

QByteArray JournalDepots::enregistrement(const Cle& cle, Etat etat, qint64 numero)
{
    QByteArray octets(TAILLE_ENREGISTREMENT, '\0');
    char* p = octets.data();
    std::memcpy(p, MAGIE.constData(), 4);
    p[4] = char(VERSION);
    p[5] = char(etat);
    qToBigEndian<quint64>(cle.prefixe, p + 8);
    std::memcpy(p + 16, cle.empreinte.constData(), size_t(qMin<qsizetype>(32, cle.empreinte.size())));
    qToBigEndian<qint64>(numero, p + 48);
    const QByteArray controle = sha256(octets.left(60));
    std::memcpy(p + 60, controle.constData(), 4);
    return octets;
}

JournalDepots::JournalDepots(const QString& chemin) : m_chemin(chemin) {}

void JournalDepots::noter(const Cle& cle, Etat etat, qint64 numero)
{
    const QByteArray octets = enregistrement(cle, etat, numero);
    bool ecrit = false;
#ifndef Q_OS_WIN
    const QByteArray nom = QFile::encodeName(m_chemin);
    const int descripteur = ::open(nom.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descripteur >= 0) {
        ssize_t n = -1;
        do {
            n = ::write(descripteur, octets.constData(), size_t(octets.size()));
        } while (n < 0 && errno == EINTR);
        ecrit = n == octets.size();
        ::close(descripteur);
    }
#else
    QFile fichier(m_chemin);
    if (fichier.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        ecrit = fichier.write(octets) == octets.size();
#endif
    if (!ecrit)
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{m_chemin, QStringLiteral("JournalDepots::noter")});
}

void JournalDepots::lireDepuis(const QByteArray& octets)
{
    QByteArray tout = m_reste + octets;
    qsizetype position = 0;
    for (; position + TAILLE_ENREGISTREMENT <= tout.size(); position += TAILLE_ENREGISTREMENT) {
        const char* p = tout.constData() + position;
        const QByteArray enregistre(p, TAILLE_ENREGISTREMENT);
        const quint8 etat = quint8(p[5]);
        if (std::memcmp(p, MAGIE.constData(), 4) != 0 || quint8(p[4]) != VERSION || etat < REMIS || etat > RETIRE
            || sha256(enregistre.left(60)).left(4) != enregistre.mid(60, 4)) {
            m_endommage = true;
            continue;
        }
        const quint64 prefixe = qFromBigEndian<quint64>(p + 8);
        const QByteArray empreinte(p + 16, 32);
        auto trouve = m_etats.find(empreinte);
        if (trouve == m_etats.end()) {
            trouve = m_etats.insert(empreinte, Constat());
            ++m_prefixes[prefixe];
        }
        trouve->etat = Etat(etat);
        trouve->numero = qFromBigEndian<qint64>(p + 48);
    }
    m_reste = tout.mid(position);
}

void JournalDepots::relire()
{
    QFile fichier(m_chemin);
    if (!fichier.open(QIODevice::ReadOnly)) {
        m_lus = 0;
        m_noeud = 0;
        m_reste.clear();
        m_etats.clear();
        m_prefixes.clear();
        m_endommage = false;
        return;
    }
    quint64 noeud = 0;
#ifndef Q_OS_WIN
    struct stat etat {};
    if (::fstat(fichier.handle(), &etat) == 0)
        noeud = quint64(etat.st_ino);
#endif
    // Replaced (a repair) or cut: read again from the start.
    if (noeud != m_noeud || fichier.size() < m_lus) {
        m_lus = 0;
        m_reste.clear();
        m_etats.clear();
        m_prefixes.clear();
        m_endommage = false;
        m_noeud = noeud;
    }
    if (fichier.size() == m_lus)
        return;
    if (!fichier.seek(m_lus))
        return;
    const QByteArray octets = fichier.readAll();
    m_lus += octets.size();
    lireDepuis(octets);
}

JournalDepots::Constat JournalDepots::etatDe(const Enveloppe& enveloppe)
{
    {
        QMutexLocker verrou(&m_verrou);
        relire();
        if (m_etats.isEmpty() || !m_prefixes.contains(prefixe(enveloppe)))
            return Constat();
    }
    return etatDe(cle(enveloppe));
}

JournalDepots::Constat JournalDepots::etatDe(const Cle& cle)
{
    QMutexLocker verrou(&m_verrou);
    relire();
    return m_etats.value(cle.empreinte);
}

bool JournalDepots::estEndommage()
{
    QMutexLocker verrou(&m_verrou);
    relire();
    return m_endommage || !m_reste.isEmpty();
}

void JournalDepots::reparer()
{
    QMutexLocker verrou(&m_verrou);
    relire();
    QFile source(m_chemin);
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QByteArray tout = source.readAll();
    source.close();
    QByteArray sains;
    for (qsizetype position = 0; position + TAILLE_ENREGISTREMENT <= tout.size(); position += TAILLE_ENREGISTREMENT) {
        const QByteArray enregistre = tout.mid(position, TAILLE_ENREGISTREMENT);
        if (enregistre.startsWith(MAGIE) && quint8(enregistre.at(4)) == VERSION && quint8(enregistre.at(5)) >= REMIS
            && quint8(enregistre.at(5)) <= RETIRE && sha256(enregistre.left(60)).left(4) == enregistre.mid(60, 4))
            sains += enregistre;
    }
    QSaveFile fichier(m_chemin);
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write(sains) != sains.size() || !fichier.commit()) {
        Trace::tracer(QStringLiteral("JournalDepots::reparer - reecriture impossible : ") + m_chemin);
        return;
    }
    Trace::tracer(QStringLiteral("JournalDepots::reparer - enregistrements endommages ecartes : ") + m_chemin);
    m_noeud = 0;
    relire();
}
