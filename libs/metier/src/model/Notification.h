#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QBuffer;
class QDataStream;

// One delivery attempt recorded by the operator for a recipient. The client
// only reads them from streams, copies and dumps them.
class Notification
{
public:
    enum TypeNotification { MESSAGE_VOCAL = 0, EMAIL = 1, SMS = 2, FAX = 3, PAPIER = 4 };
    enum EtatNotification {
        NON_EXPLOITABLE = 0,
        A_ENVOYER = 1,
        ENVOYEE = 2,
        REUSSIE = 3,
        ECHEC = 4,
        A_REENVOYER = 5,
        A_VALIDER = 6,
        A_SUPPRIMER = 7,
        SUPPRIMEE = 8,
        LISTE_NOIRE = 9
    };
    enum SourceNotification { KARV = 0, EMETTEUR = 1, MOTEUR = 2, SUPPORT = 3 };

    static const QString ID_ENVOI_DEFAUT; // "na"

    Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    virtual ~Notification();

    void copier(const Notification& autre);

    // `message` then `cible` as two QStrings, in a new closed buffer owned by
    // the caller: the data signed for a notification proof.
    QBuffer* toBuffer() const;

    QString toString() const;

    int getIndice() const { return indice; }
    int getType() const { return type; }
    int getEtat() const { return etat; }
    int getSource() const { return source; }
    const QDateTime& getDateDebut() const { return dateDebut; }
    const QDateTime& getDateFin() const { return dateFin; }
    const QDateTime& getDateDerniereNotification() const { return dateDerniereNotification; }
    const QString& getMessage() const { return message; }
    const QStringList& getCommentaires() const { return commentaires; }
    const QString& getCible() const { return cible; }
    const QString& getIdEnvoi() const { return idEnvoi; }
    qint64 getNbEnvois() const { return nbEnvois; }

    friend QDataStream& operator<<(QDataStream& flux, const Notification& notification);
    friend QDataStream& operator>>(QDataStream& flux, Notification& notification);

private:
    int indice = 0;
    int type = 0;
    int etat = 0;
    int source = 0;
    QDateTime dateDebut;
    QDateTime dateFin;
    QDateTime dateDerniereNotification;
    QString message;
    QStringList commentaires;
    QString cible;
    QString idEnvoi;
    qint64 nbEnvois = 0;
};

QDataStream& operator<<(QDataStream& flux, const Notification& notification);
QDataStream& operator>>(QDataStream& flux, Notification& notification);
