#pragma once

#include <QDate>
#include <QDir>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

class PdfPage;
class Profil;

// The one-page PDF form recording that a recipient's identity was verified face
// to face: an A4 page drawn from the background "rsc/face_a_face.jpg", over
// which the profile, the ticked identity proofs, the verifier, dates and free
// texts are printed at fixed positions of the background image.
//
// It reads a recipient's profile, so it lives with the item model rather than
// with the PDF writer it uses.
class FicheFaceAFace
{
public:
    FicheFaceAFace();
    ~FicheFaceAFace();

    // Writes the form into `dossier` (which must exist) and returns its path.
    // Proof codes are 1 to 16; any other is refused (804) before anything is written.
    QString creer(const QDir& dossier, const Profil& profil, const QList<int>& justificatifs,
                  const QString& verificateur, const QString& texteLibre, const QString& titre,
                  const QString& autreJustificatif, const QString& nationalite, const QDate& dateValidite,
                  const QString& transmission, const QString& texteLibreVerificateur, const QDate& dateFiche);

    // Prints a field at a position of the table: at most two lines, the first cut
    // to 48 characters and "..." and spread over both lines at blanks.
    void imprimerChamp(PdfPage* page, const QString& texte, int position);

private:
    // Page point (baseline start) of a position of the table.
    QPointF point(int position) const;
    void imprimerLigne(PdfPage* page, const QString& texte, float x, float y);

    QList<QPoint> m_positions;
    QString m_image;
    QSize m_tailleFond;
    int m_decalageSecondeLigne;
    double m_echelle = 1.0;
};
