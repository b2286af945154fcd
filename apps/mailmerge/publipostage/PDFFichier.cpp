#include "publipostage/PDFFichier.h"

#include "contacts/CodageWindows1252.h"
#include "exchange/ModelProgressionTotale.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#include <goo/gfile.h>
#include <poppler-qt6.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <new>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace
{
// A stream that cannot be read; the code has no name of its own.
constexpr int FLUX_ILLISIBLE = 202;

#ifndef Q_OS_WIN
// The holder of the file under a core document opened from a descriptor: the
// document frees its stream, never the file, and the file must outlive it.
struct DetenteurFichier
{
    std::unique_ptr<GooFile> fichier;
};

class FluxFichierDetenu : private DetenteurFichier, public FileStream
{
public:
    explicit FluxFichierDetenu(std::unique_ptr<GooFile> f)
        : DetenteurFichier{std::move(f)}
        , FileStream(fichier.get(), 0, false, fichier->size(), Object(objNull))
    {
    }
};
#endif

// Poppler's own messages (damaged files, unknown operators) are not the
// program's: the trace log only holds what the program does.
void ignorerMessagePoppler(ErrorCategory, Goffset, const char*) { }

// The text as the 8-bit code page holds it: characters it cannot write come
// back as "?", and a NUL ends the text.
QString parCodePage(const QString& texte)
{
    QByteArray octets;
    octets.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const char16_t c = texte.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < texte.size() && QChar::isLowSurrogate(texte.at(i + 1).unicode())) {
            octets.append('?');
            ++i;
            continue;
        }
        const int octet = CodageWindows1252::octet(c);
        if (octet == 0)
            break;
        octets.append(octet < 0 ? '?' : char(octet));
    }
    return CodageWindows1252::decoder(octets);
}

// The byte count of an image's data, as the drawing operators read it: rows of
// whole bytes.
qint64 tailleDonneesImage(int largeur, int hauteur, qint64 bitsParPixel)
{
    if (largeur <= 0 || hauteur <= 0 || bitsParPixel <= 0)
        return 0;
    return qint64(hauteur) * ((qint64(largeur) * bitsParPixel + 7) / 8);
}

qint64 tailleDonneesImage(int largeur, int hauteur, GfxImageColorMap* couleurs)
{
    if (!couleurs)
        return 0;
    return tailleDonneesImage(largeur, hauteur, qint64(couleurs->getNumPixelComps()) * couleurs->getBits());
}

// The lines of a failed ".dump" read or write: the device's position and size,
// then its whole content read again from the start.
[[noreturn]] void leverErreurFlux(QDataStream& flux, const QString& premiereLigne, int code)
{
    QStringList lignes{premiereLigne};
    QIODevice* peripherique = flux.device();
    if (peripherique) {
        lignes << QStringLiteral("device: ") + QString::number(peripherique->pos()) + QStringLiteral(" / ")
                      + QString::number(peripherique->size()) + u'\n';
        peripherique->close();
        QByteArray contenu;
        if (peripherique->open(QIODevice::ReadOnly)) {
            contenu = peripherique->readAll();
            peripherique->close();
        }
        lignes << QString::fromUtf8(contenu);
    }
    throw new ExceptionsQuorvane(code, lignes);
}
} // namespace

ParametresPoppler::ParametresPoppler()
    : m_reference(ignorerMessagePoppler)
{
}

PDFFichier::PDFFichier(const QString& nomFichier)
{
    m_pdf = charger(nomFichier);
    m_nomFichier = nomFichier;
    m_fichierPoppler = std::make_unique<QFile>();
    if (ouvrirFichierOrdinaire(*m_fichierPoppler, nomFichier))
        m_pdfPoppler = Poppler::Document::load(m_fichierPoppler.get(), QByteArray(), QByteArray());
    // A file that needs a password opens locked in the frontend and not at
    // all in the core: both are refused as unreadable, since reading pages of
    // a core document that failed to open would crash.
    if (!m_pdf || !m_pdfPoppler || !m_pdf->isOk() || m_pdfPoppler->isLocked()) {
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                     QStringList{nomFichier,
                                                 QStringLiteral("PDFFichier::PDFFichier(const QString& nomFichier)"),
                                                 QStringLiteral("m_pdf == NULL || m_pdfPoppler == NULL")});
    }
}

PDFFichier::~PDFFichier() = default;

std::unique_ptr<PDFDoc> PDFFichier::charger(const QString& nomFichier)
{
    if (!QFile(nomFichier).exists()) {
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT,
                                     QStringList{nomFichier, QStringLiteral("PDFFichier::charger"),
                                                 QStringLiteral("!(QFile(nomFichier).exists())")});
    }
#ifndef Q_OS_WIN
    // Poppler would open the name itself, and a FIFO named like a PDF would
    // hold it for ever: the core reads a descriptor opened here instead.
    const int descripteur = descripteurFichierOrdinaire(nomFichier);
    if (descripteur < 0)
        return nullptr;
    std::unique_ptr<GooFile> fichier = GooFile::open(descripteur);
    if (!fichier) {
        ::close(descripteur);
        return nullptr;
    }
    return std::make_unique<PDFDoc>(new FluxFichierDetenu(std::move(fichier)));
#else
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(nomFichier).toStdString()));
#endif
}

QFileInfoList PDFFichier::listerPdf(const QString& dossier)
{
    QFileInfoList pdfs;
    const QFileInfoList entrees = QDir(dossier).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden,
                                                              QDir::Name | QDir::IgnoreCase);
    // QDir::Files lets through a link to a FIFO; isFile() follows the link.
    for (const QFileInfo& entree : entrees)
        if (entree.isFile())
            pdfs << entree;
    return pdfs;
}

QString PDFFichier::texteDansRectangle(int page, const QRect& rectangle) const
{
    if (page < 0 || page >= m_pdfPoppler->numPages())
        return QString();
    Page* pageCore = m_pdf->getPage(page + 1);
    if (!pageCore)
        return QString();
    // Read as the Qt frontend reads a page's text (same device, same
    // resolution and options), but on the core document: the frontend copies
    // the whole cross-reference table for every page read, so a split would
    // grow with the square of the batch's size.
    TextOutputDev sortie(nullptr, false, 0, false, false);
    if (!sortie.isOk())
        return QString();
    m_pdf->displayPageSlice(&sortie, page + 1, 72, 72, 0, false, true, false, -1, -1, -1, -1);
    std::unique_ptr<GooString> octets;
    if (rectangle.isNull()) {
        const PDFRectangle* boite = pageCore->getCropBox();
        octets.reset(sortie.getText(boite->x1, boite->y1, boite->x2, boite->y2));
    } else {
        const QRectF zone(rectangle);
        octets.reset(sortie.getText(zone.left(), zone.top(), zone.right(), zone.bottom()));
    }
    QString texte = QString::fromUtf8(octets ? octets->c_str() : "").simplified();
    texte.replace(QChar(0x2019), QLatin1Char('\''));
    return parCodePage(texte);
}

QString PDFFichier::textePage(int page) const
{
    if (page < 0 || page >= m_pdfPoppler->numPages())
        return QString();
    const std::unique_ptr<Poppler::Page> pagePoppler = m_pdfPoppler->page(page);
    if (!pagePoppler)
        return QString();
    const QSize taille = pagePoppler->pageSize();
    const int largeur = taille.width();
    const int hauteur = taille.height();
    const QRect zone(largeur / 3, (hauteur / 4) / 4, 2 * (largeur / 3), hauteur / 4);
    return texteDansRectangle(page, zone);
}

QStringList PDFFichier::decouperSurPhrase(const QString& dossierSortie, const QString& phrase, bool premierePage,
                                          ModelProgressionTotale* progression)
{
    if (phrase.isEmpty())
        return QStringList();

    const int nombrePages = m_pdf->getNumPages();
    if (progression) {
        progression->setTotal(3 * nombrePages);
        progression->setCourant(0);
    }

    const QString recherche = phrase.simplified();
    QList<QList<int>> courriers;
    int dernierMarqueur = -1;
    for (int j = 0; j < nombrePages; ++j) {
        QCoreApplication::processEvents();
        const QString texte = texteDansRectangle(j, QRect());
        if (progression)
            progression->incrementer();
        if (texte.indexOf(recherche, 0, Qt::CaseInsensitive) < 0)
            continue;
        Trace::tracer(QStringLiteral("Phrase trouvée page ") + QString::number(j));
        QList<int> courrier;
        if (premierePage) {
            if (dernierMarqueur >= 0)
                for (int p = dernierMarqueur; p < j; ++p)
                    courrier << p;
        } else {
            for (int p = dernierMarqueur + 1; p <= j; ++p)
                courrier << p;
        }
        if (!courrier.isEmpty())
            courriers << courrier;
        dernierMarqueur = j;
    }
    if (premierePage && dernierMarqueur >= 0) {
        QList<int> dernier;
        for (int p = dernierMarqueur; p < nombrePages; ++p)
            dernier << p;
        courriers << dernier;
    }
    return ecrireCourriers(courriers, dossierSortie, progression);
}

QStringList PDFFichier::decouperSurImage(const QString& dossierSortie, const QString& cheminImage, bool premierePage,
                                         ModelProgressionTotale* progression)
{
    if (!cheminImage.isEmpty() && QFile(cheminImage).exists())
        lireReference(cheminImage);

    const int nombrePages = m_pdf->getNumPages();
    if (progression) {
        progression->setTotal(3 * nombrePages);
        progression->setCourant(0);
    }

    QList<QList<int>> courriers;
    int dernierMarqueur = 0;
    for (int i = 1; i <= nombrePages; ++i) {
        if (progression)
            progression->incrementer();
        m_imageTrouvee = false;
        rendrePage(i);
        if (!m_imageTrouvee)
            continue;
        Trace::tracer(QStringLiteral("Image trouvée page ") + QString::number(i));
        QList<int> courrier;
        if (premierePage) {
            if (dernierMarqueur >= 1)
                for (int p = dernierMarqueur; p < i; ++p)
                    courrier << p - 1;
        } else {
            for (int p = dernierMarqueur + 1; p <= i; ++p)
                courrier << p - 1;
        }
        if (!courrier.isEmpty())
            courriers << courrier;
        dernierMarqueur = i;
    }
    m_imageReference.reset();
    if (premierePage && dernierMarqueur >= 1) {
        QList<int> dernier;
        for (int p = dernierMarqueur; p <= nombrePages; ++p)
            dernier << p - 1;
        courriers << dernier;
    }
    return ecrireCourriers(courriers, dossierSortie, progression);
}

QStringList PDFFichier::decouperRepertoire(const QString& dossier, const QString& dossierSortie,
                                           const QString& cheminImage, const QString& phrase, bool surPhrase,
                                           bool premierePage, ModelProgressionTotale* progression)
{
    // Regular files only, where the folder's sub-folders and other entries
    // named "*.pdf" were listed too: a FIFO among them held the whole split.
    QStringList entrees;
    for (const QFileInfo& entree : listerPdf(dossier))
        entrees << entree.fileName();
    if (progression) {
        progression->setTotal(2 * int(entrees.size()));
        progression->setCourant(0);
    }

    const ParametresPoppler parametres;
    QStringList chemins;
    for (qsizetype i = 0; i < entrees.size(); ++i) {
        if (progression)
            progression->setCourant(int(i));
        const QString chemin = dossier + u'/' + entrees.at(i);
        if (!QFile(chemin).exists())
            continue;
        try {
            PDFFichier fichier(chemin);
            if (surPhrase)
                chemins << fichier.decouperSurPhrase(dossierSortie, phrase, premierePage, nullptr);
            else
                chemins << fichier.decouperSurImage(dossierSortie, cheminImage, premierePage, nullptr);
        } catch (ExceptionsQuorvane* e) {
            delete e;
        }
    }
    if (progression)
        progression->setCourant(int(entrees.size()));
    return chemins;
}

void PDFFichier::extraireImages(const QString& dossier)
{
    m_dossierExtraction = std::make_unique<QString>(dossier);
    m_prochaineImage = 1;
    const int nombrePages = m_pdf->getNumPages();
    for (int i = 1; i <= nombrePages; ++i)
        rendrePage(i);
    m_dossierExtraction.reset();
}

void PDFFichier::rendrePage(int numero)
{
    m_pdf->displayPage(this, numero, 72.0, 72.0, 0, true, false, false);
}

void PDFFichier::lireReference(const QString& cheminImage)
{
    QFile fichier(cheminImage);
    fichier.open(QIODevice::ReadOnly);
    QDataStream flux(&fichier);
    auto reference = std::make_unique<GooString>();
    flux >> *reference;
    fichier.close();
    m_imageReference = std::move(reference);
}

QStringList PDFFichier::ecrireCourriers(const QList<QList<int>>& courriers, const QString& dossierSortie,
                                        ModelProgressionTotale* progression)
{
    const int nombre = int(courriers.size());
    if (progression) {
        progression->setTotal(3 * nombre);
        progression->setCourant(nombre);
    }
    QStringList chemins;
    for (const QList<int>& courrier : courriers) {
        if (progression)
            progression->incrementer();
        chemins << ecrirePages(courrier, dossierSortie);
        QCoreApplication::processEvents();
    }
    return chemins;
}

void PDFFichier::drawImageMask(GfxState*, Object*, Stream* str, int width, int height, bool, bool, bool inlineImg)
{
    enregistrerImage(str, inlineImg ? tailleDonneesImage(width, height, 1) : -1);
}

void PDFFichier::drawImage(GfxState*, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap, bool,
                           const int*, bool inlineImg)
{
    enregistrerImage(str, inlineImg ? tailleDonneesImage(width, height, colorMap) : -1);
}

void PDFFichier::drawMaskedImage(GfxState*, Object*, Stream* str, int, int, GfxImageColorMap*, bool, Stream* maskStr,
                                 int, int, bool, bool)
{
    enregistrerImage(str);
    enregistrerImage(maskStr);
}

void PDFFichier::drawSoftMaskedImage(GfxState*, Object*, Stream* str, int, int, GfxImageColorMap*, bool,
                                     Stream* maskStr, int, int, GfxImageColorMap*, bool)
{
    enregistrerImage(str);
    enregistrerImage(maskStr);
}

void PDFFichier::enregistrerImage(Stream* flux, qint64 tailleInline)
{
    if (!flux)
        return;
    const bool enLigne = tailleInline >= 0;
    const bool extraction = m_dossierExtraction && !m_dossierExtraction->isEmpty();
    const qint64 tailleReference = m_imageReference ? m_imageReference->getLength() : 0;

    if (tailleReference == 0) {
        m_imageTrouvee = true;
        if (!extraction) {
            if (enLigne) {
                // The page's content goes on after the image's data: it is
                // read through, so that the next operators are found.
                flux->reset();
                unsigned char bloc[4096];
                for (qint64 reste = tailleInline; reste > 0;) {
                    const int lus = flux->doGetChars(int(std::min<qint64>(reste, sizeof bloc)), bloc);
                    if (lus <= 0)
                        break;
                    reste -= lus;
                }
                flux->close();
            }
            return;
        }
    }

    // An image inside the page's content has no end of its own: only its own
    // data is read, never the rest of the page. Without an extraction, reading
    // stops once the content is longer than the reference: it cannot match.
    GooString contenu;
    bool tropLong = false;
    flux->reset();
    unsigned char bloc[4096];
    qint64 totalLu = 0;
    for (;;) {
        int demande = int(sizeof bloc);
        if (enLigne)
            demande = int(std::min<qint64>(demande, tailleInline - totalLu));
        if (demande <= 0)
            break;
        const int lus = flux->doGetChars(demande, bloc);
        if (lus <= 0)
            break;
        totalLu += lus;
        if (!tropLong)
            contenu.append(reinterpret_cast<const char*>(bloc), lus);
        if (!extraction && contenu.getLength() > tailleReference) {
            tropLong = true;
            contenu.clear();
            if (!enLigne)
                break;
        }
    }
    if (enLigne)
        flux->close();

    if (!tropLong && tailleReference > 0 && contenu.getLength() == tailleReference
        && contenu.cmp(m_imageReference.get()) == 0)
        m_imageTrouvee = true;

    if (!extraction)
        return;
    QDir dossier(*m_dossierExtraction);
    if (!dossier.exists() && !dossier.mkpath(QStringLiteral(".")))
        return;
    for (;; ++m_prochaineImage) {
        QFile fichier(dossier.filePath(QStringLiteral("image_") + QString::number(m_prochaineImage)
                                       + QStringLiteral(".dump")));
        if (fichier.exists())
            continue;
        // Never over another file, even one that appeared meanwhile.
        if (!fichier.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (fichier.exists())
                continue;
            return;
        }
        ++m_prochaineImage;
        QDataStream sortie(&fichier);
        sortie << contenu;
        fichier.close();
        return;
    }
}

QDataStream& operator<<(QDataStream& flux, const GooString& octets)
{
    try {
        flux << quint32(octets.getLength());
        flux.writeRawData(octets.c_str(), octets.getLength());
    } catch (const std::bad_alloc&) {
        leverErreurFlux(flux,
                        QStringLiteral("Erreur de sérialisation GooString: operator << - memoire systeme insuffisante"),
                        CodeErreur::MEMOIRE_INSUFFISANTE);
    }
    return flux;
}

QDataStream& operator>>(QDataStream& flux, GooString& octets)
{
    octets.clear();
    quint32 taille = 0;
    flux >> taille;
    bool valide = flux.status() == QDataStream::Ok;
    // 0xFFFFFFFF is the data-stream form of a null byte array: no bytes.
    if (valide && taille != 0xFFFFFFFFu) {
        // Read in blocks: the count is outside data and may promise more than
        // the file holds.
        char bloc[65536];
        quint32 reste = taille;
        while (reste > 0) {
            const int demande = int(std::min<quint32>(reste, sizeof bloc));
            const int lus = flux.readRawData(bloc, demande);
            if (lus != demande) {
                valide = false;
                break;
            }
            octets.append(bloc, lus);
            reste -= quint32(lus);
        }
    }
    if (!valide) {
        octets.clear();
        leverErreurFlux(flux, QStringLiteral("Erreur de deserialisation GooString: operator >> "),
                        FLUX_ILLISIBLE);
    }
    return flux;
}
