#pragma once

// What the next start lists: another session of the same login logs in over
// the stores as they stand and only looks (its end writes nothing of its
// own): the letters by their content, the contacts by their names.
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/Profil.h"

#include <QString>
#include <QStringList>

struct Listes
{
    QStringList lettres;
    QStringList contacts;
};

inline Listes demarrageSuivant(const QString& login)
{
    Session suivante;
    suivante.setAbonne(true);
    suivante.setUtilisateur(login, "pw", false);
    Listes listes;
    for (int i = 0; i < suivante.getPreparations()->rowCount(); ++i)
        listes.lettres << QString::fromUtf8(
            suivante.getPreparations()->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->lireContenu());
    for (int i = 0; i < suivante.getContacts()->rowCount(); ++i)
        listes.contacts << suivante.getContacts()->getContact(i)->getNom();
    suivante.reinitialiser();
    return listes;
}
