/*
 * Declares the hybrid mail option set: three print options held as plain ints with enum values for
 * them, the value texts that name them outside the program, and reserved values that are only
 * copied and streamed. Assignment is deleted, so values move between existing objects through
 * copier.
 */
#pragma once

#include <QDateTime>
#include <QString>

class QDataStream;

// Print options of hybrid mail, plus a block of values that the client never
// sets or interprets but must carry unchanged between the operator's
// envelopes, the local files and the streams.
class InfosCourrierHybride
{
public:
    // These numbers are what the stream writes as qint32 and what stored data holds, so
    // renumbering an entry changes the meaning of everything already written.
    enum ModeDuplex { RECTO = 0, RECTO_VERSO = 1 };
    enum ImpressionCouleur { NOIR_ET_BLANC = 0, COULEUR = 1 };
    enum TailleEnveloppe { NON_FORCEE = 0, C6 = 1, C6DW = 2, C4 = 3 };

    // Value texts, as kept in the preferences and the automation's files.
    static const QString VALEUR_RECTO;
    static const QString VALEUR_RECTO_VERSO;
    static const QString VALEUR_NOIR_ET_BLANC;
    static const QString VALEUR_COULEUR;
    static const QString VALEUR_C6;
    static const QString VALEUR_C6DW;
    static const QString VALEUR_C4;

    InfosCourrierHybride();
    InfosCourrierHybride(int modeDuplex, int impressionCouleur, int tailleEnveloppe);
    InfosCourrierHybride(const InfosCourrierHybride& autre);
    InfosCourrierHybride& operator=(const InfosCourrierHybride&) = delete;
    virtual ~InfosCourrierHybride();

    void copier(const InfosCourrierHybride& autre);

    // The members are plain ints, so after a stream read they may hold a number outside the enums;
    // the ToValeur and ToString helpers turn such a number into "-".
    int getModeDuplex() const { return modeDuplex; }
    int getImpressionCouleur() const { return impressionCouleur; }
    int getTailleEnveloppe() const { return tailleEnveloppe; }
    QString getNumeroMSN() const { return numeroMSN; }

    static int couleurFromValeur(const QString& valeur);
    static QString couleurToValeur(int couleur);
    static QString couleurToString(int couleur);
    static int duplexFromValeur(const QString& valeur);
    static QString duplexToValeur(int duplex);
    static QString duplexToString(int duplex);
    static int tailleEnveloppeFromValeur(const QString& valeur);
    static QString tailleEnveloppeToString(int taille);

    QString toString() const;

    friend QDataStream& operator<<(QDataStream& flux, const InfosCourrierHybride& infos);
    friend QDataStream& operator>>(QDataStream& flux, InfosCourrierHybride& infos);

private:
    int entierReserve1 = 0;
    int entierReserve2 = 0;
    int modeDuplex = RECTO;
    int impressionCouleur = NOIR_ET_BLANC;
    int tailleEnveloppe = NON_FORCEE;
    bool indicateurReserve = false;
    QString texteReserve1;
    QString numeroMSN;
    QString texteReserve2;
    int entierReserve3 = 0;
    // A fresh object starts these three at -1 and the other reserved ints at 0, and writes them
    // out unchanged.
    int entierReserve4 = -1;
    int entierReserve5 = -1;
    int entierReserve6 = -1;
    QString texteReserve3;
    int entierReserve7 = 0;
    QDateTime dateReserve1;
    QDateTime dateReserve2;
    QString texteReserve4;
    QString texteReserve5;
    QString texteReserve6;
    QString texteReserve7;
    QString texteReserve8;
    QString texteReserve9;
};

QDataStream& operator<<(QDataStream& flux, const InfosCourrierHybride& infos);
QDataStream& operator>>(QDataStream& flux, InfosCourrierHybride& infos);
