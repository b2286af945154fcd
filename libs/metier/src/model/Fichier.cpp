#include "model/Fichier.h"

#include "model/FluxQuorvane.h"
#include "outils/CompteurOctets.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FichierTenu.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <new>

namespace
{
const QString TITRE_LECTURE = QStringLiteral("Erreur de désérialisation : Fichier operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de sérialisation : Fichier operator << - memoire systeme insuffisante");

// The longest entry a folder takes: 255 bytes on the file systems of Linux
// (names are written in UTF-8), 255 UTF-16 code units on those of Windows.
constexpr qsizetype LONGUEUR_MAX_NOM = 255;
// An extension is kept whole when a name is shortened: the dot and at most
// 15 characters (longer, it is part of the name and shortened with it).
constexpr qsizetype LONGUEUR_MAX_EXTENSION = 16;

bool tientDansUnNom(const QString& nom)
{
#ifdef Q_OS_WIN
    return nom.size() <= LONGUEUR_MAX_NOM;
#else
    return QFile::encodeName(nom).size() <= LONGUEUR_MAX_NOM;
#endif
}

// Reads the next bytes of a content into the memory given, at most the count
// given: the count read, 0 at the end, -1 on error.
using LectureContenu = std::function<qint64(char*, qint64)>;

// Copies `taille` bytes that `lire` gives onto `destination` at its position,
// never holding the content twice: a letter may be as large as the memory
// allows. A memory buffer (a payload being built) gets the bytes read straight
// into its own storage; any other device through a block of bounded size.
// Returns the bytes written, fewer than `taille` when the source ends first
// (`sourceEnDefaut` then set) or the destination refuses them.
qint64 copierContenu(const LectureContenu& lire, QIODevice* destination, qint64 taille, bool& sourceEnDefaut)
{
    sourceEnDefaut = false;
    auto* tampon = qobject_cast<QBuffer*>(destination);
    if (tampon && tampon->isWritable()) {
        QByteArray& octets = tampon->buffer();
        const qint64 debut = tampon->pos();
        const qsizetype avant = octets.size();
        if (avant < debut + taille)
            octets.resize(qsizetype(debut + taille));
        // In pieces, the position moved past each: a buffer that digests
        // what it is given (the exchanges' payloads) takes each piece in
        // while it is still in the cache.
        constexpr qint64 PIECE = 4 << 20;
        qint64 lus = 0;
        while (lus < taille) {
            const qint64 n = lire(octets.data() + debut + lus, qMin(PIECE, taille - lus));
            if (n <= 0) {
                sourceEnDefaut = true;
                break;
            }
            lus += n;
            tampon->seek(debut + lus);
        }
        if (lus < taille && octets.size() > avant)
            octets.resize(qMax<qsizetype>(avant, qsizetype(debut + lus)));
        return lus;
    }
    constexpr qint64 TAILLE_BLOC = 1 << 20;
    QByteArray bloc(qsizetype(qMin(taille, TAILLE_BLOC)), Qt::Uninitialized);
    qint64 ecrits = 0;
    while (ecrits < taille) {
        const qint64 lus = lire(bloc.data(), qMin(TAILLE_BLOC, taille - ecrits));
        if (lus <= 0) {
            sourceEnDefaut = true;
            break;
        }
        const qint64 n = destination->write(bloc.constData(), lus);
        if (n > 0)
            ecrits += n;
        if (n != lus)
            break;
    }
    return ecrits;
}
} // namespace

Fichier::Fichier(const QString& chemin)
{
    QFile* fichier = new QFile(chemin);
    if (!fichier->exists()) {
        delete fichier;
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT,
                                     QStringList{chemin, QStringLiteral("Fichier::Fichier(const QString& nom)"),
                                                 QStringLiteral("!(file.exists())")});
    }
    if (fichier->size() == 0) {
        delete fichier;
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_VIDE,
                                     QStringList{chemin, QStringLiteral("Fichier::Fichier(const QString& nom)"),
                                                 QStringLiteral("file.size() == 0")});
    }
    m_peripherique = fichier;
    m_nom = QFileInfo(chemin).fileName();
    m_taille = fichier->size();
    m_position = 0;
}

Fichier::Fichier(const QString& nom, const QByteArray& donnees)
    : m_peripherique(nullptr), m_nom(nom), m_taille(donnees.size()), m_position(0)
{
    QBuffer* buffer = new QBuffer;
    buffer->setData(donnees);
    m_peripherique = buffer;
}

Fichier::Fichier() = default;

Fichier::~Fichier()
{
    libererPeripherique();
}

void Fichier::libererPeripherique()
{
    if (m_position == 0)
        delete m_peripherique;
    m_peripherique = nullptr;
    m_tenu.reset();
}

QString Fichier::nomDeBase(const QString& nom)
{
    QString n = nom;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = QFileInfo(n).fileName();
    if (n == QLatin1String(".") || n == QLatin1String(".."))
        return QString();
    // The system cuts a path at its first NUL: such a name would write over the
    // file named by its head while the existence checks look at the whole name.
    if (n.contains(QChar(u'\0')))
        return QString();
    return n;
}

QString Fichier::nomExtrait(const QString& nom, const QString& prefixe)
{
    QString base = nomDeBase(nom);
    if (base.isEmpty())
        return QString();
    base = remplacerCaracteresDeControle(base, QLatin1Char('_'));
    if (tientDansUnNom(prefixe + base))
        return prefixe + base;

    QString extension;
    const qsizetype point = base.lastIndexOf(QLatin1Char('.'));
    if (point > 0 && base.size() - point <= LONGUEUR_MAX_EXTENSION) {
        extension = base.mid(point);
        base.truncate(point);
    }
    // Every code unit takes at least one byte: more can never fit, and a
    // name of any length from a stream is cut in few steps.
    base.truncate(LONGUEUR_MAX_NOM);
    while (!base.isEmpty() && !tientDansUnNom(prefixe + base + extension)) {
        const qsizetype n = base.size();
        // A character outside the BMP goes whole, never half a pair.
        base.chop(n >= 2 && base.at(n - 1).isLowSurrogate() && base.at(n - 2).isHighSurrogate() ? 2 : 1);
    }
    return prefixe + base + extension;
}

void Fichier::enregistrerSous(QIODevice* destination) const
{
    if (m_nom.isEmpty() || m_position == -1 || m_peripherique == nullptr || m_taille == -1)
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Fichier::enregistrerSous - la désérialisation n'a pas été faite")});

    // A payload being measured before its buffer is made needs the count only.
    if (auto* compteur = dynamic_cast<CompteurOctets*>(destination)) {
        compteur->compter(m_taille);
        return;
    }

    // A slice of a held store file reads its bytes at their offset: neither
    // the file's name (another program may have saved over it) nor the
    // device's position (the sending thread and a screen read at once).
    QIODevice* source = m_tenu ? nullptr : m_peripherique;
    qint64 position = m_position;
    LectureContenu lire = [this, &position](char* donnees, qint64 taille) {
        const qint64 lus = m_tenu->lire(position, donnees, taille);
        if (lus > 0)
            position += lus;
        return lus;
    };
    if (source) {
        if (source->isOpen()) {
            Trace::tracer(QStringLiteral("Fichier::enregistrerSous - Source de donnees deja ouverte"));
            source->close();
        }
        if (!source->open(QIODevice::ReadOnly))
            throw new ExceptionsQuorvane(
                CodeErreur::FICHIER_OUVRIR,
                QStringList{echapperCaracteresDeControle(m_nom),
                            QStringLiteral("Fichier::enregistrerSous - erreur ouverture de la source en lecture")});
        if (!source->seek(m_position)) {
            throw new ExceptionsQuorvane(
                CodeErreur::FICHIER_LIRE,
                QStringList{echapperCaracteresDeControle(m_nom),
                            QStringLiteral("Fichier::enregistrerSous - erreur sur le seek (position= %1)").arg(m_position)});
        }
        lire = [source](char* donnees, qint64 taille) { return source->read(donnees, taille); };
    }
    bool destinationOuverteIci = false;
    if (!destination->isOpen()) {
        if (!destination->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw new ExceptionsQuorvane(
                CodeErreur::FICHIER_OUVRIR,
                QStringList{
                    destination->objectName(),
                    QStringLiteral("Fichier::enregistrerSous - erreur ouverture de la destination en écriture")});
        destinationOuverteIci = true;
    }
    try {
        if (m_position == 0 && source && source->size() != m_taille)
            throw new ExceptionsQuorvane(
                CodeErreur::PREPARATION_MODIFIEE,
                QStringList{
                    QStringLiteral(
                        "Fichier::enregistrerSous - le contenu du fichier %1 a changé entre la préparation et l'envoi")
                        .arg(echapperCaracteresDeControle(m_nom))});
        bool sourceEnDefaut = false;
        const qint64 copies = copierContenu(lire, destination, m_taille, sourceEnDefaut);
        // A content that cannot be read is not a file that cannot be written:
        // its name is the content's, the destination is the caller's to name.
        if (copies != m_taille && sourceEnDefaut)
            throw new ExceptionsQuorvane(
                CodeErreur::FICHIER_LIRE,
                QStringList{echapperCaracteresDeControle(m_nom),
                            QStringLiteral("Fichier::enregistrerSous - source illisible apres %1 octets sur %2")
                                .arg(copies)
                                .arg(m_taille)});
        if (copies != m_taille)
            throw new ExceptionsQuorvane(
                CodeErreur::FICHIER_ECRIRE,
                QStringList{echapperCaracteresDeControle(m_nom),
                            QStringLiteral("Fichier::enregistrerSous - donnees ecrites depuis la source "
                                                  "differentes de la taille ecrite =  %1")
                                       .arg(m_taille)});
    } catch (const std::bad_alloc&) {
        if (source)
            source->close();
        if (destinationOuverteIci)
            destination->close();
        throw new ExceptionsQuorvane(
            CodeErreur::MEMOIRE_INSUFFISANTE,
            QStringList{QStringLiteral("Fichier::enregistrerSous - memoire systeme insuffisante")});
    }
    if (source)
        source->close();
    if (destinationOuverteIci)
        destination->close();
}

QIODevice* Fichier::getBuffer() const
{
    if (m_tenu || qobject_cast<QFile*>(m_peripherique))
        return nullptr;
    return m_peripherique;
}

QString Fichier::getChemin() const
{
    if (m_peripherique == nullptr)
        return QStringLiteral("");
    if (m_tenu)
        return m_tenu->chemin();
    if (QFile* fichier = qobject_cast<QFile*>(m_peripherique))
        return QFileInfo(*fichier).absoluteFilePath();
    return m_nom;
}

QByteArray Fichier::lireContenu() const
{
    QBuffer copie;
    enregistrerSous(&copie);
    return copie.data();
}

void Fichier::chargerEnMemoire()
{
    if (!estTranche())
        return;
    QBuffer* copie = new QBuffer;
    copie->setData(lireContenu());
    m_peripherique = copie;
    m_position = 0;
    m_tenu.reset();
}

void Fichier::repointer(QIODevice* peripherique, qint64 position)
{
    if (!estTranche() || peripherique == nullptr || position <= 0)
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Fichier::repointer - seule une tranche de flux peut changer de source"), m_nom,
                        QString::number(position)});
    auto* tenu = dynamic_cast<FichierTenu*>(peripherique);
    m_tenu = tenu ? tenu->shared_from_this() : nullptr;
    m_peripherique = peripherique;
    m_position = position;
}

QString Fichier::toString() const
{
    if (m_peripherique == nullptr)
        return QStringLiteral("Pas de courrier.\n");
    QString texte = QStringLiteral("Nom = %1 (%2)\n").arg(echapperCaracteresDeControle(m_nom), QString::number(m_taille));
    if (m_tenu || qobject_cast<QFile*>(m_peripherique))
        texte += QStringLiteral("Source = fichier (%1 -> %2 / %3)\n")
                     .arg(m_position)
                     .arg(m_position + m_taille)
                     .arg(m_peripherique->size());
    else if (qobject_cast<QBuffer*>(m_peripherique))
        texte += QStringLiteral("Source = buffer (%1)\n").arg(m_peripherique->size());
    return texte;
}

QDomElement Fichier::toXml(QDomDocument* document, const QString& nomElement) const
{
    if (document == nullptr)
        return QDomElement();
    QDomElement element = document->createElement(nomElement);
    QDomElement nom = document->createElement(QStringLiteral("nom"));
    nom.appendChild(document->createTextNode(m_nom));
    element.appendChild(nom);
    QDomElement taille = document->createElement(QStringLiteral("taille"));
    taille.appendChild(document->createTextNode(QString::number(m_taille)));
    element.appendChild(taille);
    return element;
}

QDataStream& operator<<(QDataStream& flux, Fichier& fichier)
{
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        if (fichier.m_position == 0 && fichier.m_peripherique->size() != fichier.m_taille)
            fichier.m_taille = fichier.m_peripherique->size();
        flux << fichier.m_nom << fichier.m_taille;
        // The content follows the size directly on the device.
        fichier.enregistrerSous(flux.device());
    });
}

QDataStream& operator>>(QDataStream& flux, Fichier& fichier)
{
    QIODevice* peripherique = flux.device();
    fichier.libererPeripherique();
    fichier.m_peripherique = peripherique;
    if (auto* tenu = dynamic_cast<FichierTenu*>(peripherique))
        fichier.m_tenu = tenu->shared_from_this();
    // Until the content is located, the object holds no content of its own.
    fichier.m_position = -1;

    QString nom;
    qint64 taille = -1;
    flux >> nom >> taille;
    fichier.m_taille = taille;
    fichier.m_nom = Fichier::nomDeBase(nom);
    fichier.m_position = peripherique->pos();

    if (flux.status() == QDataStream::Ok) {
        // Received envelopes are outside input: a size that does not fit in what
        // is left, or a name that is no file name, must fail here rather than
        // make the skip land in the middle of the next field.
        const qint64 reste =
            peripherique->isSequential() ? peripherique->bytesAvailable() : peripherique->size() - peripherique->pos();
        if (taille < 0 || taille > reste || fichier.m_nom.isEmpty())
            flux.setStatus(QDataStream::ReadCorruptData);
        // The device's own skip: the stream's takes an int, and a content may
        // exceed 2 GiB.
        else if (peripherique->skip(taille) != taille)
            flux.setStatus(QDataStream::ReadPastEnd);
    }
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
