/*
 * Applies a store merge's result to the contact book model. Records are byte strings of a Profil's
 * stream form: lireContact reads them back into Destinataire objects and fiche writes them.
 * appliquer first matches each taken-away record to a row. It then rewrites the paired rows in
 * place, deletes the other matched rows and appends the remaining added records, handing each
 * batch to the model in one call.
 */
#include "exchange/ChangementsCarnet.h"

#include "exchange/FusionContacts.h"
#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QSet>

#include <memory>

namespace
{
// The contact a record holds; none when it does not read as one.
std::unique_ptr<Destinataire> lireContact(const QByteArray& fiche)
{
    auto contact = std::make_unique<Destinataire>();
    QDataStream flux(fiche);
    try {
        // Only the Profil part is read. An exception thrown as a pointer is freed here, and any
        // other failure also yields none.
        flux >> static_cast<Profil&>(*contact);
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
    return contact;
}
} // namespace

QByteArray ChangementsCarnet::fiche(Profil& contact)
{
    QByteArray octets;
    octets.reserve(512);
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << contact;
    return octets;
}

void ChangementsCarnet::appliquer(ModelListeContact& carnet, const QList<QByteArray>& retirees,
                                  const QList<QByteArray>& ajoutees, const QList<QByteArray>& lignes)
{
    if (retirees.isEmpty() && ajoutees.isEmpty())
        return;
    // A held book gets no pairs and no matched rows, so nothing is replaced or destroyed and every
    // readable added record is appended.
    const bool retenu = carnet.estRetenue();
    QList<QPair<qsizetype, qsizetype>> paires;
    if (!retenu)
        paires = FusionContacts::apparier(retirees, ajoutees);

    // The rows holding the records taken away, each record once, from the
    // last rows up (as many rows as the record was taken away).
    QList<Destinataire*> rangees(retirees.size(), nullptr);
    if (!retenu && !retirees.isEmpty()) {
        QHash<QByteArray, QList<qsizetype>> rangsParFiche;
        // Indices go in from the last down, so takeLast hands out the lowest first. For retirees
        // [A, B, A], A maps to [2, 0]: walking the rows bottom-up, the last row holding A gets
        // index 0 and the next one above it gets index 2.
        for (qsizetype rang = retirees.size() - 1; rang >= 0; --rang)
            rangsParFiche[retirees.at(rang)] << rang;
        // The given records are used only when there are as many of them as rows; otherwise each
        // row is serialised again.
        const bool prises = lignes.size() == carnet.rowCount();
        // The walk stops once every taken-away record has found a row.
        for (int ligne = carnet.rowCount() - 1; ligne >= 0 && !rangsParFiche.isEmpty(); --ligne) {
            Destinataire* contact = carnet.getContact(ligne);
            if (!contact)
                continue;
            const auto rangs = rangsParFiche.find(prises ? lignes.at(ligne) : fiche(*contact));
            if (rangs == rangsParFiche.end())
                continue;
            rangees[rangs->takeLast()] = contact;
            if (rangs->isEmpty())
                rangsParFiche.erase(rangs);
        }
    }

    QSet<qsizetype> corrigees;
    QSet<qsizetype> ajouteesEnPlace;
    QList<QPair<Destinataire*, Destinataire*>> remplacements;
    for (const auto& [retiree, ajoutee] : std::as_const(paires)) {
        Destinataire* contact = rangees.at(retiree);
        if (!contact)
            continue;
        std::unique_ptr<Destinataire> nouveau = lireContact(ajoutees.at(ajoutee));
        // In place only where the row then holds that very record: the next
        // merge compares the book's records with the store's bytes.
        if (!nouveau || fiche(*nouveau) != ajoutees.at(ajoutee))
            continue;
        // The new contact leaves its unique_ptr for the list given to remplacerContacts. Both
        // indices are noted so that the steps below neither destroy that row nor append that
        // record again.
        remplacements.append(qMakePair(contact, nouveau.release()));
        corrigees.insert(retiree);
        ajouteesEnPlace.insert(ajoutee);
    }
    carnet.remplacerContacts(remplacements);

    // Rows matched but not rewritten are destroyed; a taken-away record that matched no row
    // changes nothing.
    QList<Destinataire*> detruits;
    for (qsizetype rang = 0; rang < rangees.size(); ++rang)
        if (rangees.at(rang) && !corrigees.contains(rang))
            detruits << rangees.at(rang);
    carnet.detruireContacts(detruits);

    QList<Destinataire*> nouveaux;
    for (qsizetype rang = 0; rang < ajoutees.size(); ++rang) {
        if (ajouteesEnPlace.contains(rang))
            continue;
        // An added record that does not read as a contact is dropped.
        if (std::unique_ptr<Destinataire> contact = lireContact(ajoutees.at(rang)))
            nouveaux << contact.release();
    }
    carnet.ajouterContacts(nouveaux);
}
