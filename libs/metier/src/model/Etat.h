#pragma once

#include <QDateTime>
#include <QString>

class QDataStream;

// One step of an envelope's processing history. The values of TypeEtat travel
// in the streams and in the operator's envelopes: they are fixed.
class Etat
{
public:
    enum TypeEtat {
        A_ENVOYER = 10,
        A_VERIFIER = 20,
        A_DECOMPTER = 30,
        A_ROUTER = 40,
        FORMATE = 45,
        PAPIER_A_DECIDER = 47,
        A_NOTIFIER = 50,
        A_SIGNER = 60,
        A_RELEVER = 70,
        RELEVEE = 80,
        PAPIER = 200,
        PAPIER_AR_RECU = 205,
        NOTIFIEE = 210,
        NON_VERIFIEE = 520,
        NON_DECOMPTEE = 530,
        NON_ROUTEE = 540,
        NON_NOTIFIEE = 550,
        NON_SIGNEE = 560,
        NON_RELEVEE = 570
    };

    static constexpr int LIMITE_COMMENTAIRE = 1000;

    // The record a stream reader fills.
    Etat();
    // A step starting now.
    explicit Etat(int type);
    Etat(const Etat&) = delete;
    Etat& operator=(const Etat&) = delete;
    virtual ~Etat();

    void terminer(bool reussi);
    bool estEnCours() const;

    int getType() const { return type; }
    bool getReussi() const { return reussi; }
    const QDateTime& getDebut() const { return debut; }
    const QDateTime& getFin() const { return fin; }
    const QString& getCommentaire() const { return commentaire; }
    // Kept as given; the writer cuts it to LIMITE_COMMENTAIRE.
    void setCommentaire(const QString& texte) { commentaire = texte; }

    QString toString() const;
    static QString typeToString(int type);

    friend QDataStream& operator<<(QDataStream& flux, Etat& etat);
    friend QDataStream& operator>>(QDataStream& flux, Etat& etat);

private:
    int type = 0;
    QDateTime debut;
    QDateTime fin;
    QString commentaire;
    bool reussi = false;
};

// Writing cuts the record's own comment to its limit first, hence the
// non-const reference.
QDataStream& operator<<(QDataStream& flux, Etat& etat);
QDataStream& operator>>(QDataStream& flux, Etat& etat);
