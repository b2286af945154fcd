#pragma once

#include "model/Profil.h"

#include <QList>

class Notification;

// A recipient: a profile plus the delivery notifications that the operator
// recorded for it (owned, in the order received).
class Destinataire : public Profil
{
public:
    Destinataire();
    Destinataire(const Destinataire& autre);
    Destinataire& operator=(const Destinataire&) = delete;
    ~Destinataire() override;

    void copier(const Destinataire& autre);
    // Copying a plain profile changes the profile part only.
    using Profil::copier;

    // The notifications in that state, in list order; still owned by the
    // recipient.
    QList<Notification*> getNotifications(int etat) const;
    int getNombreNotifications() const { return notifications.size(); }

    bool estVide() const;

    // Missing mandatory fields for the chosen service: false, or with `lever`
    // a trace line and code 805 whose first parameter lists them. A recipient
    // with a name and no civility gets "M. ou Mme" on the way.
    bool verifierChampsObligatoires(bool envoiRecommande, bool papierForce, bool lever);
    bool verifierCoordonnees() const;

    // Clean-up of an imported contact: care-of lines, civility prefixes in
    // the name, telephone formats.
    void normaliser();

    QString toString() const override;

    friend QDataStream& operator<<(QDataStream& flux, Destinataire& destinataire);
    friend QDataStream& operator>>(QDataStream& flux, Destinataire& destinataire);

private:
    void viderNotifications();

    QList<Notification*> notifications;
};

// Writing cuts the profile part to the stream limits (see Profil).
QDataStream& operator<<(QDataStream& flux, Destinataire& destinataire);
QDataStream& operator>>(QDataStream& flux, Destinataire& destinataire);
